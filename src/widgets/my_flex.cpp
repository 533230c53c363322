/*
 * Places its children in two passes. getGrouped() splits the cells into rows of 12 columns, which
 * settles only their insets; cells() then wraps the same cells into lines by pixel width, so a
 * line can break where a row does not. heightForWidth() and relayout() both use cells(), which
 * keeps the height asked for in step with the places given. The size class comes from the window,
 * whose resizes are watched once the grid has been shown.
 */
#include "widgets/my_flex.h"

#include "theme/app_style.h"

#include <QEvent>

#include <cmath>

MyFlex::MyFlex(QList<MyFlexItem> items, MyFlexOptions options, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), options_(options) {
    for (const MyFlexItem& item : items_) {
        if (item.child)
            item.child->setParent(this);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

MyScreenMediaType MyFlex::screenType() const { return MyScreenMedia::getTypeFromWidth(window()->width()); }

QList<QList<int>> MyFlex::getGrouped(MyScreenMediaType type) const {
    QList<QList<int>> rows;
    QList<int> row;
    int sum = 0;
    for (int i = 0; i < items_.size(); ++i) {
        const int span = items_[i].flex().at(type);
        sum += span;
        // Spans of 6, 4 and 4 add up to 14, so the third opens a new row and the sum restarts at
        // 4. A span above 12 is still taken, in a row of its own.
        if (sum > 12 && !row.isEmpty()) {
            rows.append(row);
            row.clear();
            sum = span;
        }
        row.append(i);
    }
    if (!row.isEmpty())
        rows.append(row);
    return rows;
}

QMargins MyFlex::getPadding(int position, int rowLength) const {
    // Each side gets half, so two facing insets make up the whole spacing: 24 gives 12 and 12.
    const int half = int(std::lround(options_.spacing.value_or(AppStyle::gridSpacing()) / 2));
    if (options_.contentPadding)
        return {half, 0, half, 0};
    return {position == 0 ? 0 : half, 0, position == rowLength - 1 ? 0 : half, 0};
}

QList<MyFlex::Cell> MyFlex::cells(int width, MyScreenMediaType type) const {
    QList<Cell> result;
    for (const QList<int>& row : getGrouped(type)) {
        for (int p = 0; p < row.size(); ++p) {
            const int i = row[p];
            // Rounded down so that a full row does not exceed the width: at 1000, three spans of 4
            // take 333 each, 999 together.
            const int w = int(std::floor(width * items_[i].flex().at(type) / 12.0));
            result.append({i, QRect(0, 0, w, 0), getPadding(p, row.size())});
        }
    }
    // Wrap into lines; each line is as high as its highest cell.
    const int gap = int(std::lround(options_.spacing.value_or(0)));
    const int runGap = int(std::lround(options_.runSpacing.value_or(24)));
    auto heightOf = [&](const Cell& c) {
        QWidget* child = items_[c.index].child;
        if (!child || child->isHidden())
            return 0;
        const int inner = qMax(0, c.rect.width() - c.insets.left() - c.insets.right());
        const int wanted = child->hasHeightForWidth() ? child->heightForWidth(inner) : child->sizeHint().height();
        return qBound(child->minimumHeight(), wanted, child->maximumHeight());
    };
    int y = 0;
    for (int start = 0; start < result.size();) {
        int end = start, x = 0, lineHeight = 0;
        // The first cell of a line is taken whatever its width, which also keeps the outer loop
        // advancing. At width 1000 with a gap of 20, two cells of 333 reach 686; a third would
        // need 1039 and wraps.
        while (end < result.size() && (end == start || x + gap + result[end].rect.width() <= width)) {
            x += (end == start ? 0 : gap) + result[end].rect.width();
            lineHeight = qMax(lineHeight, heightOf(result[end]));
            ++end;
        }
        int left = 0;
        if (options_.alignment & Qt::AlignHCenter)
            left = (width - x) / 2;
        else if (options_.alignment & Qt::AlignRight)
            left = width - x;
        for (int k = start; k < end; ++k) {
            result[k].rect.moveTo(left, y);
            result[k].rect.setHeight(lineHeight);
            left += result[k].rect.width() + gap;
        }
        y += lineHeight + runGap;
        start = end;
    }
    return result;
}

int MyFlex::heightForWidth(int width) const {
    int bottom = 0;
    // QRect::bottom() is the last pixel row inside the rectangle, hence the 1. The gap added after
    // the last line is not counted, and no cells give 0.
    for (const Cell& c : cells(width, screenType()))
        bottom = qMax(bottom, c.rect.bottom() + 1);
    return bottom;
}

QSize MyFlex::sizeHint() const {
    const int w = qMax(width(), 1);
    return {w, heightForWidth(w)};
}

void MyFlex::relayout() {
    for (const Cell& c : cells(width(), screenType())) {
        if (QWidget* child = items_[c.index].child)
            child->setGeometry(c.rect.marginsRemoved(c.insets));
    }
}

void MyFlex::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void MyFlex::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The size class follows the window, which may change width while this grid does not.
    if (watchedWindow_ != window()) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        // A grid that is itself the window already hears of its resizes through resizeEvent().
        if (watchedWindow_ != this)
            watchedWindow_->installEventFilter(this);
    }
    relayout();
}

bool MyFlex::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
        // A new size class can change the height at an unchanged width, so the parent layout has
        // to ask again.
        updateGeometry();
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}
