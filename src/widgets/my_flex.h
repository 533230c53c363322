#pragma once

#include "widgets/my_screen_media.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

// One cell of the grid: a child and its span text ("xl-4 md-4 sm-2").
struct MyFlexItem {
    QWidget* child = nullptr;
    QString span;

    MySpanMap flex() const { return MyScreenMedia::getFlexedDataFromString(span); }
};

struct MyFlexOptions {
    Qt::Alignment alignment = Qt::AlignLeft;  // of the cells within a line: left, centre or right
    bool contentPadding = false;              // half the spacing on both sides of every cell
    std::optional<double> spacing;            // gap between cells; none: 0, and the grid spacing for insets
    std::optional<double> runSpacing;         // gap between lines; none: 24
};

// The 12-column grid: cells take floor(width x span / 12) at the window's size class and are
// laid out in wrapping lines; the rows of 12 columns decide which cell is first or last in its
// row and so which insets it gets.
class MyFlex : public QWidget {
    Q_OBJECT
public:
    MyFlex(QList<MyFlexItem> items, MyFlexOptions options = {}, QWidget* parent = nullptr);

    struct Cell {
        int index;
        QRect rect;  // the cell, insets included
        QMargins insets;
    };

    // The size class of the window this grid is in.
    MyScreenMediaType screenType() const;
    // Cell indexes grouped into rows of at most 12 columns.
    QList<QList<int>> getGrouped(MyScreenMediaType type) const;
    // Left and right insets of the cell at position in a row of rowLength cells.
    QMargins getPadding(int position, int rowLength) const;
    QList<Cell> cells(int width, MyScreenMediaType type) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void relayout();

    QList<MyFlexItem> items_;
    MyFlexOptions options_;
    QPointer<QWidget> watchedWindow_;
};
