#pragma once

#include "widgets/my_box.h"
#include "widgets/my_shadow.h"

struct MyCardOptions : MyBoxOptions {
    std::optional<MyShadow> shadow;  // none: MyShadow() (elevation 3, below)
};

// A box with a soft shadow around one child. It takes no tap.
class MyCard : public MyBox {
    Q_OBJECT
public:
    explicit MyCard(QWidget* child, const MyCardOptions& options = {}, QWidget* parent = nullptr);

    const MyShadow& shadow() const { return shadow_; }

protected:
    void paintBelow(QPainter& painter) override;

private:
    MyShadow shadow_;
    bool circle_;
};
