/*
 * Two independent checks share one signal: a scheduled task that a counted press replaces, and a
 * time stamp taken when the program stops being active.
 */
#include "app/session_timeout.h"

#include <QPointer>

SessionTimeout::SessionTimeout(qint64 timeoutMs, QObject* parent) : QObject(parent), timeoutMs_(timeoutMs) {}

SessionTimeout::~SessionTimeout() { stop(); }

void SessionTimeout::start() {
    lastCountedPress_ = Clock::instance().nowMs();
    arm();
}

void SessionTimeout::stop() {
    if (timer_)
        Scheduler::instance().cancel(timer_);
    timer_ = 0;
}

void SessionTimeout::arm() {
    stop();
    QPointer<SessionTimeout> self(this);
    timer_ = Scheduler::instance().schedule(timeoutMs_, [self] {
        if (!self)
            return;
        // Cleared before the signal, so counting() is already false in the slots and one of them
        // may call start() again.
        self->timer_ = 0;
        Q_EMIT self->timedOut(Kind::inactivity);
    });
}

void SessionTimeout::press() {
    if (!counting())
        return;
    const qint64 now = Clock::instance().nowMs();
    // Measured from the last counted press: after one at 0 ms, a press at 900 is dropped and one
    // at 1000 counts.
    if (lastCountedPress_ && now - *lastCountedPress_ < kPressDebounceMs)
        return;
    lastCountedPress_ = now;
    arm();
}

void SessionTimeout::applicationStateChanged(Qt::ApplicationState state) {
    const qint64 now = Clock::instance().nowMs();
    if (state == Qt::ApplicationActive) {
        if (!awaySince_)
            return;
        const qint64 away = now - *awaySince_;
        awaySince_.reset();
        if (away > timeoutMs_)
            Q_EMIT timedOut(Kind::focus);
        return;
    }
    // A move from inactive to hidden keeps the first time, so the whole absence is measured.
    if (!awaySince_)
        awaySince_ = now;
}
