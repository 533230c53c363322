#pragma once

#include "core/clock.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace within_detail {

// The outcome of a task that ran within its time, or of one that timed out (the task then goes on
// alone and its outcome is dropped).
template <typename T>
struct Race {
    std::optional<T> value;
    std::exception_ptr error;
    bool settled = false;
    std::coroutine_handle<> waiter;
    Scheduler::TaskId timer = 0;

    void settle() {
        if (settled)
            return;
        settled = true;
        if (waiter)
            std::exchange(waiter, {}).resume();
    }
};

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Race<T>> race) {
    try {
        T value = co_await std::move(task);
        if (!race->settled)
            race->value = std::move(value);
    } catch (...) {
        if (!race->settled)
            race->error = std::current_exception();
    }
    if (!race->settled)
        Scheduler::instance().cancel(race->timer);
    race->settle();
}

template <typename T>
struct RaceAwaiter {
    std::shared_ptr<Race<T>> race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> h) const { race->waiter = h; }
    void await_resume() const noexcept {}
};

}  // namespace within_detail

// Waits for task at most ms: its value, none when the time ran out; rethrows what it threw.
template <typename T>
QCoro::Task<std::optional<T>> within(QCoro::Task<T> task, qint64 ms) {
    using namespace within_detail;
    auto race = std::make_shared<Race<T>>();
    race->timer = Scheduler::instance().schedule(ms, [race] { race->settle(); });
    // Runs on after a time-out; the frame lives until it ends.
    auto running = runInto(std::move(task), race);
    // Named: g++ 12 destroys a braced temporary inside co_await twice, which drops the race's
    // count below its owners and frees it under the late side.
    RaceAwaiter<T> settled{race};
    co_await settled;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

// True once task has ended: a task without a value, for within().
inline QCoro::Task<bool> finished(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}
