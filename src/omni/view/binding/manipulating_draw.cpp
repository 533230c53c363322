/*
 * Turns the mouse on a handle into drag steps or a tap, and sizes and paints that handle. A left
 * press arms it, movement reaching the platform's drag distance makes it a drag, and the release
 * reports either the drag's end or a tap, not both.
 */
#include "omni/view/binding/manipulating_draw.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

ManipulatingDraw::ManipulatingDraw(QWidget* parent) : QWidget(parent) { setMouseTracking(false); }

void ManipulatingDraw::setBox(double left, double top, double width, double height) {
    if (icon != Icon::none) {
        setGeometry(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)), iconSize, iconSize);
        unsetCursor();
        return;
    }
    setGeometry(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
                static_cast<int>(std::lround(std::max(5.0, width))),
                static_cast<int>(std::lround(std::max(5.0, height))));
}

void ManipulatingDraw::paintEvent(QPaintEvent*) {
    if (icon == Icon::none)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    // Qt rotates clockwise for positive degrees while angle counts counter-clockwise, hence the
    // minus. The origin is moved to the centre first so that the chevron turns in place.
    p.rotate(-angle);
    // A downward chevron.
    const double s = iconSize / 2.0;
    QPainterPath chevron;
    chevron.moveTo(-s * 0.55, -s * 0.25);
    chevron.lineTo(0, s * 0.3);
    chevron.lineTo(s * 0.55, -s * 0.25);
    p.setPen(QPen(iconColor, std::max(2.0, iconSize / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(chevron);
}

void ManipulatingDraw::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    dragging_ = false;
    // Global positions stay valid when onDrag moves this widget; local ones would shift with it.
    pressAt_ = event->globalPosition();
    initX = pressAt_.x();
    initY = pressAt_.y();
    event->accept();
}

void ManipulatingDraw::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        event->ignore();
        return;
    }
    const QPointF at = event->globalPosition();
    if (!dragging_) {
        // Until the threshold initX and initY keep the press position. With a distance of 10, a
        // press at x 100 reports nothing at 104, then 12 at 112, then 3 at 115.
        if ((at - pressAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        dragging_ = true;  // the pan starts where the press was
    }
    const double dx = at.x() - initX;
    const double dy = at.y() - initY;
    initX = at.x();
    initY = at.y();
    if (onDrag)
        onDrag(dx, dy);
    event->accept();
}

void ManipulatingDraw::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) {
        event->ignore();
        return;
    }
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        if (onDragEnd)
            onDragEnd();
    } else {
        if (onTap)
            onTap();
        if (onTapUp)
            onTapUp();
    }
    event->accept();
}
