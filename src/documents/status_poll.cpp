/*
 * Runs a repeating timer that samples a value until cancel() or the last sample. The subscription
 * and the timer's callback share one State, whose active flag tells both whether sampling goes on.
 */
#include "documents/status_poll.h"

StatusPoll& StatusPoll::operator=(StatusPoll&& other) noexcept {
    if (this != &other) {
        // The old timer has to stop first: once state_ is overwritten, this subscription can no
        // longer cancel it.
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void StatusPoll::cancel() {
    if (!state_ || !state_->active)
        return;
    state_->active = false;
    Scheduler::instance().cancel(state_->id);
}

bool StatusPoll::active() const { return state_ && state_->active; }

StatusPoll StatusPoll::startRaw(std::function<void()> tick, std::function<void()> done) {
    StatusPoll poll;
    poll.state_ = std::make_shared<State>();
    // The timer holds the state, not the subscription: a subscriber may drop its subscription
    // from inside its own callback.
    auto state = poll.state_;
    state->id = Scheduler::instance().repeat(kIntervalMs, [state, tick = std::move(tick), done = std::move(done)] {
        if (!state->active)
            return;
        ++state->count;
        const bool last = state->count >= kMaxValues;
        if (last) {
            // Cleared before tick(), so active() already reads false during the last sample, about
            // 33 minutes after the start.
            state->active = false;
            Scheduler::instance().cancel(state->id);
        }
        tick();
        if (last && done)
            done();
    });
    return poll;
}
