#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

// CPU and file work off the UI thread. The function takes its arguments by value and answers a
// value; no Qt or qpdf object is shared with the caller. What it throws is thrown again, as it
// was, in the awaiting coroutine (a bare QtConcurrent future would turn it into
// QUnhandledException and lose its text).
namespace Worker {

template <typename F, typename... Args>
auto run(F fn, Args... args) -> QCoro::Task<std::invoke_result_t<F, Args...>> {
    using Result = std::invoke_result_t<F, Args...>;
    // Held by pointer: the future hands out copies, and a copy of megabytes on the UI thread
    // is the very block this avoids.
    struct Outcome {
        std::shared_ptr<Result> value;
        std::exception_ptr error;
    };
    // The values travel packed, so that move-only ones pass too: the pool calls once, and they
    // are moved on into the function.
    // Only the pool's task holds them, so that what the function leaves of them is freed there.
    auto packed = std::make_shared<std::tuple<Args...>>(std::move(args)...);
    QFuture<Outcome> future = QtConcurrent::run([fn = std::move(fn), packed = std::move(packed)]() {
        Outcome outcome;
        try {
            outcome.value = std::make_shared<Result>(
                std::apply([&](Args&... values) { return fn(std::move(values)...); }, *packed));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

// Frees a value in the pool: the last reference to a large buffer, dropped on the UI thread,
// would hold it for tens of ms while the memory goes back to the system.
template <typename T>
void release(T value) {
    QThreadPool::globalInstance()->start([held = std::move(value)]() mutable { T last = std::move(held); });
}

}  // namespace Worker
