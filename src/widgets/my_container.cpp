#include "widgets/my_container.h"

#include <QLayout>
#include <QMouseEvent>

MyContainer::MyContainer(QWidget* child, const MyContainerOptions& o, QWidget* parent)
    : MyBox(child, o, o.margin, parent), onTap_(o.onTap) {
    if (child && o.alignment)
        layout()->setAlignment(child, o.alignment);
    if (onTap_)
        setCursor(Qt::PointingHandCursor);
}

void MyContainer::mousePressEvent(QMouseEvent* event) {
    if (!onTap_ || event->button() != Qt::LeftButton || !boxRect().contains(event->position()))
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void MyContainer::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped = pressed_ && event->button() == Qt::LeftButton && boxRect().contains(event->position());
    pressed_ = false;
    if (!tapped)
        return QWidget::mouseReleaseEvent(event);
    event->accept();
    onTap_();
}
