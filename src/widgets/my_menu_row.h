#pragma once

#include <QRgb>
#include <QWidget>

#include <functional>

// One item of a menu: an outlined button without a visible outline (radius 4), its background
// the entry's, a hover and press highlight in the entry's splash colour at alpha 20, and a tap
// on release inside it. Its content is one row: the leading picture, 8 pixels, the label.
class MyMenuRow : public QWidget {
    Q_OBJECT
public:
    // leading may be null; the row takes both widgets.
    MyMenuRow(QWidget* leading, QWidget* label, QRgb background, QRgb splash, std::function<void()> onTap,
              QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRgb background_;
    QRgb splash_;
    std::function<void()> onTap_;
    bool pressed_ = false;
};
