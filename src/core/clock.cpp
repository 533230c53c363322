#include "core/clock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

class EventLoopScheduler final : public Scheduler {
public:
    // The timers are the scheduler's own: what is still pending when the program ends goes with it.
    ~EventLoopScheduler() override {
        qDeleteAll(timers_);
        qDeleteAll(idle_);
    }

    TaskId schedule(qint64 delayMs, std::function<void()> fn) override { return start(delayMs, std::move(fn), true); }
    TaskId repeat(qint64 intervalMs, std::function<void()> fn) override {
        return start(intervalMs, std::move(fn), false);
    }
    void cancel(TaskId id) override {
        if (QTimer* t = timers_.take(id)) {
            t->stop();
            // Kept for a later task rather than deleted: a timer may be cancelled inside its own
            // signal, and a deferred delete that no later turn of the loop runs is never done.
            QObject::disconnect(t, &QTimer::timeout, nullptr, nullptr);
            idle_.push_back(t);
        }
    }

private:
    TaskId start(qint64 ms, std::function<void()> fn, bool once) {
        const TaskId id = ++next_;
        QTimer* timer = idle_.isEmpty() ? new QTimer : idle_.takeLast();
        timer->setSingleShot(once);
        timer->setInterval(static_cast<int>(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, once, fn = std::move(fn)] {
            if (once)
                cancel(id);
            fn();
        });
        timers_.insert(id, timer);
        timer->start();
        return id;
    }

    TaskId next_ = 0;
    QHash<TaskId, QTimer*> timers_;
    QList<QTimer*> idle_;
};

Clock* g_clock = nullptr;
Scheduler* g_scheduler = nullptr;

}  // namespace

Clock& Clock::instance() {
    static SystemClock system;
    return g_clock ? *g_clock : system;
}

void Clock::setInstance(Clock* clock) { g_clock = clock; }

Scheduler& Scheduler::instance() {
    static EventLoopScheduler loop;
    return g_scheduler ? *g_scheduler : loop;
}

void Scheduler::setInstance(Scheduler* scheduler) { g_scheduler = scheduler; }
