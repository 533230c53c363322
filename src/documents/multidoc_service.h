#pragma once

#include "documents/document_viewers.h"
#include "documents/documents_stack.h"
#include "documents/fields_service.h"
#include "documents/multidoc_backend.h"
#include "documents/selectiong_status.h"
#include "documents/sign_progress_status.h"
#include "documents/submission_params.h"
#include "documents/uploading_status.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Logger;
class StoreService;
class TraceEvent;

// What the selected document is and which fields to sign it has, as of its last selection: the
// workspace command bars enable and check their field commands by it.
struct SelectedKinds {
    bool isPdf = false;
    bool isXml = false;
    bool hasCades = false;
    bool hasXades = false;
    bool hasTimestamp = false;
};

// The service that carries the open documents from intake to signing and saving.
class MultidocService {
public:
    using Document = std::shared_ptr<MultidocDocument>;

    static MultidocService& instance();
    // Tests: a new service in place, with no viewers and no run. The object stays where it is, so
    // a call still running keeps a live service.
    static void resetInstance();

    // A document that waits this long for its viewer while selected is marked failed, so loading
    // always ends.
    static constexpr qint64 kRenderLimitMs = 30'000;
    static constexpr qint64 kLoadingPollMs = 400;

    // ---- loading and selection

    // Shows the waiting documents one at a time until each has rendered (or failed to), then
    // makes the final selection.
    QCoro::Task<> loading();
    // Analyses every active document not analysed yet, then setSignedFields.
    QCoro::Task<> analyzeDocuments();
    // Rebuilds the boxes of existing signatures and envelope levels from the analysis results.
    QCoro::Task<> setSignedFields();
    // Selects by index and sets the five selection flags; none (all flags false) for an unknown index.
    Document setDocSelected(int index);
    int docToSelect(int selectedIndex, int deletedIndex) const;
    // Refused while a run is going (logged at WARNING), as are reset and undoSigned: the run holds
    // the documents and their fields.
    QCoro::Task<> deleteDocument(QString key);
    // Forgets all documents, fields and analysis results; false when refused.
    bool reset();
    // The forced logout: a run lets its current service call end and starts nothing after it,
    // then everything is forgotten as by reset.
    QCoro::Task<> discardForLogout();
    // Compact name of the selected document, at most 70 characters; "" when none has the index.
    QString getDocName() const;
    QString getDocSelectedKey() const;
    int getDocSelected() const;
    // The viewer could not show the document (no bytes, a PDF the engine refuses): it stops
    // waiting for it. Cleared when the document is signed or undone and shown anew.
    void renderFailed(const QString& key, const QString& reason);

    // ---- the signing run

    // Opens the session, signs every field (timestamps, PAdES, XAdES, CAdES), closes the
    // session, reloads and saves. Never throws; the outcome is signProgress.status and the
    // signer's session (ok, errorCode). One run at a time.
    QCoro::Task<> processing();
    // Every document with a temporary file takes its bytes back from it; status signed, or error
    // ("C.STORE") when one could not be read. Those that failed are returned.
    QCoro::Task<std::vector<Document>> reloadSigned();
    // Every signed but unsaved document goes back to its source file.
    QCoro::Task<> undoSigned();

    // The per-format steps, in the order the run calls them. Each fails with
    // AuthenticationException or QLCException.
    QCoro::Task<> processingTimestamp();
    QCoro::Task<> processingPAdES();
    QCoro::Task<> processingXAdES();
    QCoro::Task<> processingCAdES();

    // Marks documents and saves them. mode: "all", "signed" (the signed-unsaved ones) or the key
    // of one document; the placeholder and removed documents are never marked.
    QCoro::Task<> downloadDocuments(QString mode);

    // ---- seams

    void setViewers(DocumentViewers* viewers) { viewers_ = viewers; }
    DocumentViewers* viewers() const { return viewers_; }
    SigningBackend signing;
    AnalysisBackend analysis;
    // Rebuilds the workspace menus after loading; set by the user interface.
    std::function<void()> onOmniMenusReset;

    // ---- state

    SubmissionParams submissionParams;
    // Set by setDocSelected.
    SelectedKinds selected;
    SignProgressStatus signProgress;
    int currentPage = 1;
    UploadingStatus uploadingStatus;
    // The file-selection state of the intake service.
    SelectiongStatus selectingStatus;
    // The swipe between documents.
    double swipeDx = 0;
    double swipeDy = 0;
    bool swipeFired = false;
    std::optional<qint64> swipeStartMs;
    // While a field control is tapped, moved or resized the swipe ignores the pointer; cleared by
    // the end of a move, by the viewer binding and by each document selection.
    bool fieldManipulating = false;
    // True while a signing run is in progress.
    bool running = false;
    // Set by discardForLogout: the run ends before its next service call.
    bool stopRequested = false;
    static constexpr qint64 kStopPollMs = 50;

    static const Logger& logger();
    // Looked up at each use: tests replace the store service.
    static StoreService& storeService();
    static DocumentsStack& documentsStack() { return DocumentsStack::instance(); }
    static FieldsService& fieldsService() { return FieldsService::instance(); }

private:
    MultidocService();

    using SignDocument = QCoro::Task<> (MultidocService::*)(Document, FieldsService::Handles, TraceEvent*);

    bool refusedDuringRun(const char* what) const;
    void discard();
    // The user documents that still wait for their viewer.
    int waitingCount() const;
    void resetMenus();
    // The frame of every step: each document of the list in order, its trace line, and the
    // failure turned into the step's code.
    QCoro::Task<> forEachDocument(std::vector<Document> documents, QString failureCode, bool recordFirst,
                                  SignDocument sign);
    // "TIMESTAMP", "PADES", "XADES" or "CADES": the step a failure is traced under.
    static QString stepName(SignDocument sign);
    QCoro::Task<> timestampDocument(Document doc, FieldsService::Handles fields, TraceEvent* trace);
    QCoro::Task<> padesDocument(Document doc, FieldsService::Handles fields, TraceEvent* trace);
    QCoro::Task<> xadesDocument(Document doc, FieldsService::Handles fields, TraceEvent* trace);
    QCoro::Task<> cadesDocument(Document doc, FieldsService::Handles fields, TraceEvent* trace);
    QCoro::Task<> eachField(Document doc, FieldsService::Handles fields, MySignType type, TraceEvent* trace);
    // The common end of a signature: temporary file, flags and output name.
    QCoro::Task<> storeSigned(Document doc, QList<QByteArray> pieces, QString tag, bool envelope, TraceEvent* trace);
    static void raiseCounters(bool timestamp);
    // Throws once discardForLogout asked the run to end.
    void stopIfRequested() const;

    DocumentViewers* viewers_ = nullptr;
};
