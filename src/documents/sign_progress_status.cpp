/*
 * Keeps the progress of a run as a fraction and a status, and lets subscribers poll the status.
 * init sets the step size, percentStep adds one step per call, and percentStatusTxt turns the
 * fraction into display text. After init the callers set the status themselves: percentStep moves
 * only the fraction.
 */
#include "documents/sign_progress_status.h"

#include "core/logger.h"
#include "core/trace_event.h"

#include <algorithm>
#include <cmath>

QString toText(SignProgressStatusType value) {
    switch (value) {
        case SignProgressStatusType::processing:
            return QStringLiteral("SignProgressStatusType.processing");
        case SignProgressStatusType::signed_:
            return QStringLiteral("SignProgressStatusType.signed");
        case SignProgressStatusType::completing:
            return QStringLiteral("SignProgressStatusType.completing");
        case SignProgressStatusType::completed:
            return QStringLiteral("SignProgressStatusType.completed");
        case SignProgressStatusType::error:
            return QStringLiteral("SignProgressStatusType.error");
        case SignProgressStatusType::failed:
            return QStringLiteral("SignProgressStatusType.failed");
    }
    return QStringLiteral("SignProgressStatusType.") + QString::number(static_cast<int>(value));
}

// startProgress fills percent and step by reference: n = 4 gives 0 and 0.25, n = 0 gives 1 and 1.
void SignProgressStatus::init(int n) {
    steps = n;
    status = SignProgressStatusType::processing;
    startProgress(n, percent, step);
}

void SignProgressStatus::percentStep(const QString& tag) {
    static const Logger logger(QStringLiteral("ProgressStatus "));
    TraceEvent trace(QStringLiteral("ON.PROCESSING.PERCENT ") + tag);
    trace.append(QLatin1Char('|') + QString::number(steps) + QLatin1Char('|') + QString::number(step, 'f', 2) +
                 QLatin1Char('|') + QString::number(percent));
    // The test comes before the addition, so a step may carry percent past 1 until the next call:
    // 0.9 with a step of 0.25 gives 1.15, then 1.
    if (percent >= 1)
        percent = 1;
    else
        percent += step;
    trace.append(QLatin1Char('|') + QString::number(percent));
    logger.finest(trace.debug());
}

QString SignProgressStatus::percentStatusTxt() const {
    // NaN becomes 0 first, because std::clamp lets it through and its conversion to int is
    // undefined. 1.15 shows as 100 %, 0.333 as 33 %.
    const double clamped = std::clamp(std::isnan(percent) ? 0.0 : percent, 0.0, 1.0);
    return QString::number(static_cast<int>(std::round(clamped * 100))) + QStringLiteral(" %");
}

StatusPoll SignProgressStatus::check(std::function<void(SignProgressStatusType)> onValue,
                                     std::function<void()> onDone) const {
    return StatusPoll::start<SignProgressStatusType>([this] { return status; }, std::move(onValue), std::move(onDone));
}
