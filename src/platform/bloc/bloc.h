#pragma once

#include "core/clock.h"
#include "core/logger.h"
#include "platform/bloc/dash_event.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <vector>

// The event-to-state base of the state machines.
//
// - A machine registers one handler per event class with on<E>(); add(event) posts the event and
//   its handler starts on the next turn of the Scheduler (at once in virtual time after
//   advance(0)). Handlers of a concurrent machine overlap; a sequential one runs them one at a
//   time in arrival order.
// - Handlers are coroutines that take the event by value and emit through an Emitter. After
//   close() (or destruction) emits do nothing and a delay answers false, which ends the handler:
//       const bool alive = co_await emit.delay(ms);
//       if (!alive)
//           co_return;
//   close() wakes every pending delay with false at once. A handler that resumes from any other
//   await checks emit.isClosed() before it touches its machine.
//   Never co_await inside an if or while condition: g++ 12 miscompiles it (a crash at resume).
// - An exception a handler lets out is logged at SEVERE on the machine's logger as "ERROR: "
//   and the text, with a stack; it never ends the program. runDetached() does the same for any
//   task nobody awaits.
// - Views follow a machine with StateFollower; stateChanged() fires synchronously on each emit.

// Runs a task nobody awaits. What it throws is logged at SEVERE on `logger` and goes no further.
void runDetached(QCoro::Task<> task, Logger logger);

namespace bloc_detail {
// What a machine shares with its handlers and outlives it: whether it has closed and which
// delays still wait.
struct Life {
    bool closed = false;
    quint64 nextToken = 0;
    struct Waiting {
        quint64 token;
        Scheduler::TaskId task;
        std::coroutine_handle<> handle;
    };
    std::vector<Waiting> waiting;
};

struct DelayAwaitable {
    std::shared_ptr<Life> life;
    qint64 ms;
    bool await_ready() const noexcept { return life->closed; }
    void await_suspend(std::coroutine_handle<> handle) const;
    // False when the machine closed meanwhile.
    bool await_resume() const noexcept { return !life->closed; }
};
}  // namespace bloc_detail

// The untyped part of an Emitter: the machine's life, for delays and the closed check.
class EmitterBase {
public:
    bool isClosed() const { return life_->closed; }
    // co_await gives false, at once, when the machine closes before or during the wait.
    bloc_detail::DelayAwaitable delay(qint64 ms) const { return {life_, ms}; }

protected:
    explicit EmitterBase(std::shared_ptr<bloc_detail::Life> life) : life_(std::move(life)) {}
    std::shared_ptr<bloc_detail::Life> life_;
};

class BlocBase : public QObject {
    Q_OBJECT
public:
    enum class Dispatch { concurrent, sequential };

    ~BlocBase() override;

    // Posts the event; ignored after close().
    virtual void add(DashEventPtr event);
    // Emits nothing more, ends pending delays, drops queued events. Machines with their own
    // subscriptions override it, cancel them, then call this; their destructors call close().
    virtual void close();
    bool isClosed() const { return life_->closed; }

    // The event classes with a handler, in registration order.
    const std::vector<std::type_index>& handledEvents() const { return order_; }
    const Logger& logger() const { return logger_; }
    // The millis of the current state (StateFollower's rebuild rule).
    virtual qint64 stateMillis() const = 0;

signals:
    void stateChanged();

protected:
    using ErasedHandler = std::function<QCoro::Task<>(DashEventPtr)>;

    BlocBase(Logger logger, Dispatch dispatch, QObject* parent);
    // A second handler for the same class replaces the first and keeps its place.
    void registerHandler(std::type_index type, ErasedHandler handler);

    // The machine of `key` above `object` in the QObject tree, for the views' of().
    static void provideAs(QObject* holder, const char* key, BlocBase* bloc);
    static BlocBase* findAs(const QObject* object, const char* key);

    std::shared_ptr<bloc_detail::Life> life_ = std::make_shared<bloc_detail::Life>();

private:
    void dispatch(DashEventPtr event);
    void start(DashEventPtr event);
    static QCoro::Task<> run(std::shared_ptr<bloc_detail::Life> life, BlocBase* self, ErasedHandler handler,
                             DashEventPtr event, Logger logger);

    Logger logger_;
    Dispatch dispatch_;
    std::vector<std::type_index> order_;
    std::vector<ErasedHandler> handlers_;
    bool busy_ = false;
    std::deque<DashEventPtr> queue_;
};

template <typename S>
class Bloc;

// How a handler emits: copyable, quiet once its machine has closed.
template <typename S>
class Emitter : public EmitterBase {
public:
    void operator()(S state) const {
        if (!life_->closed)
            bloc_->emitState(std::move(state));
    }

private:
    friend class Bloc<S>;
    Emitter(Bloc<S>* bloc, std::shared_ptr<bloc_detail::Life> life) : EmitterBase(std::move(life)), bloc_(bloc) {}
    Bloc<S>* bloc_;
};

namespace bloc_detail {
template <typename S>
qint64 millisOf(const S& state) {
    return state.millis;
}
template <typename S>
qint64 millisOf(const std::shared_ptr<S>& state) {
    return state ? state->millis : 0;
}
template <typename M>
struct MemberOf;
template <typename R, typename C, typename... A>
struct MemberOf<R (C::*)(A...)> {
    using type = C;
};
}  // namespace bloc_detail

// A machine whose states are S (a value with `millis`, or a shared_ptr to one).
template <typename S>
class Bloc : public BlocBase {
public:
    using State = S;
    using Emit = Emitter<S>;

    const S& state() const { return state_; }
    qint64 stateMillis() const override { return bloc_detail::millisOf(state_); }

protected:
    explicit Bloc(S initial, Logger logger, Dispatch dispatch = Dispatch::concurrent, QObject* parent = nullptr)
        : BlocBase(std::move(logger), dispatch, parent), state_(std::move(initial)) {}

    // Makes `state` current and tells the followers; nothing after close().
    void emitState(S state) {
        if (life_->closed)
            return;
        state_ = std::move(state);
        Q_EMIT stateChanged();
    }

    // handler: a callable or a member coroutine of the machine, taking (std::shared_ptr<const E>, Emit).
    template <typename E, typename F>
    void on(F handler) {
        static_assert(std::is_base_of_v<DashEvent, E>);
        if constexpr (std::is_member_function_pointer_v<F>) {
            auto* self = static_cast<typename bloc_detail::MemberOf<F>::type*>(this);
            registerHandler(typeid(E), [this, self, handler](DashEventPtr event) {
                return (self->*handler)(std::static_pointer_cast<const E>(std::move(event)), Emit(this, life_));
            });
        } else {
            registerHandler(typeid(E), [this, handler = std::move(handler)](DashEventPtr event) {
                return handler(std::static_pointer_cast<const E>(std::move(event)), Emit(this, life_));
            });
        }
    }

    Emit emitter() { return Emit(this, life_); }

private:
    friend class Emitter<S>;
    S state_;
};
