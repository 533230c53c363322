#pragma once

#include "omni/bloc/web_menu_items.h"
#include "widgets/my_shadow.h"

#include <QWidget>

class CommandRow;
class MyButton;

// A white bar of the workspace frame with a border line on one side and, for the header and
// the footer, three rows of commands: left, a flexible space, (centre, a flexible space,)
// right. The header's centre row stands apart, centred on the bar.
class WebBar : public QWidget {
    Q_OBJECT
public:
    enum class Border { bottom, right, top };
    enum class Rows { none, inRow, centreApart };
    WebBar(Border border, Rows rows, QWidget* parent);

    // The shadow the bar casts; it falls outside the bar, so the page paints it.
    MyShadow shadow() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The inner spacing of the rows; the border line lies inside the bar, outside this spacing.
    void setSpacing(QMargins spacing);

    CommandRow* left_ = nullptr;
    CommandRow* centre_ = nullptr;
    CommandRow* right_ = nullptr;

private:
    Border border_;
};

// A compact row of command buttons; refill() keeps the buttons when the same commands come
// again, so a hover or a shown tooltip survives a new state.
class CommandRow : public QWidget {
    Q_OBJECT
public:
    explicit CommandRow(QWidget* parent);
    void refill(const QList<WebCommandItem>& commands);
    QStringList keys() const;

private:
    // The commands a tour points at.
    void registerTourTargets();

    QList<QWidget*> views_;
};

// The header bar: the left commands, a flexible space and the right commands in one row, the
// centre commands centred in the bar, while the geometry shows them; else an empty bar.
class WebHeader : public WebBar {
    Q_OBJECT
public:
    explicit WebHeader(QWidget* parent);
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCentre();
};

// The left bar: an empty bordered strip on the desktop, drawn only while the geometry says so.
class WebLeft : public WebBar {
    Q_OBJECT
public:
    explicit WebLeft(QWidget* parent);
    void rebuild();
};

// The footer bar: its three command lists in one row (empty on the desktop), drawn only while
// the geometry says so.
class WebFooter : public WebBar {
    Q_OBJECT
public:
    explicit WebFooter(QWidget* parent);
    void rebuild();
};

// The floating Complete button: green, a check and the label; a tap asks for the signing
// confirmation. Shown while the workspace flags say so.
class WebHeaderOver : public QWidget {
    Q_OBJECT
public:
    explicit WebHeaderOver(QWidget* parent);
    void rebuild();
    MyButton* button() const { return button_; }

private:
    void tap();
    void build();

    MyButton* button_ = nullptr;
    QString shownLabel_;
};
