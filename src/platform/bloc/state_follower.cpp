/*
 * Turns a burst of state changes into one queued refresh: onState() filters by millis and
 * accepts_, and pending_ holds back further posts until the queued call runs.
 */
#include "platform/bloc/state_follower.h"

StateFollower::StateFollower(BlocBase* bloc, QObject* owner, std::function<void()> refresh,
                             std::function<bool()> accepts)
    : QObject(owner),
      bloc_(bloc),
      refresh_(std::move(refresh)),
      accepts_(std::move(accepts)),
      lastMillis_(bloc ? bloc->stateMillis() : 0) {
    if (bloc)
        connect(bloc, &BlocBase::stateChanged, this, &StateFollower::onState);
}

void StateFollower::onState() {
    const qint64 millis = bloc_->stateMillis();
    if (millis == lastMillis_)
        return;
    lastMillis_ = millis;
    if (accepts_ && !accepts_())
        return;
    if (pending_)
        return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh, so a state emitted during it can queue another.
            pending_ = false;
            refresh_();
        },
        Qt::QueuedConnection);
}
