#include "documents/multidoc_service.h"

#include "core/logger.h"
#include "core/models/signer.h"
#include "core/store_service.h"
#include "core/trace_event.h"
#include "documents/documents_stack.h"
#include "documents/upload_service.h"

namespace {
const Logger& logger() {
    static const Logger log(QStringLiteral("MultidocService"));
    return log;
}
}  // namespace

MultidocService::MultidocService()
    : selectingStatus([] { return UploadService::instance().selectingStatus; }) {}

MultidocService& MultidocService::instance() {
    static MultidocService service;
    return service;
}

QCoro::Task<> MultidocService::downloadDocuments(QString mode) {
    const bool all = mode == QStringLiteral("all");
    const bool signedOnly = mode == QStringLiteral("signed");
    TraceEvent trace(QStringLiteral("SRV.MULTIDOC.DOWNLOAD: ") + (all || signedOnly ? mode : QStringLiteral("single")));
    const auto list = DocumentsStack::instance().getDocuments();
    int count = 0;
    for (const auto& doc : list) {
        doc->toSave = false;
        if (doc->index < 1 || doc->isRemoved)
            continue;
        doc->toSave = all || (signedOnly && doc->isSignedUnsaved) || doc->key == mode;
        if (doc->toSave)
            ++count;
    }
    trace.append(QStringLiteral("|DOCS:") + QString::number(count));
    if (count > 0) {
        const StoreResult result = co_await StoreService::instance().localStoreDocuments(list);
        trace.append(QStringLiteral("|DESKTOP.SAVED:") + QString::number(result.saved) + QStringLiteral("|FAILED:") +
                     QString::number(result.failed));
        if (result.saved > 0)
            Signer::instance().session.completing = CompletingState::hidden;
    }
    trace.traceCall(logger());
}
