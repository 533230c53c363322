#pragma once

#include "core/clock.h"

#include <QObject>

#include <optional>

// The session time-outs of a signed-in user, in injected time. Inactivity counts from sign-in and
// restarts at each counted press (pointer or key; a press within a second of the last counted one
// does not count). The focus time-out fires when the program comes back after more than the
// time-out away (inactive, hidden or suspended).
class SessionTimeout : public QObject {
    Q_OBJECT
public:
    enum class Kind { inactivity, focus };
    static constexpr qint64 kPressDebounceMs = 1000;

    explicit SessionTimeout(qint64 timeoutMs, QObject* parent = nullptr);
    ~SessionTimeout() override;

    qint64 timeoutMs() const { return timeoutMs_; }

    // Sign-in: the inactivity count starts now.
    void start();
    // No inactivity count until the next start (after a forced logout).
    void stop();
    bool counting() const { return timer_ != 0; }

    void press();
    void applicationStateChanged(Qt::ApplicationState state);

signals:
    void timedOut(SessionTimeout::Kind kind);

private:
    void arm();

    qint64 timeoutMs_;
    Scheduler::TaskId timer_ = 0;
    std::optional<qint64> lastCountedPress_;
    std::optional<qint64> awaySince_;
};
