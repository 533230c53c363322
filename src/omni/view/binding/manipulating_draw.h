#pragma once

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

// The gesture handle that moves and resizes a field: an invisible box with a cursor, or an icon
// turned by an angle. Drags report the pointer's movement since the last report.
class ManipulatingDraw : public QWidget {
public:
    enum class Icon { none, chevronDown };

    explicit ManipulatingDraw(QWidget* parent = nullptr);

    std::function<void(double dx, double dy)> onDrag;
    std::function<void()> onDragEnd;
    std::function<void()> onTap;
    std::function<void()> onTapUp;
    Icon icon = Icon::none;
    QColor iconColor = QColor(0xFF2E7D32);
    int iconSize = 35;
    double angle = 0;  // degrees, counter-clockwise

    // Width and height are at least 5; with an icon the widget is the icon's square.
    void setBox(double left, double top, double width, double height);

    // The global position of the pointer at the last report.
    double initX = 0;
    double initY = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressAt_;
};
