#pragma once

#include "platform/bloc/bloc.h"

#include <coroutine>
#include <memory>
#include <optional>

namespace bloc_detail {
// Resumes the waiter of `token`, unless close() already woke it.
void resumeWaiting(const std::shared_ptr<Life>& life, quint64 token);
}  // namespace bloc_detail

// A wait of one handler that the machine's own code ends with a value: the handler resumes on the
// next turn of the Scheduler, never inside end()'s caller. When the machine closes first, close()
// wakes it at once and the wait gives `closedValue`. Unlike a wait on a queued signal of the
// machine, it cannot be dropped with the machine and leave the handler suspended for ever.
template <typename T>
class BlocWait {
    struct Shared {
        explicit Shared(T closed) : closedValue(std::move(closed)) {}
        T closedValue;
        quint64 token = 0;
        std::optional<T> value;
    };

public:
    class Awaiter {
    public:
        Awaiter(std::shared_ptr<bloc_detail::Life> life, std::shared_ptr<Shared> shared)
            : life_(std::move(life)), shared_(std::move(shared)) {}
        bool await_ready() const noexcept { return life_->closed; }
        void await_suspend(std::coroutine_handle<> handle) {
            shared_->token = ++life_->nextToken;
            shared_->value.reset();
            life_->waiting.push_back({shared_->token, 0, handle});
        }
        T await_resume() {
            shared_->token = 0;
            return life_->closed || !shared_->value ? shared_->closedValue : *shared_->value;
        }

    private:
        std::shared_ptr<bloc_detail::Life> life_;
        std::shared_ptr<Shared> shared_;
    };

    BlocWait(std::shared_ptr<bloc_detail::Life> life, T closedValue)
        : life_(std::move(life)), shared_(std::make_shared<Shared>(std::move(closedValue))) {}

    bool waiting() const { return shared_->token != 0; }
    // One handler at a time waits.
    Awaiter wait() const { return Awaiter(life_, shared_); }
    // The first end of a wait wins; with nobody waiting it does nothing.
    void end(T value) {
        if (!waiting() || shared_->value || life_->closed)
            return;
        shared_->value = std::move(value);
        for (auto& w : life_->waiting)
            if (w.token == shared_->token)
                w.task = Scheduler::instance().schedule(
                    0, [life = life_, token = w.token] { bloc_detail::resumeWaiting(life, token); });
    }

private:
    std::shared_ptr<bloc_detail::Life> life_;
    std::shared_ptr<Shared> shared_;
};
