#pragma once

#include "core/clock.h"

#include <QThreadPool>

#include <map>
#include <utility>

// A clock and scheduler in virtual time. Installed for the lifetime of the object; advance()
// runs every due task in time order and moves the clock with them.
class VirtualTime final : public Clock, public Scheduler {
public:
    explicit VirtualTime(qint64 startMs = 1'767'225'600'000)  // 2026-01-01T00:00:00Z
        : now_(startMs) {
        Clock::setInstance(this);
        Scheduler::setInstance(this);
    }
    ~VirtualTime() override {
        Clock::setInstance(nullptr);
        Scheduler::setInstance(nullptr);
    }
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    qint64 nowMs() const override { return now_; }

    TaskId schedule(qint64 delayMs, std::function<void()> fn) override { return add(delayMs, 0, std::move(fn)); }
    TaskId repeat(qint64 intervalMs, std::function<void()> fn) override {
        return add(intervalMs, qMax<qint64>(1, intervalMs), std::move(fn));
    }
    void cancel(TaskId id) override {
        for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
            if (it->second.id == id) {
                tasks_.erase(it);
                return;
            }
        }
    }

    // Moves time forward by ms, running what falls due on the way.
    void advance(qint64 ms) {
        const qint64 end = now_ + ms;
        while (!tasks_.empty() && tasks_.begin()->first.first <= end) {
            auto node = tasks_.extract(tasks_.begin());
            now_ = node.key().first;
            Task task = std::move(node.mapped());
            if (task.interval > 0)
                tasks_.emplace(std::make_pair(now_ + task.interval, ++seq_), task);
            task.fn();
        }
        now_ = end;
    }
    // An idle turn of a test's event loop: time moves on by 50 ms, unless a worker thread runs.
    // Work off the UI thread takes no virtual time, however long a loaded machine keeps it
    // waiting, so no virtual limit (a progress stream's last sample, a time-out) passes before
    // its result is in. Answers whether time moved.
    bool idleTurn() {
        if (QThreadPool::globalInstance()->activeThreadCount() > 0)
            return false;
        advance(50);
        return true;
    }
    void setNow(qint64 ms) { now_ = ms; }
    std::size_t pending() const { return tasks_.size(); }

private:
    struct Task {
        TaskId id;
        qint64 interval;
        std::function<void()> fn;
    };
    TaskId add(qint64 delay, qint64 interval, std::function<void()> fn) {
        const TaskId id = ++nextId_;
        tasks_.emplace(std::make_pair(now_ + qMax<qint64>(0, delay), ++seq_), Task{id, interval, std::move(fn)});
        return id;
    }

    qint64 now_;
    TaskId nextId_ = 0;
    quint64 seq_ = 0;  // keeps tasks due at the same time in the order they were added
    std::map<std::pair<qint64, quint64>, Task> tasks_;
};
