#include "platform/desktop/widget_window_service.h"

WidgetWindowService::WidgetWindowService(QWidget* window) : window_(window) {
    if (window_)
        window_->setMinimumSize(kMinimumWidth, kMinimumHeight);
}

void WidgetWindowService::setSize(QSize size) {
    if (window_)
        window_->resize(size);
}

QSize WidgetWindowService::size() const { return window_ ? window_->size() : QSize(); }

void WidgetWindowService::show() {
    if (window_)
        window_->show();
}

void WidgetWindowService::focus() {
    if (!window_)
        return;
    window_->activateWindow();
    window_->setFocus(Qt::ActiveWindowFocusReason);
}

void WidgetWindowService::bringToFront() {
    if (!window_)
        return;
    window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->show();
    window_->raise();
    window_->activateWindow();
}
