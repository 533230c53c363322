#pragma once

#include "documents/status_poll.h"

#include <QString>

#include <functional>

enum class SignProgressStatusType { processing = 0, signed_ = 1, completing = 2, completed = 3, error = 4, failed = 5 };

// "SignProgressStatusType.completed" and the like.
QString toText(SignProgressStatusType value);

// Progress of a signing run and of the saving that ends it; the workspace polls it.
class SignProgressStatus {
public:
    // Starts a run of n steps. n <= 0 gives a finished progress, never an infinite step.
    void init(int n);
    // Advances by one step, pinned to exactly 1 once reached, and logs it with the tag.
    void percentStep(const QString& tag);
    // The whole percentage, clamped to 0..100, followed by " %".
    QString percentStatusTxt() const;

    StatusPoll check(std::function<void(SignProgressStatusType)> onValue, std::function<void()> onDone = {}) const;

    int steps = 10;
    SignProgressStatusType status = SignProgressStatusType::processing;
    double percent = 0;
    double step = 0.05;
};
