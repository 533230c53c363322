#pragma once

#include "widgets/web_overlay_animated.h"
#include "widgets/window_layer.h"

#include "widgets/focus_ring.h"

#include <QRgb>

#include <functional>
#include <optional>

class PaintedTexts;

// The colour picker of the kit, a layer over the whole window: a veil and a card with the
// colour as it stands beside the heading, the primary palette, the shades of the chosen palette
// entry and the buttons Cancel and OK. Every colour picked is told at once; closing tells whether
// it was OK. A tap on the veil closes it as Cancel does. With the keys, Tab goes through the
// palette, the shades, Cancel and OK, the ring on the swatch or the button that holds them; the
// arrows move through the palette or the shades, picking as they go; Enter is OK (Cancel on
// Cancel), Space does what a tap does, Escape is Cancel. The card enters sliding down from 200
// pixels above its place along an ease-in-out-back curve while fading in.
class ColorPickerDialog : public WindowLayer {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 470;
    static constexpr int kSlide = 200;
    static constexpr qint64 kEntryMs = 400;
    static constexpr int kPrimaries = 18;
    static constexpr int kShades = 10;

    struct Options {
        std::function<void(QRgb)> onColorChanged;
        std::function<void(bool ok)> onClosed;
    };

    // Opens over the window of anchor on color, closing one already open there (as a Cancel).
    static ColorPickerDialog* open(QWidget* anchor, QRgb color, Options options);
    // The dialog open over the window of anchor, or nullptr.
    static ColorPickerDialog* current(const QWidget* anchor);

    // Shade 50 to 900 (index 0 to 9) of one entry of the primary palette, opaque.
    static QRgb shade(int primary, int index);

    std::optional<int> selectedPrimary() const { return primary_; }
    QRgb color() const { return color_; }
    // Picks the palette entry (its shade 500) or one of the shades of the entry shown.
    void pickPrimary(int primary);
    void pickShade(int index);
    void close(bool ok);

    // Where things lie in the card as it stands after the entry.
    QRect cardRect() const;
    QRect primaryRect(int primary) const;
    QRect shadeRect(int index) const;
    QRect cancelRect() const;
    QRect okRect() const;
    // The colour as it stands, beside the heading.
    QRect currentRect() const;
    // The swatch or button the keys are on, where the ring shows once they are in use; empty
    // when the keys are elsewhere.
    QRect focusRect() const;
    // Vertical offset and opacity of the card now (offset -200 and opacity 0 at the start).
    double slideOffset() const;
    double opacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The Tab stops, in their order.
    enum Stop { palette, shades, cancel, ok, stopCount };

    ColorPickerDialog(QWidget* window, QRgb color, Options options);
    void paintButton(QPainter& painter, PaintedTexts& texts, const QRect& box, const QString& text) const;
    // The stop that holds the keys; none: the picker itself or nothing of it.
    std::optional<Stop> focusedStop() const;
    // The shade that shows as picked, else the middle one.
    int shadeNow() const;
    void placeStops();

    Options options_;
    QRgb color_;
    std::optional<int> primary_;
    int shown_ = 0;  // the palette entry whose shades show
    FadeSlide entry_{this, kEntryMs, QEasingCurve::InOutBack};
    bool closed_ = false;
    QWidget* stops_[stopCount] = {};
    FocusRing ring_;
};
