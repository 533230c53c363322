#pragma once

#include <QMargins>
#include <QRgb>
#include <QWidget>

#include <optional>

class QVBoxLayout;

enum class MyBoxShape { rectangle, circle };

struct MyBorder {
    QRgb color;
    double width = 1;
};

// What cards and containers share: a filled box, optionally bordered, around one child.
struct MyBoxOptions {
    std::optional<double> radius;     // none: the kit's radius (4)
    std::optional<int> paddingAll;    // inner space on every side, when padding is not given
    std::optional<QMargins> padding;  // inner space; none: paddingAll, else 16
    std::optional<QRgb> color;        // none: the theme's card colour
    bool bordered = false;
    std::optional<MyBorder> border;  // none: 1 pixel in the theme's divider colour
    bool clip = false;               // clip the child to the box's shape
    MyBoxShape shape = MyBoxShape::rectangle;
    std::optional<int> width;
    std::optional<int> height;
};

// The decorated box itself; MyCard and MyContainer add a shadow, a margin or a tap to it.
class MyBox : public QWidget {
    Q_OBJECT
public:
    MyBox(QWidget* child, const MyBoxOptions& options, QMargins margin, QWidget* parent);

    QWidget* child() const { return child_; }
    // The box as painted, inside the widget's margin.
    QRectF boxRect() const;
    double radius() const { return radius_; }
    QRgb color() const { return color_; }
    std::optional<MyBorder> border() const { return border_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Drawn below the box: the card's shadow.
    virtual void paintBelow(QPainter&) {}

private:
    QWidget* child_;
    QMargins margin_;
    double radius_;
    QRgb color_;
    std::optional<MyBorder> border_;
    bool circle_;
    bool clip_;
};
