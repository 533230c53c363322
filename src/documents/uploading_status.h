#pragma once

#include "documents/sign_progress_status.h"
#include "documents/status_poll.h"

#include <QString>

#include <functional>

enum class UploadingStatusType { waiting = 0, completed = 1, failed = 2 };

QString toText(UploadingStatusType value);

// Progress of loading the documents into their viewers. Reads the signing progress, which
// decides between completed and failed once no document waits.
class UploadingStatus {
public:
    explicit UploadingStatus(const SignProgressStatus& signing) : signing_(signing) {}

    // n <= 0 gives a finished progress, never an infinite step.
    void init(int n);
    // Before each value: once no user document waits for its viewer, completed (failed while
    // the signing run has failed).
    StatusPoll check(std::function<void(UploadingStatusType)> onValue, std::function<void()> onDone = {});

    UploadingStatusType status = UploadingStatusType::waiting;
    double percent = 0;
    double step = 0.05;

private:
    UploadingStatusType sample();

    const SignProgressStatus& signing_;
};
