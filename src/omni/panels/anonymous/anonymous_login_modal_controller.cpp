/*
 * Keeps one process-wide visibility flag; a setVisible call that repeats the present value returns
 * before the signal, so listeners hear of real changes only.
 */
#include "omni/panels/anonymous/anonymous_login_modal_controller.h"

AnonymousLoginModalController& AnonymousLoginModalController::instance() {
    static AnonymousLoginModalController controller;
    return controller;
}

void AnonymousLoginModalController::resetInstance() { instance().visible_ = false; }

void AnonymousLoginModalController::setVisible(bool visible) {
    if (visible_ == visible)
        return;
    visible_ = visible;
    Q_EMIT visibleChanged(visible);
}
