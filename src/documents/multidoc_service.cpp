/*
 * Takes the open documents through loading, analysis, selection, removal and saving on request.
 * Loading selects one waiting document after another and polls until the viewer has rendered each
 * or it is given up. Analysis fills DocumentsSignatures, from which setSignedFields rebuilds the
 * boxes in FieldsService. Documents, fields and analysis results live in three shared singletons
 * that discard clears together. While running is set, deletion and reset are refused and a logout
 * waits.
 */
#include "documents/multidoc_service.h"
#include "documents/store_service_saving.h"

#include "core/clock.h"
#include "core/logger.h"
#include "core/models/document_signature.h"
#include "core/models/signer.h"
#include "core/store_service.h"
#include "core/trace_event.h"
#include "documents/upload_service.h"
#include "signatures/analysis/documents_signatures.h"

#include <new>

const Logger& MultidocService::logger() {
    static const Logger log(QStringLiteral("MultidocService"));
    return log;
}

// signProgress is declared before uploadingStatus and so is already built when passed to it; keep
// that member order. The selection state is fetched through a callback at each use.
MultidocService::MultidocService()
    : signing(SigningBackend::services()),
      analysis(AnalysisBackend::services()),
      uploadingStatus(signProgress),
      selectingStatus([] { return UploadService::instance().selectingStatus; }) {}

StoreService& MultidocService::storeService() { return StoreService::instance(); }

MultidocService& MultidocService::instance() {
    static MultidocService service;
    return service;
}

// Made again where it stands: its loading progress refers to its own signing progress, so it
// cannot be assigned.
void MultidocService::resetInstance() {
    MultidocService& service = instance();
    service.~MultidocService();
    new (&service) MultidocService();
}

// ---- loading

int MultidocService::waitingCount() const {
    int n = 0;
    for (const auto& doc : documentsStack().getDocuments()) {
        // Index 0 is the placeholder and never counts. A failed document counts as settled,
        // otherwise loading would wait for it without end.
        if (doc->index >= 1 && !doc->isRemoved && !doc->isRendered && !doc->isRenderFailed)
            ++n;
    }
    return n;
}

void MultidocService::renderFailed(const QString& key, const QString& reason) {
    const Document doc = documentsStack().getByKey(key);
    // A failure reported after the document has rendered is ignored, as is an unknown key.
    if (!doc || doc->isRendered)
        return;
    doc->isRenderFailed = true;
    logger().warning(QStringLiteral("SRV.MULTIDOC.RENDER.FAILED: ") + doc->fileName + QStringLiteral("|") + reason);
}

QCoro::Task<> MultidocService::loading() {
    DocumentsStack& stack = documentsStack();
    uploadingStatus.init(stack.numDoc());
    setDocSelected(0);

    // A document with nothing to show never renders: no viewer would ever report it.
    for (const auto& doc : stack.getDocuments()) {
        if (doc->index < 1 || doc->isRemoved || doc->isRendered || doc->isRenderFailed)
            continue;
        // The bytes made for viewing win; the document's own content is the fallback.
        const auto& shown = doc->contentToView ? doc->contentToView : doc->content;
        if (!shown || shown->isEmpty())
            renderFailed(doc->key, QStringLiteral("no bytes to show"));
    }

    // Starts below any real count, so the first round is not skipped. Still -1 after the loop, it
    // tells that no round was completed.
    int previousRendered = -1;
    QString waitingKey;
    qint64 waitingSince = 0;
    while (waitingCount() >= 1) {
        co_await Scheduler::instance().delay(kLoadingPollMs);
        const int rendered = stack.numRenderedDoc();
        if (rendered < previousRendered)
            continue;
        // The bar cycles rather than measures: at 0.75 with a step of 0.25 it goes to 1, and the
        // next round puts it back to 0.
        if (uploadingStatus.percent >= 1)
            uploadingStatus.percent = 0;
        else
            uploadingStatus.percent += uploadingStatus.step;
        if (stack.numToRenderDoc() == 0)
            uploadingStatus.status = UploadingStatusType::completed;

        // The document shown longest without rendering is given up, so the pass moves on.
        const Document current = stack.get(stack.selectedIndex);
        // Time counts only against the document this loop chose itself. If another one has been
        // selected meanwhile, the keys differ and nothing is given up in this round.
        if (current && current->key == waitingKey && !current->isRendered && !current->isRenderFailed &&
            Clock::instance().nowMs() - waitingSince >= kRenderLimitMs)
            renderFailed(current->key, QStringLiteral("no answer from the viewer"));

        // Stays 0, the placeholder, when no document is waiting any more.
        int next = 0;
        for (int i = 1; i < stack.numDoc(); ++i) {
            const Document doc = stack.get(i);
            if (doc && !doc->isRendered && !doc->isRemoved && !doc->isRenderFailed) {
                next = i;
                break;
            }
        }
        const Document chosen = setDocSelected(next);
        // Choosing the same document again keeps its start time; restarting the clock each round
        // would mean the limit is never reached.
        if (chosen && chosen->key != waitingKey) {
            waitingKey = chosen->key;
            waitingSince = Clock::instance().nowMs();
        }
        previousRendered = rendered;
    }
    // The check inside the loop comes before a document is given up, so the last one to fail can
    // leave the status at waiting.
    if (stack.numToRenderDoc() <= 0 && uploadingStatus.status == UploadingStatusType::waiting && previousRendered >= 0)
        uploadingStatus.status = UploadingStatusType::completed;

    // Final selection.
    const auto firstActive = [&stack](const std::function<bool(const MultidocDocument&)>& match) {
        for (int i = 1; i < stack.numDoc(); ++i) {
            const Document doc = stack.get(i);
            if (doc && !doc->isRemoved && match(*doc))
                return i;
        }
        return -1;
    };
    int selection = -1;
    // A signed document takes precedence over newly added ones. If it has been removed, the choice
    // falls to the first active document, not to the last added.
    if (!stack.firstSignedKey.isEmpty()) {
        const QString key = stack.firstSignedKey;
        selection = firstActive([&key](const MultidocDocument& d) { return d.key == key; });
    } else if (stack.lastAddedCount > 0) {
        // A count left from before a reset can reach below the first user document.
        const Document added = stack.get(stack.numDoc() - stack.lastAddedCount);
        // With six entries and two added last, this is entry 4, the first of the new pair.
        if (added && added->index >= 1 && !added->isRemoved)
            selection = added->index;
    }
    if (selection < 0)
        selection = firstActive([](const MultidocDocument&) { return true; });
    if (selection >= 0)
        setDocSelected(selection);
    resetMenus();
}

// Both hooks are optional; an unset one is skipped.
void MultidocService::resetMenus() {
    if (onOmniMenusReset)
        onOmniMenusReset();
    if (StoreServiceSaving::instance().onTopMenusReset)
        StoreServiceSaving::instance().onTopMenusReset();
}

QCoro::Task<> MultidocService::analyzeDocuments() {
    DocumentsStack& stack = documentsStack();
    // The count is read again after each await, so documents added in the meantime are analysed in
    // the same pass.
    for (int i = 1; i < stack.numDoc(); ++i) {
        const Document doc = stack.get(i);
        if (!doc || doc->isRemoved || doc->isAnalyzed)
            continue;
        // Moves only the stack's selection; the flags in selected keep their values.
        stack.selectByKey(doc->key);
        try {
            if (analysis.analyze)
                co_await analysis.analyze(doc);
        } catch (const std::exception& e) {
            // The analysis reports nothing to the user; the document counts as analysed.
            logger().severe(QStringLiteral("SRV.MULTIDOC.ANALYZE: ") + doc->fileName, errorText(e),
                            currentStackTrace());
        }
        // Set after an exception too, so later calls do not try the document again.
        doc->isAnalyzed = true;
    }
    co_await setSignedFields();
}

QCoro::Task<> MultidocService::setSignedFields() {
    FieldsService& fields = fieldsService();
    DocumentsStack& stack = documentsStack();
    // Old boxes go first, because addSignatureBox adds nothing for a key that is already present.
    fields.resetPdfSignedHandles();
    // A copy: the boxes are built from the results as they are now.
    const std::vector<DocumentSignatures> entries = DocumentsSignatures::instance().documentSignatures;
    for (const DocumentSignatures& entry : entries) {
        const Document doc = stack.getByKey(entry.documentKey);
        if (!doc)
            continue;
        // Both ends are included: p7mLevels of 2 gives boxes for levels 0, 1 and 2. Each call also
        // changes the selected document.
        for (int j = 0; j <= doc->p7mLevels; ++j)
            fields.addCaDESCommandHandle(doc->key, doc->p7mLevels, doc->getFileNameLevel(j));
        // Without a viewer binding the document keeps its level boxes but gets no signature boxes,
        // since those are keyed by the bound page.
        const std::optional<int> binding = viewers_ ? viewers_->bindingIndex(doc->key) : std::nullopt;
        if (!binding)
            continue;
        const Document bound = stack.get(*binding);
        const QString name = bound ? bound->fileName : QString();
        for (const auto& signature : entry.signatures)
            fields.addSignatureBox(*doc, *binding, name, signature);
        viewers_->invalidate(doc->key);
    }
    // Nothing above is awaited; this statement is what makes the function a coroutine.
    co_return;
}

// ---- selection

MultidocService::Document MultidocService::setDocSelected(int index) {
    const Document doc = documentsStack().selectByIndex(index);
    // Cleared before the null check, so an unknown index leaves no flags from the previous
    // document.
    selected = SelectedKinds();
    if (!doc)
        return nullptr;
    selected.isPdf = doc->isPdf;
    selected.isXml = doc->isXml;
    // PAdES fields set no flag.
    for (const auto& field : fieldsService().getPdfFieldByDoc(doc->key)) {
        if (field->type == MySignType::cades)
            selected.hasCades = true;
        else if (field->type == MySignType::xades)
            selected.hasXades = true;
        else if (field->type == MySignType::timestamp)
            selected.hasTimestamp = true;
    }
    return doc;
}

int MultidocService::docToSelect(int selectedIndex, int deletedIndex) const {
    return documentsStack().docToSelect(selectedIndex, deletedIndex);
}

bool MultidocService::refusedDuringRun(const char* what) const {
    if (!running)
        return false;
    logger().warning(QStringLiteral("SRV.MULTIDOC.") + QLatin1String(what) +
                     QStringLiteral(": refused while a signing run is in progress"));
    return true;
}

QCoro::Task<> MultidocService::deleteDocument(QString key) {
    // The run holds the document and its fields.
    if (refusedDuringRun("DELETE"))
        co_return;
    DocumentsStack& stack = documentsStack();
    const int index = stack.getIndexByKey(key);
    int next = 0;
    // The placeholder or an unknown key removes nothing, and the selection then goes to index 0.
    if (index >= 1) {
        fieldsService().removeFieldsByDoc(key);
        DocumentsSignatures::instance().removeDocumentSignatures(key);
        stack.removeDocument(key);
        // Asked after the removal, with the index the document had before it.
        next = docToSelect(stack.selectedIndex, index);
    }
    if (stack.isEmpty())
        discard();
    else
        setDocSelected(next);
}

bool MultidocService::reset() {
    if (refusedDuringRun("RESET"))
        return false;
    discard();
    return true;
}

// Does not look at running itself: callers must first make sure that no run is using the
// documents.
void MultidocService::discard() {
    DocumentsSignatures::instance().reset();
    fieldsService().reset();
    documentsStack().reset();
}

QCoro::Task<> MultidocService::discardForLogout() {
    if (running) {
        logger().warning(QStringLiteral("SRV.MULTIDOC.LOGOUT: the signing run stops after its current call"));
        stopRequested = true;
        // The run still holds documents and fields, so they are dropped only once it has cleared
        // running. With no run going, the discard happens without suspending.
        while (running)
            co_await Scheduler::instance().delay(kStopPollMs);
    }
    discard();
}

QString MultidocService::getDocName() const {
    const Document doc = documentsStack().get(documentsStack().selectedIndex);
    return doc ? doc->getFileNameCompact(70) : QString();
}

QString MultidocService::getDocSelectedKey() const { return documentsStack().selectedKey; }

int MultidocService::getDocSelected() const { return documentsStack().selectedIndex; }

// ---- saving on request

QCoro::Task<> MultidocService::downloadDocuments(QString mode) {
    const bool all = mode == QStringLiteral("all");
    const bool signedOnly = mode == QStringLiteral("signed");
    TraceEvent trace(QStringLiteral("SRV.MULTIDOC.DOWNLOAD: ") + (all || signedOnly ? mode : QStringLiteral("single")));
    // A copy of the list, so the documents being saved stay alive and in place across the await
    // even if the stack changes.
    const auto list = documentsStack().getDocuments();
    int count = 0;
    for (const auto& doc : list) {
        // Marks from an earlier request are cleared on every entry, also on those skipped below.
        doc->toSave = false;
        if (doc->index < 1 || doc->isRemoved)
            continue;
        // Any other mode is compared with the document key, so an unknown key marks nothing and no
        // save starts.
        doc->toSave = all || (signedOnly && doc->isSignedUnsaved) || doc->key == mode;
        if (doc->toSave)
            ++count;
    }
    trace.append(QStringLiteral("|DOCS:") + QString::number(count));
    if (count > 0) {
        const StoreResult result = co_await StoreServiceSaving::instance().localStoreDocuments(list);
        trace.append(QStringLiteral("|DESKTOP.SAVED:") + QString::number(result.saved) + QStringLiteral("|FAILED:") +
                     QString::number(result.failed));
        // One saved file is enough: with one saved and two failed, completing is still hidden.
        if (result.saved > 0)
            Signer::instance().session.completing = CompletingState::hidden;
    }
    // Also traced when nothing was marked, then with a count of 0.
    trace.traceCall(logger());
}
