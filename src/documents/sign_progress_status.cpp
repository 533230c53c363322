#include "documents/sign_progress_status.h"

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

void SignProgressStatus::init(int n) {
    steps = n;
    status = SignProgressStatusType::processing;
    startProgress(n, percent, step);
}

void SignProgressStatus::percentStep(const QString& tag) {
    Q_UNUSED(tag);
    if (percent >= 1)
        percent = 1;
    else
        percent += step;
}

QString SignProgressStatus::percentStatusTxt() const {
    const double clamped = std::clamp(std::isnan(percent) ? 0.0 : percent, 0.0, 1.0);
    return QString::number(static_cast<int>(std::round(clamped * 100))) + QStringLiteral(" %");
}

StatusPoll SignProgressStatus::check(std::function<void(SignProgressStatusType)> onValue,
                                     std::function<void()> onDone) const {
    return StatusPoll::start<SignProgressStatusType>([this] { return status; }, std::move(onValue), std::move(onDone));
}
