/*
 * Keeps a child widget stretched over its window and registered there in a property named by
 * kind_. cover() registers and shows it, the event filter follows the window's resizes, and
 * uncover() undoes both but leaves hiding and deleting to the caller.
 */
#include "widgets/window_layer.h"

#include <QEvent>
#include <QVariant>

WindowLayer::WindowLayer(QWidget* window, const char* kind, LayerFocus::Options keys) : QWidget(window), kind_(kind) {
    setFocusPolicy(Qt::StrongFocus);
    LayerFocus::hold(this, std::move(keys));
    window->installEventFilter(this);
}

void WindowLayer::cover() {
    QWidget* window = parentWidget();
    window->setProperty(kind_, QVariant::fromValue(static_cast<QObject*>(this)));
    setGeometry(window->rect());
    raise();
    show();
}

void WindowLayer::uncover() {
    QWidget* window = parentWidget();
    if (!window)
        return;
    // Another layer of the same kind may have registered since; its entry must stay.
    if (openOver(window, kind_) == this)
        window->setProperty(kind_, QVariant());
    window->removeEventFilter(this);
}

QObject* WindowLayer::openOver(const QWidget* anchor, const char* kind) {
    return anchor->window()->property(kind).value<QObject*>();
}

bool WindowLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
