/*
 * Names the selection states as text and samples the current one through StatusPoll, which hands
 * each reading to the subscriber's callback.
 */
#include "documents/selectiong_status.h"

QString toText(SelectingStatusType value) {
    switch (value) {
        case SelectingStatusType::undefined:
            return QStringLiteral("SelectingStatusType.undefined");
        case SelectingStatusType::selecting:
            return QStringLiteral("SelectingStatusType.selecting");
        case SelectingStatusType::resetting:
            return QStringLiteral("SelectingStatusType.resetting");
        case SelectingStatusType::finished:
            return QStringLiteral("SelectingStatusType.finished");
    }
    // Reached only by a value outside the enum: 7 gives "SelectingStatusType.7".
    return QStringLiteral("SelectingStatusType.") + QString::number(static_cast<int>(value));
}

StatusPoll SelectiongStatus::check(std::function<void(SelectingStatusType)> onValue,
                                   std::function<void()> onDone) const {
    // The sampler captures this, so this object has to outlive the subscription or see it
    // cancelled first.
    return StatusPoll::start<SelectingStatusType>([this] { return status(); }, std::move(onValue), std::move(onDone));
}
