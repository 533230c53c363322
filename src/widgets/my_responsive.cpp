/*
 * Builds its content once, for the size class the window has at construction, and then emits a
 * signal when that class changes. Showing the widget hooks an event filter onto its window, and
 * each resize of that window runs the same check as the show itself.
 */
#include "widgets/my_responsive.h"

#include <QEvent>
#include <QVBoxLayout>

MyResponsive::MyResponsive(Builder builder, QWidget* parent) : QWidget(parent), last_(screenType()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = builder ? builder(size(), last_, this) : nullptr;
    if (content_)
        layout->addWidget(content_);
}

MyScreenMediaType MyResponsive::screenType() const { return MyScreenMedia::getTypeFromWidth(window()->width()); }

void MyResponsive::check() {
    const MyScreenMediaType now = screenType();
    if (now == last_)
        return;
    last_ = now;
    Q_EMIT screenTypeChanged(now);
}

void MyResponsive::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget moved into another window between two shows must follow the new one, so its filter
    // leaves the old window first.
    if (watchedWindow_ != window()) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    check();
}

bool MyResponsive::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Resize)
        check();
    return QWidget::eventFilter(watched, event);
}
