/*
 * Tells when the loading of documents is over: check hands StatusPoll a sampler that asks
 * DocumentsStack how many documents still wait, then lets the signing status choose between
 * completed and failed. sample never goes back to waiting, so init must run before a new load.
 */
#include "documents/uploading_status.h"

#include "documents/documents_stack.h"

QString toText(UploadingStatusType value) {
    switch (value) {
        case UploadingStatusType::waiting:
            return QStringLiteral("UploadingStatusType.waiting");
        case UploadingStatusType::completed:
            return QStringLiteral("UploadingStatusType.completed");
        case UploadingStatusType::failed:
            return QStringLiteral("UploadingStatusType.failed");
    }
    return QStringLiteral("UploadingStatusType.") + QString::number(static_cast<int>(value));
}

void UploadingStatus::init(int n) {
    status = UploadingStatusType::waiting;
    startProgress(n, percent, step);
}

// With 2 documents waiting the stored status is returned unchanged; at 0 it is decided anew on
// each call, so a later signing failure still turns completed into failed.
UploadingStatusType UploadingStatus::sample() {
    // Below zero only while the list is empty: nothing waits then either.
    if (DocumentsStack::instance().numToRenderDoc() <= 0)
        status = signing_.status == SignProgressStatusType::failed ? UploadingStatusType::failed
                                                                   : UploadingStatusType::completed;
    return status;
}

// The sampler captures this, so the object must outlive the poll.
StatusPoll UploadingStatus::check(std::function<void(UploadingStatusType)> onValue, std::function<void()> onDone) {
    return StatusPoll::start<UploadingStatusType>([this] { return sample(); }, std::move(onValue), std::move(onDone));
}
