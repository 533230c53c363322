/*
 * Runs a coroutine handler for each event, chosen by the event's type. `add` posts the event to
 * the scheduler, `dispatch` queues or starts it, and `run` awaits the handler and then starts the
 * next one queued. Callbacks and coroutines that may outlast the machine share its `Life` and
 * check `closed` there before they touch the machine. `close` sets that flag, drops the queue and
 * wakes the handlers that wait in a delay.
 */
#include "platform/bloc/bloc.h"

#include "core/opened_from.h"
#include "platform/bloc/bloc_wait.h"

#include <QPointer>
#include <QVariant>

#include <algorithm>

namespace {

void logUncaught(const Logger& logger, const QString& text) {
    logger.severe(QStringLiteral("ERROR: ") + text, text, currentStackTrace());
}

// Task and logger are taken by value, so they live in the coroutine's frame across suspensions. No
// exception of the task gets out, which `run` relies on to clear `busy_`.
QCoro::Task<> guarded(QCoro::Task<> task, Logger logger) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        logUncaught(logger, errorText(e));
    } catch (...) {
        logUncaught(logger, QStringLiteral("unknown exception"));
    }
}

}  // namespace

// A QCoro task starts at once and runs on after its returned object is dropped.
void runDetached(QCoro::Task<> task, Logger logger) { guarded(std::move(task), std::move(logger)); }

void bloc_detail::DelayAwaitable::await_suspend(std::coroutine_handle<> handle) const {
    // Finds the entry again later, when its position in the list may have changed. The entry is
    // added after scheduling, so the callback must not run inside `schedule`.
    const quint64 token = ++life->nextToken;
    // The scheduler may outlive the machine: it holds the life, never the machine.
    const Scheduler::TaskId task =
        Scheduler::instance().schedule(ms, [life = life, token] { resumeWaiting(life, token); });
    life->waiting.push_back({token, task, handle});
}

void bloc_detail::resumeWaiting(const std::shared_ptr<Life>& life, quint64 token) {
    auto it = std::find_if(life->waiting.begin(), life->waiting.end(),
                           [token](const Life::Waiting& w) { return w.token == token; });
    if (it == life->waiting.end())
        return;  // close() already woke it
    // Copied and erased before resuming: the handler may wait again at once, which changes the
    // list and would invalidate `it`.
    const auto h = it->handle;
    life->waiting.erase(it);
    h.resume();
}

BlocBase::BlocBase(Logger logger, Dispatch dispatch, QObject* parent)
    : QObject(parent), logger_(std::move(logger)), dispatch_(dispatch) {}

BlocBase::~BlocBase() { BlocBase::close(); }

// Even with no delay the handler starts from the scheduler, not inside this call. `this` is used
// only once `closed` is found false.
void BlocBase::add(DashEventPtr event) {
    if (!event || life_->closed)
        return;
    Scheduler::instance().schedule(0, [life = life_, this, event = std::move(event)] {
        if (!life->closed)
            dispatch(event);
    });
}

void BlocBase::close() {
    if (life_->closed)
        return;
    // Set before any handler is woken, so that a `run` that finishes meanwhile stops without
    // starting another event.
    life_->closed = true;
    queue_.clear();
    // Each woken handler sees `false` and returns; take the list first, they may wait again.
    auto waiting = std::move(life_->waiting);
    life_->waiting.clear();
    for (const auto& w : waiting) {
        Scheduler::instance().cancel(w.task);
        w.handle.resume();
    }
}

// `order_` and `handlers_` run in parallel, one index for both. Registering a type again replaces
// its handler.
void BlocBase::registerHandler(std::type_index type, ErasedHandler handler) {
    const auto it = std::find(order_.begin(), order_.end(), type);
    if (it != order_.end()) {
        handlers_[static_cast<std::size_t>(it - order_.begin())] = std::move(handler);
        return;
    }
    order_.push_back(type);
    handlers_.push_back(std::move(handler));
}

void BlocBase::dispatch(DashEventPtr event) {
    if (dispatch_ == Dispatch::sequential && busy_) {
        queue_.push_back(std::move(event));
        return;
    }
    start(std::move(event));
}

void BlocBase::start(DashEventPtr event) {
    // Matches the exact dynamic type: an event of a derived class does not reach a handler
    // registered for its base.
    const auto it = std::find(order_.begin(), order_.end(), std::type_index(typeid(*event)));
    if (it == order_.end()) {
        logger_.finest(QStringLiteral("NO.HANDLER: ") + QString::fromLatin1(typeid(*event).name()));
        // No `run` follows an event without a handler, so the next one must be started here or the
        // queue would stall.
        if (dispatch_ == Dispatch::sequential && !queue_.empty()) {
            auto next = queue_.front();
            queue_.pop_front();
            start(std::move(next));
        }
        return;
    }
    // Set before the call, because a handler that never suspends finishes inside it and clears the
    // flag again.
    busy_ = true;
    run(life_, this, handlers_[static_cast<std::size_t>(it - order_.begin())], std::move(event), logger_);
}

QCoro::Task<> BlocBase::run(std::shared_ptr<bloc_detail::Life> life, BlocBase* self, ErasedHandler handler,
                            DashEventPtr event, Logger logger) {
    co_await guarded(handler(std::move(event)), logger);
    // The machine may be gone after the wait, so the shared `life` is asked before `self` is used.
    if (life->closed)
        co_return;
    self->busy_ = false;
    if (self->dispatch_ == Dispatch::sequential && !self->queue_.empty()) {
        auto next = self->queue_.front();
        self->queue_.pop_front();
        self->start(std::move(next));
    }
}

void BlocBase::provideAs(QObject* holder, const char* key, BlocBase* bloc) {
    // Guarded: a holder that outlives its machine finds none instead of a freed one.
    holder->setProperty(key, QVariant::fromValue(QPointer<QObject>(bloc)));
}

BlocBase* BlocBase::findAs(const QObject* object, const char* key) {
    // A layer over the window goes on from the widget that opened it.
    for (const QObject* o = object; o; o = OpenedFrom::next(o)) {
        const QVariant v = o->property(key);
        // The nearest holder decides: if its machine is gone the result is null, and the search
        // does not go on outward.
        if (v.isValid())
            return qobject_cast<BlocBase*>(v.value<QPointer<QObject>>().data());
    }
    return nullptr;
}
