#pragma once

#include "widgets/focus_ring.h"

#include <QAbstractButton>
#include <QMargins>
#include <QRgb>

#include <functional>
#include <optional>

enum class MyButtonType { elevated, outlined, text };

QString toString(MyButtonType type);

struct MyButtonOptions {
    MyButtonType buttonType = MyButtonType::elevated;
    std::function<void()> onPressed;  // none: the button is disabled
    std::optional<QMargins> padding;
    std::optional<double> elevation;      // none: 1
    std::optional<double> radius;         // none: the kit's button radius (4)
    std::optional<QRgb> backgroundColor;  // none: the colour scheme's primary
    std::optional<QRgb> borderColor;      // outlined: its outline; elevated: a border when given
    double borderWidth = 1;
    std::optional<QRgb> shadowColor;
    std::optional<QRgb> splashColor;
};

// A button in one of three styles around one child. The child's palette text colour is the
// button's foreground, so an icon or text without a colour of its own follows it.
class MyButton : public QAbstractButton {
    Q_OBJECT
public:
    // Room kept around elevated and outlined buttons for their shadow: a button drawn at a given
    // box lies that much outside it.
    static constexpr int kShadowRoom = 4;

    MyButton(QWidget* child, MyButtonOptions options, QWidget* parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    // A look that follows a state: the fill (a confirmation held back turns grey), and the border
    // (none: no border), kept in place.
    void setBackgroundColor(std::optional<QRgb> color);
    void setBorder(std::optional<QRgb> color, double width = 1);
    std::optional<QRgb> borderColor() const { return options_.borderColor; }

    // The look of the current state (rest, hovered, pressed, disabled).
    double currentElevation() const;
    std::optional<QRgb> currentBackground() const;
    std::optional<QRgb> currentOverlay() const;
    QRgb foreground() const;
    bool hovered() const { return hovered_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // Enter presses a focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRgb base() const;
    double radius() const;
    void applyForeground();

    QWidget* child_;
    MyButtonOptions options_;
    bool hovered_ = false;
    FocusRing ring_;
    std::optional<QRgb> enabledLabel_;  // the label's own colour while a disabled fill shows another
};
