#pragma once

#include "widgets/my_box.h"

#include <functional>

struct MyContainerOptions : MyBoxOptions {
    QMargins margin;               // outside the box
    Qt::Alignment alignment = {};  // of the child inside the box
    std::function<void()> onTap;   // none: the box does not react
};

// A box without shadow, with a margin, that calls onTap when one is given, on a tap or on Space
// or Enter once Tab reached it.
class MyContainer : public MyBox {
    Q_OBJECT
public:
    explicit MyContainer(QWidget* child, const MyContainerOptions& options = {}, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onTap_;
    bool pressed_ = false;
};
