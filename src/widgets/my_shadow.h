#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>

#include <optional>

class QPainter;

enum class MyShadowPosition {
    topLeft,
    top,
    topRight,
    centerLeft,
    center,
    centerRight,
    bottomLeft,
    bottom,
    bottomRight
};

QString toString(MyShadowPosition position);

// A box shadow described by its elevation and the side it falls to.
struct MyShadow {
    explicit MyShadow(double elevation = 3, MyShadowPosition position = MyShadowPosition::bottom);
    // The shadow of a toolkit surface raised to elevation (an elevated button, a plain card):
    // color at alpha 90, elevation / 2 below, blurred by elevation, not spread.
    static MyShadow surface(double elevation, QRgb color);

    int alpha = 25;
    double elevation;
    double spreadRadius;
    double blurRadius;
    QPointF offset;
    MyShadowPosition position;
    std::optional<QColor> color;  // none: the theme's shadow colour
    bool darkShadow = false;

    // The colour painted: color, else the theme's shadow colour, at the shadow's alpha.
    QColor paintColor() const;
    QString toString() const;
};

// Paints box shadows from pre-blurred images kept per size, so a repaint only blits.
class ShadowPainter {
public:
    // The shadow of a box (a rounded rectangle, or an ellipse when circle) in color, moved by
    // offset, grown by spread on each side and blurred by blur, like a CSS box shadow.
    static void paint(QPainter& painter, const QRectF& box, double radius, bool circle, QPointF offset, double spread,
                      double blur, const QColor& color);
    static void paint(QPainter& painter, const QRectF& box, double radius, bool circle, const MyShadow& shadow,
                      const QColor& color);
    // How far outside the box a shadow reaches, for the space a widget keeps around it.
    static double reach(QPointF offset, double spread, double blur);

    // A floating box of the kit (the overlay pills, the rich tooltip): a gradient of color from
    // startOpacity at the top-left corner to endOpacity at the bottom-right, over a black shadow
    // at opacity 0.18, 4 down, blur 14, which takes kFloatingRoom below and right of the box. The
    // gradient lies on the theme's card colour, so the box reads the same over any screen.
    static void paintFloating(QPainter& painter, const QRectF& box, double radius, QRgb color, double startOpacity,
                              double endOpacity);
    // The text and icons on such a box: what reads on its lighter end.
    static QRgb floatingInk(QRgb color, double lighterOpacity);
    static constexpr int kFloatingRoom = 18;
};
