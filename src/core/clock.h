#pragma once

#include <QtGlobal>

#include <coroutine>
#include <functional>

// Time is injected: code asks Clock::instance() for the time and Scheduler::instance() for
// delays and polls, so tests can drive virtual time instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the epoch.
    virtual qint64 nowMs() const = 0;

    static Clock& instance();
    // nullptr restores the system clock. The caller keeps ownership.
    static void setInstance(Clock* clock);
    static void resetInstance() { setInstance(nullptr); }
};

class Scheduler {
public:
    using TaskId = quint64;

    virtual ~Scheduler() = default;
    // Runs fn once after delayMs on the main event loop.
    virtual TaskId schedule(qint64 delayMs, std::function<void()> fn) = 0;
    // Runs fn every intervalMs until cancelled.
    virtual TaskId repeat(qint64 intervalMs, std::function<void()> fn) = 0;
    // Unknown or finished ids are ignored.
    virtual void cancel(TaskId id) = 0;

    struct DelayAwaitable {
        Scheduler* scheduler;
        qint64 ms;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) const {
            scheduler->schedule(ms, [h] { h.resume(); });
        }
        void await_resume() const noexcept {}
    };
    // co_await Scheduler::instance().delay(200);
    DelayAwaitable delay(qint64 ms) { return DelayAwaitable{this, ms}; }

    static Scheduler& instance();
    // nullptr restores the event-loop scheduler. The caller keeps ownership.
    static void setInstance(Scheduler* scheduler);
    static void resetInstance() { setInstance(nullptr); }
};
