#pragma once

#include "omni/bloc/web_menu_items.h"
#include "theme/web_icons.h"

#include <QWidget>

class CustomTooltip;
class MyButton;
class QBoxLayout;

// One command of a bar: an outlined button with the icon above the label, tinted while
// active, carrying the command's tooltip. A tap sends the command's event to the page's
// machine when the command is enabled; otherwise nothing. setItem() refreshes it in place.
class WebCommandButton : public QWidget {
    Q_OBJECT
public:
    explicit WebCommandButton(WebCommandItem item, QWidget* parent = nullptr);

    const WebCommandItem& item() const { return item_; }
    void setItem(WebCommandItem item);
    MyButton* button() const { return button_; }
    CustomTooltip* tooltip() const { return tooltip_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void tap();

    WebCommandItem item_;
    MyButton* button_ = nullptr;
    CustomTooltip* tooltip_ = nullptr;
};

// One view per command of the list, in list order: a button per item, a divider per divider.
QList<QWidget*> showBottomItems(QWidget* parent, const QList<WebCommandItem>& commands);
// The views of the three lists into a row: left, a flexible space, centre, a flexible space, right.
void showBottomItemsMultiple(QBoxLayout* row, const QList<WebCommandItem>& left, const QList<WebCommandItem>& centre,
                             const QList<WebCommandItem>& right);
