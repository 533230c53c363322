#pragma once

#include "widgets/web_overlay_animated.h"

#include <QSizeF>
#include <QString>
#include <QWidget>

class PaintedTexts;
class QPainter;

// A document's name in a green pill, with its place among the open documents (2/3) when more
// than one is open. It keeps nothing but what it was given; drawn as a widget (the documents
// tab's tooltip) it paints its shadow in the ShadowPainter::kFloatingRoom below and right of
// the pill.
class DocTitlePill : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = OverlayPill::kMaxWidth;

    // position: 0-based among the open user documents; total: how many are open.
    DocTitlePill(int position, int total, const QString& name, QWidget* parent = nullptr);

    int position() const { return position_; }
    int total() const { return total_; }
    QString name() const { return name_; }
    // "2/3", or nothing for a single document.
    static QString counterText(int position, int total);
    // The pill for a counter (none when empty) and a name: at most room wide, the name cut to
    // what is left.
    static QSizeF pillSize(const QString& counter, const QString& name, double room);
    static void paint(QPainter& painter, PaintedTexts& texts, const QRectF& pill, const QString& counter,
                      const QString& name);
    // The pill alone, at most kMaxWidth wide.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int position_;
    int total_;
    QString name_;
};
