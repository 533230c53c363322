#pragma once

#include <QRgb>
#include <QWidget>

#include <optional>

// A horizontal line in the middle of a box `height` high: 1 thick in the theme's divider colour
// across the width, or `thickness` thick in `color`, `indent` pixels in from both ends.
class MyDivider : public QWidget {
    Q_OBJECT
public:
    explicit MyDivider(int height = 1, QWidget* parent = nullptr);
    MyDivider(int height, double thickness, QRgb color, int indent = 0, QWidget* parent = nullptr);

    // The colour drawn now.
    QRgb color() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double thickness_ = 1;
    std::optional<QRgb> color_;
    int indent_ = 0;
};
