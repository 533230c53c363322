/*
 * Walks a copy of the document stack and looks for a lasting place for each signed result that is
 * not saved yet. It tries up to three folders in order through StoreServiceSaving::saveFile and
 * falls back to the temporary file when none of them works. The outcome goes to one trace, and the
 * returned list tells where each kept result lies.
 */
#include "documents/signed_keeping.h"

#include "core/logger.h"
#include "core/models/multidoc_document.h"
#include "core/store_service.h"
#include "core/trace_event.h"
#include "documents/documents_stack.h"
#include "documents/multidoc_service.h"
#include "documents/store_service_saving.h"

#include <QDir>

#include <optional>
#include <utility>

QCoro::Task<std::vector<KeptSigned>> SignedKeeping::keepForLogout() {
    std::vector<KeptSigned> kept;
    TraceEvent trace(QStringLiteral("SRV.STORE.KEEP.LOGOUT: "));
    if (MultidocService::instance().running) {
        trace.append(QStringLiteral("|RUN.GOING"));
        trace.traceCall(MultidocService::logger());
        co_return kept;
    }
    StoreServiceSaving& saving = StoreServiceSaving::instance();
    // A copy: the list may change while a file is written.
    const std::vector<DocumentsStack::Document> documents = DocumentsStack::instance().getDocuments();
    for (const auto& doc : documents) {
        if (doc->index < 1 || !doc->isSignedUnsaved || doc->isRemoved)
            continue;
        // Read before saveFile, which clears signedName and gives the record the path of the
        // written file.
        const QString name = doc->outputName();
        QStringList folders;
        folders << StoreServiceSaving::startFolder(*doc) << QDir::homePath() << StoreService::instance().dataFolder();
        std::optional<QString> written;
        for (const QString& folder : folders) {
            // startFolder gives an empty text when the document has no absolute folder, and QDir
            // would take that as the current directory.
            if (folder.isEmpty())
                continue;
            const QString target = QDir(folder).filePath(StoreServiceSaving::proposedName(*doc, folder));
            try {
                // With overwrite false, saveFile goes on to numbered names instead of replacing a
                // file. A throw leads to the next folder, a success ends the loop.
                written = co_await saving.saveFile(doc, target, false);
                break;
            } catch (const std::exception& e) {
                trace.append(QStringLiteral("|FAILED:") + target + QStringLiteral(": ") + errorText(e));
            }
        }
        if (written) {
            trace.append(QStringLiteral("|KEPT: ") + *written);
            kept.push_back({name, *written, true});
            continue;
        }
        // A generated document lives only in memory until it is saved.
        if (doc->temporaryPath.isEmpty() && doc->content) {
            QList<QByteArray> pieces;
            pieces.append(*doc->content);
            try {
                doc->temporaryPath = co_await StoreService::instance().sandboxStoreTemporary(name, std::move(pieces));
            } catch (const std::exception& e) {
                // A document that ends up without a temporary file gets no entry in kept; only the
                // trace names it.
                trace.append(QStringLiteral("|LOST: ") + name + QStringLiteral(": ") + errorText(e));
            }
        }
        if (!doc->temporaryPath.isEmpty()) {
            // Taken from the record, so that dropping the documents leaves the file alone.
            const QString temporary = std::exchange(doc->temporaryPath, QString());
            trace.append(QStringLiteral("|TEMPORARY: ") + temporary);
            kept.push_back({name, temporary, false});
        }
    }
    trace.traceCall(MultidocService::logger());
    co_return kept;
}
