/*
 * Writes signed documents to the places the user picks and brings their records in line with the
 * written files. localStoreDocuments filters the list, asks for a file name or a folder, and calls
 * saveFile for each document. saveFile checks its input, lets a worker link or write the bytes,
 * and changes the record only after that succeeded. The folders picked during the session are
 * remembered, so a later batch in one of them needs no dialog. Results reach the caller as a
 * StoreResult and pollers through MultidocService's signProgress.
 */
#include "documents/store_service_saving.h"

#include "core/store_service.h"

#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/multidoc_document.h"
#include "core/models/signer.h"
#include "core/save_target.h"
#include "core/trace_event.h"
#include "core/worker.h"
#include "documents/documents_stack.h"
#include "documents/fields_service.h"
#include "documents/multidoc_service.h"
#include "documents/save_by_link.h"
#include "platform/file_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Together with the plain name this allows 30 names: x.pdf, then x-1.pdf to x-29.pdf.
constexpr int kAlternatives = 29;

const Logger& log() {
    static const Logger logger = Logger::padded(QStringLiteral("StoreService"), 21);
    return logger;
}

// The prefix ends in a slash so that only whole path parts match: /home/a contains /home/a/docs
// but not /home/ab. The root already ends in one and gets no second.
bool folderContains(const QString& entry, const QString& folder) {
    if (folder.compare(entry, pathCase()) == 0)
        return true;
    const QString prefix = entry.endsWith(QLatin1Char('/')) ? entry : entry + QLatin1Char('/');
    return folder.startsWith(prefix, pathCase());
}

bool sameFile(const QString& a, const QString& b) {
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    // Canonical paths resolve symbolic links, so two routes to one file compare equal, but they
    // exist only for existing files. A target not yet written is compared by its cleaned absolute
    // path instead.
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath().compare(fb.canonicalFilePath(), pathCase()) == 0;
    return QDir::cleanPath(fa.absoluteFilePath()).compare(QDir::cleanPath(fb.absoluteFilePath()), pathCase()) == 0;
}

// The file the document was read from; none for a generated document, which has no file.
std::optional<QString> sourceFile(const MultidocDocument& doc) {
    if (doc.folderPath.isEmpty() || doc.fullPath.isEmpty() || !QDir::isAbsolutePath(doc.fullPath))
        return std::nullopt;
    return doc.fullPath;
}

// False for a generated document, which has no source that a save could overwrite.
bool isSource(const MultidocDocument& doc, const QString& target) {
    const auto source = sourceFile(doc);
    return source && sameFile(*source, target);
}

// An empty path means that nothing was written, and error then says why. The write helpers leave
// bytes empty; the worker in saveFile fills it with what was saved.
struct WriteOutcome {
    QString path;
    QString error;
    QByteArray bytes;
};

// Replaces (or creates) path in one step: a failed write leaves the old file whole.
WriteOutcome writeReplacing(const QString& path, const QByteArray& bytes) {
    SaveTarget file(path);
    if (!file.replace(bytes))
        return {{}, file.error(), {}};
    return {path, {}, {}};
}

// Writes to the first candidate that does not exist yet. Creation is exclusive, so a file that
// appears meanwhile is never replaced either.
WriteOutcome writeNew(const QStringList& candidates, const QByteArray& bytes) {
    for (const QString& path : candidates) {
        SaveTarget file(path);
        switch (file.create(bytes)) {
            case SaveTarget::Made::made:
                return {path, {}, {}};
            case SaveTarget::Made::taken:
                continue;
            case SaveTarget::Made::failed:
                return {{}, file.error(), {}};
        }
    }
    // Reached only when each candidate was already taken; any other failure has returned above
    // with its own error.
    return {{},
            QStringLiteral("every name from ") + FileExtention::name(candidates.value(0)) + QStringLiteral(" to ") +
                FileExtention::name(candidates.value(candidates.size() - 1)) + QStringLiteral(" is taken"),
            {}};
}

}  // namespace

std::unique_ptr<StoreServiceSaving>& StoreServiceSaving::slot() {
    static std::unique_ptr<StoreServiceSaving> instance;
    return instance;
}

// Created on first use and again after resetInstance(), which destroys the old object. A reference
// obtained earlier must therefore not be used across a reset.
StoreServiceSaving& StoreServiceSaving::instance() {
    if (!slot())
        slot().reset(new StoreServiceSaving());
    return *slot();
}

void StoreServiceSaving::resetInstance() { slot().reset(); }

bool StoreServiceSaving::isToSave() const {
    for (const auto& doc : DocumentsStack::instance().getDocuments()) {
        // The same three conditions by which SignedKeeping picks the documents to keep at a forced
        // logout; an index below 1 does not count.
        if (doc->index > 0 && doc->isSignedUnsaved && !doc->isRemoved)
            return true;
    }
    return false;
}

DocumentsToSave StoreServiceSaving::_inspectDocumentsToSave(const std::vector<Document>& list) {
    DocumentsToSave result;
    std::optional<QString> previous;
    for (const auto& doc : list) {
        if (!doc || !doc->toSave || doc->isRemoved)
            continue;
        const QString folder = doc->filePath();
        if (!result.first)
            result.first = doc;
        // Each folder is compared with the one before it: /a, /a, /b clears the flag at the third
        // document. Documents without a file name never clear it. result.folder ends up as the
        // last folder seen, and localStoreDocuments reads it only while the flag holds.
        if (!doc->fileName.isEmpty() && previous && *previous != folder)
            result.allSameFolder = false;
        previous = folder;
        result.folder = folder;
        result.documents.push_back(doc);
        ++result.count;
    }
    return result;
}

// Permission reaches down the tree: after /home/u/out was picked, /home/u/out/2 is allowed too. An
// empty folder, as localStoreDocuments passes when there is no common one, is not meant to match
// anything.
bool StoreServiceSaving::_hasFolderPermission(const QString& folder) const {
    const QString normal = normalFolder(folder);
    if (normal.isEmpty())
        return false;
    for (const QString& entry : pickedFolders) {
        const QString picked = normalFolder(entry);
        if (!picked.isEmpty() && folderContains(picked, normal))
            return true;
    }
    return false;
}

void StoreServiceSaving::_rememberPickedFolder(const QString& folder, TraceEvent& trace) {
    const QString normal = normalFolder(folder);
    if (normal.isEmpty())
        return;
    for (const QString& entry : pickedFolders) {
        // Only an equal folder counts as known, so a subfolder of a remembered one still gets its
        // own entry.
        if (normalFolder(entry).compare(normal, pathCase()) == 0)
            return;
    }
    pickedFolders.append(normal);
    trace.append(QStringLiteral("|STACK+:") + folder);
}

QString StoreServiceSaving::startFolder(const MultidocDocument& doc) {
    // A generated document's "./" means nothing to a dialog: it starts where its source lies.
    for (const QString& folder : {doc.filePath(), doc.sourceFolder}) {
        if (QDir::isAbsolutePath(folder))
            return folder;
    }
    // Empty when neither folder is absolute. proposedName then returns the plain output name, and
    // SignedKeeping skips the entry.
    return {};
}

QString StoreServiceSaving::proposedName(const MultidocDocument& doc, const QString& folder) {
    const QString proposal = doc.outputName();
    // Never point the user at the file the document came from.
    if (folder.isEmpty() || !isSource(doc, QDir(folder).filePath(proposal)))
        return proposal;
    // Runs only when the proposal is the source itself: for x.pdf in its own folder it gives
    // x-1.pdf, or x-2.pdf when the first exists. With all 29 taken the plain proposal is returned,
    // and saveFile refuses it as the source file.
    for (int i = 1; i <= kAlternatives; ++i) {
        const QString alternative = alternativeName(QDir(folder).filePath(proposal), i);
        if (!QFileInfo::exists(alternative))
            return FileExtention::name(alternative);
    }
    return proposal;
}

// Puts the number before the extension and keeps the folder: /a/x.pdf with 2 gives /a/x-2.pdf. A
// repeated extension is written once, so x.p7m.p7m with 1 gives x-1.p7m.
QString StoreServiceSaving::alternativeName(const QString& path, int i) {
    const QString name = FileExtention::name(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts a hidden name, not an extension: .profile with 1 becomes
    // .profile-1.
    const QString ext = dot <= 0 ? QString() : name.mid(dot + 1);
    QString base = path;
    if (!ext.isEmpty()) {
        const QString suffix = QLatin1Char('.') + ext;
        // x.p7m.p7m has the base x; the name itself never shrinks to nothing.
        while (base.endsWith(suffix) && FileExtention::name(base).size() > suffix.size())
            base.chop(suffix.size());
    }
    return base + QLatin1Char('-') + QString::number(i) + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

// Takes its arguments by value, because the coroutine goes on after its caller's variables may
// have changed. Returns the path really written, which with overwrite false can be a numbered
// alternative. Throws when the input is refused or nothing could be written, and until the write
// has succeeded the record stays as it was.
QCoro::Task<QString> StoreServiceSaving::saveFile(Document document, QString path, bool overwrite) {
    QStringList candidates;
    std::optional<QByteArray> content;
    QString temporary;
    QList<QByteArray> pieces;
    try {
        if (!document)
            throw StoreException("no document to save");
        // A signed result not saved yet lives in its temporary file, whatever the content holds
        // (a failed run or a failed reload leaves the source bytes there).
        temporary = document->temporaryPath;
        // Content and pieces are copied out so that the worker does not depend on the record,
        // which may change while it writes. The copies share their buffers with the record, so no
        // bytes are duplicated here.
        content = document->content;
        pieces = document->signedPieces;
        if (temporary.isEmpty() && !content)
            throw StoreException("the document " + document->fileName.toStdString() + " has no bytes to save");
        if (path.isEmpty())
            throw StoreException("no target for " + document->fileName.toStdString());
        // Checked even when overwrite is true, so choosing the source in the save dialog fails
        // instead of replacing the unsigned original.
        if (isSource(*document, path))
            throw StoreException("the target " + path.toStdString() + " is the document's own source file");
        candidates.append(path);
        if (!overwrite) {
            for (int i = 1; i <= kAlternatives; ++i)
                candidates.append(alternativeName(path, i));
        }
    } catch (const std::exception& e) {
        log().severe(QStringLiteral("STORE.SERVICE.SAVE.FILE.ERR"), errorText(e), currentStackTrace());
        throw;
    }

    // Works only on its own arguments and never touches the document. The bytes come from the
    // signed pieces if there are any, else from the temporary file, else from the content, which
    // the check above guarantees in that last case.
    const auto write = [overwrite](QString temporaryFile, QList<QByteArray> signedPieces,
                                   std::optional<QByteArray> held, QStringList targets) {
        WriteOutcome outcome;
        // The file is read back only when the signed result is no longer in memory.
        if (!signedPieces.isEmpty()) {
            held = MultidocDocument::joinPieces(std::move(signedPieces));
        } else if (!temporaryFile.isEmpty()) {
            std::optional<QByteArray> bytes = MultidocDocument::readBytes(temporaryFile);
            if (!bytes) {
                outcome.error = QStringLiteral("cannot read the signed bytes in ") + temporaryFile;
                return outcome;
            }
            held = std::move(bytes);
        }
        // The temporary becomes the saved file where it can; else the bytes are written again.
        const std::optional<QString> linked = temporaryFile.isEmpty() ? std::nullopt
                                              : overwrite ? linkReplacing(temporaryFile, held->size(), targets.value(0))
                                                          : linkNew(temporaryFile, held->size(), targets);
        if (linked)
            outcome.path = *linked;
        else
            outcome = overwrite ? writeReplacing(targets.value(0), *held) : writeNew(targets, *held);
        // Moved only now, since both the link and the write still needed the bytes.
        outcome.bytes = std::move(*held);
        return outcome;
    };
    const WriteOutcome outcome = co_await Worker::run(write, temporary, pieces, content, candidates);
    // Drops this coroutine's shares of the old buffers; otherwise they would stay alive past the
    // releases below, until the coroutine ends.
    pieces.clear();
    content.reset();
    // Nothing written: the temporary file stays, and with it the signed bytes.
    if (outcome.path.isEmpty())
        throw StoreException(outcome.error.toStdString());

    // Kept before setFilePath changes the record, because rekeyDocumentPages needs both the old
    // and the new name.
    const QString oldName = document->fileName;
    const int index = document->index;
    document->isSignedUnsaved = false;
    document->setFilePath(outcome.path);
    document->folderPath = FileExtention::parent(outcome.path);
    document->signedName.clear();
    // The record now stands for the written file, its bytes included; what it held before is
    // freed in a worker.
    Worker::release(std::exchange(document->content, outcome.bytes));
    document->size = outcome.bytes.size();
    // The record's temporary path may have changed during the wait, for instance when
    // SignedKeeping took it. Then neither the path nor the pieces are cleared, and the file is not
    // removed.
    const bool written = document->temporaryPath == temporary;
    if (written) {
        document->temporaryPath.clear();
        Worker::release(std::exchange(document->signedPieces, {}));
    }
    FieldsService::instance().rekeyDocumentPages(index, oldName, document->fileName);
    if (written)
        co_await StoreService::instance().removeTemporaryInWorker(temporary);
    co_return outcome.path;
}

// Saves the marked documents of the list: one through a save dialog, several into one folder.
// Errors inside the try block are turned into the result, the progress status and the session's
// error code instead of reaching the caller.
QCoro::Task<StoreResult> StoreServiceSaving::localStoreDocuments(std::vector<Document> list) {
    TraceEvent trace(QStringLiteral("SRV.STORE.DOCS.STORELOCAL ") + QString::number(list.size()) + QStringLiteral("|"));
    StoreResult result;
    SignProgressStatus& progress = MultidocService::instance().signProgress;
    try {
        const DocumentsToSave marked = _inspectDocumentsToSave(list);

        QString common;
        // A common folder is looked for only in a list of several documents. Otherwise common
        // stays empty, and a single document always gets the save dialog below.
        if (list.size() > 1) {
            trace.append(QStringLiteral("|CHECK"));
            if (marked.allSameFolder && !marked.folder.isEmpty()) {
                trace.append(QStringLiteral("|SAME:") + marked.folder);
                common = marked.folder;
            } else {
                trace.append(QStringLiteral("|NOT.SAME"));
            }
        }
        const bool permission = _hasFolderPermission(common);
        if (permission)
            trace.append(QStringLiteral("|OK"));
        trace.append(QStringLiteral("|PERM:") + (permission ? QStringLiteral("true") : QStringLiteral("false")) +
                     QStringLiteral("|false"));

        if (marked.count == 1) {
            const Document doc = marked.first;
            trace.append(QStringLiteral("|PICKING..."));
            const QString folder = startFolder(*doc);
            const QString proposal = proposedName(*doc, folder);
            const QString title = LocaleService::instance().translate(QStringLiteral("modal.file.sign.file.saveas"));
            const std::optional<QString> chosen = co_await FileDialogs::instance().saveAs(title, folder, proposal);
            // A cancelled dialog leaves saved and failed at 0, so the progress status further down
            // is not touched.
            if (!chosen || chosen->isEmpty()) {
                trace.append(QStringLiteral("|CANCEL"));
            } else {
                try {
                    // The user chose this very name, so an existing file there is replaced and no
                    // numbered name is tried.
                    co_await saveFile(doc, *chosen, true);
                    trace.append(QStringLiteral("|STORED: ") + FileExtention::name(*chosen) + QStringLiteral(" | ") +
                                 doc->fileName);
                    result.saved = 1;
                } catch (const std::exception& e) {
                    trace.append(QStringLiteral("|FAILED:") + doc->fileName);
                    result.failedNames.append(doc->fileName);
                    // Tells a target that SaveTarget refused from an ordinary write error, so that
                    // the caller can report it differently.
                    result.refusedName = dynamic_cast<const SaveTargetRefused*>(&e) != nullptr;
                    log().severe(QStringLiteral("STORE.SAVE.FAIL single-doc ") + doc->fileName +
                                     QStringLiteral(" -> ") + *chosen + QStringLiteral(": ") + errorText(e),
                                 errorText(e), currentStackTrace());
                    result.failed = 1;
                }
            }
            trace.append(QStringLiteral("|DONE"));
        } else if (marked.count > 1) {
            QString target;
            // A common folder inside one picked earlier is used without asking again.
            if (permission) {
                target = common;
            } else {
                trace.append(QStringLiteral("|PICKING..."));
                const QString title =
                    LocaleService::instance().translate(QStringLiteral("modal.file.sign.download.choose.folder"));
                const QString start = startFolder(*marked.first);
                const std::optional<QString> picked = co_await FileDialogs::instance().chooseFolder(title, start);
                if (!picked || picked->isEmpty()) {
                    trace.append(QStringLiteral("|RESET1"));
                } else {
                    trace.append(QStringLiteral("|PICKED:") + *picked);
                    _rememberPickedFolder(*picked, trace);
                    target = *picked;
                }
            }
            trace.traceCall(log());
            if (target.isEmpty()) {
                trace.append(QStringLiteral("|CANCEL"));
            } else {
                for (const Document& doc : marked.documents) {
                    // A document without a file name is passed over and counts neither as saved
                    // nor as failed.
                    if (doc->fileName.isEmpty())
                        continue;
                    const QString path = QDir(target).filePath(doc->outputName());
                    // Caught per document, so one failure does not keep the others from being
                    // saved.
                    try {
                        co_await saveFile(doc, path, false);
                        trace.append(QStringLiteral("|STORED: ") + path);
                        ++result.saved;
                    } catch (const std::exception& e) {
                        trace.append(QStringLiteral("|FAILED:") + doc->fileName);
                        result.refusedName |= dynamic_cast<const SaveTargetRefused*>(&e) != nullptr;
                        ++result.failed;
                        result.failedNames.append(doc->fileName);
                        log().severe(QStringLiteral("STORE.SAVE.FAIL multi-doc ") + doc->fileName +
                                         QStringLiteral(" -> ") + path + QStringLiteral(": ") + errorText(e),
                                     errorText(e), currentStackTrace());
                    }
                }
                trace.append(QStringLiteral("|DONE"));
            }
        }

        trace.append(QStringLiteral("|SAVED:") + QString::number(result.saved) + QStringLiteral("|FAILED:") +
                     QString::number(result.failed));
        // One saved document is enough for completed: with two saved and one failed the status is
        // completed, while failed and failedNames still report the third. With nothing saved and
        // nothing failed, as after a cancel, the status stays as it was.
        if (result.saved > 0) {
            progress.percentStep(QStringLiteral("STORED.OK"));
            progress.status = SignProgressStatusType::completed;
        } else if (result.failed > 0) {
            progress.percentStep(QStringLiteral("STORD.ERR"));
            progress.status = SignProgressStatusType::error;
            Signer::instance().session.setErrorCode();
        }
    } catch (const std::exception& e) {
        progress.percentStep(QStringLiteral("STORD.ERR"));
        progress.status = SignProgressStatusType::error;
        Signer::instance().session.setErrorCode();
        trace.append(QStringLiteral("|ERROR "));
        // Errors outside the single saves land here, such as one thrown by a dialog. When no
        // failure was counted yet, one is added under a placeholder name, so the result cannot
        // pass for a cancelled save.
        if (result.failed == 0) {
            result.failedNames.append(QStringLiteral("<uncaught>"));
            result.failed = 1;
        }
        trace.exception(e, currentStackTrace());
    }
    trace.traceCall(log());
    // Stored before the callback runs, so that the callback can already read the new result.
    lastResult = result;
    if (onTopMenusReset)
        onTopMenusReset();
    co_return result;
}
