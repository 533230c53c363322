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
    // Becoming active gives the focus to the window's first control (the user ID at a start);
    // the window widget itself would take the typed keys for no control.
    window_->activateWindow();
}

void WidgetWindowService::bringToFront() {
    if (!window_)
        return;
    window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->show();
    window_->raise();
    window_->activateWindow();
}
