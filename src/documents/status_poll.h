#pragma once

#include "core/clock.h"

#include <functional>
#include <memory>

// Start of a progress of n steps: percent and step. n <= 0 is a finished progress (percent 1),
// never an infinite step.
inline void startProgress(int n, double& percent, double& step) {
    percent = n <= 0 ? 1.0 : 0.0;
    step = n <= 0 ? 1.0 : 1.0 / n;
}

// A subscription to one of the progress streams: a sample every 200 ms, the first 200 ms after
// subscribing, at most 10,000 samples. Cancelled by cancel() or when the subscription is
// destroyed, so a subscriber that goes away never receives a value afterwards.
class StatusPoll {
public:
    static constexpr qint64 kIntervalMs = 200;
    static constexpr int kMaxValues = 10'000;

    StatusPoll() = default;
    StatusPoll(StatusPoll&& other) noexcept : state_(std::move(other.state_)) {}
    StatusPoll& operator=(StatusPoll&& other) noexcept;
    StatusPoll(const StatusPoll&) = delete;
    StatusPoll& operator=(const StatusPoll&) = delete;
    ~StatusPoll() { cancel(); }

    void cancel();
    // Still sampling: neither cancelled nor past its last value.
    bool active() const;

    // onValue() is called with each sample; done() after the last one (not after cancel()).
    template <typename T>
    static StatusPoll start(std::function<T()> sample, std::function<void(T)> onValue,
                            std::function<void()> done = {}) {
        return startRaw([sample = std::move(sample), onValue = std::move(onValue)] { onValue(sample()); },
                        std::move(done));
    }

private:
    struct State {
        Scheduler::TaskId id = 0;
        int count = 0;
        bool active = true;
    };
    static StatusPoll startRaw(std::function<void()> tick, std::function<void()> done);

    std::shared_ptr<State> state_;
};
