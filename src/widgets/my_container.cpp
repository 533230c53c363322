/*
 * Turns a left press and a left release, both inside the box, into one call of onTap_; with no
 * callback, or for other presses and releases, the events go on to QWidget.
 */
#include "widgets/my_container.h"

#include "widgets/focus_ring.h"

#include <QLayout>
#include <QMouseEvent>

MyContainer::MyContainer(QWidget* child, const MyContainerOptions& o, QWidget* parent)
    : MyBox(child, o, o.margin, parent), onTap_(o.onTap) {
    if (child && o.alignment)
        layout()->setAlignment(child, o.alignment);
    if (onTap_) {
        setCursor(Qt::PointingHandCursor);
        // A child aligned in a box without padding is what shows: the ring goes around it.
        const bool childShows = child && o.alignment && o.padding == QMargins();
        keyControl(this, onTap_, childShows ? child : nullptr);
    }
}

void MyContainer::mousePressEvent(QMouseEvent* event) {
    if (!onTap_ || event->button() != Qt::LeftButton || !boxRect().contains(event->position()))
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void MyContainer::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped = pressed_ && event->button() == Qt::LeftButton && boxRect().contains(event->position());
    // Cleared on any release, tap or not, so that a press begun inside and let go outside leaves
    // nothing for a later release to complete.
    pressed_ = false;
    if (!tapped)
        return QWidget::mouseReleaseEvent(event);
    event->accept();
    onTap_();
}
