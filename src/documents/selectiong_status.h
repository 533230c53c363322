#pragma once

#include "documents/status_poll.h"

#include <QString>

#include <functional>

enum class SelectingStatusType { undefined = 0, selecting = 1, resetting = 2, finished = 3 };

QString toText(SelectingStatusType value);

// The file-selection state of the intake service, as the workspace polls it.
class SelectiongStatus {
public:
    using Source = std::function<SelectingStatusType()>;

    // The intake service's status is read through source; without one it is undefined.
    explicit SelectiongStatus(Source source = {}) : source_(std::move(source)) {}
    void setSource(Source source) { source_ = std::move(source); }

    SelectingStatusType status() const { return source_ ? source_() : SelectingStatusType::undefined; }
    StatusPoll check(std::function<void(SelectingStatusType)> onValue, std::function<void()> onDone = {}) const;

private:
    Source source_;
};
