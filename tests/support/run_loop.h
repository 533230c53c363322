#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

// Processes events until done() holds or the real-time limit passes (a safety net, not a timing).
// onIdle, when given, runs each time the pending events are done with and done() still fails
// (VirtualTime::idleTurn, for example); done() is checked again before anything else runs.
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 30000,
                      const std::function<void()>& onIdle = {}) {
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (onIdle && !done())
            onIdle();
    }
    return true;
}

// Runs a task to its end on the event loop and returns its value; rethrows what it threw. onIdle
// as in spinUntil.
template <typename T>
T runTask(QCoro::Task<T> task, int limitMs = 60000, const std::function<void()>& onIdle = {}) {
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
    auto wrapper = [](QCoro::Task<T> t, std::optional<T>& v, std::exception_ptr& e, bool& f) -> QCoro::Task<> {
        try {
            v.emplace(co_await std::move(t));
        } catch (...) {
            e = std::current_exception();
        }
        f = true;
    };
    auto running = wrapper(std::move(task), value, error, finished);
    if (!spinUntil([&] { return finished; }, limitMs, onIdle))
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void runTask(QCoro::Task<> task, int limitMs = 60000, const std::function<void()>& onIdle = {}) {
    std::exception_ptr error;
    bool finished = false;
    auto wrapper = [](QCoro::Task<> t, std::exception_ptr& e, bool& f) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        f = true;
    };
    auto running = wrapper(std::move(task), error, finished);
    if (!spinUntil([&] { return finished; }, limitMs, onIdle))
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
}
