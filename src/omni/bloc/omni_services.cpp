/*
 * Gives the workspace machine and its panels one object to call, and forwards those calls to
 * process-wide singletons. The object holds no state here, so separate instances see the same
 * documents, fields and signing progress. Queries read the registries at the moment of the call;
 * longer work comes back as a task the caller awaits or detaches. In signing, the PAdES refusals
 * are asked for first, then the authentication is prepared, then the run is started, and the save
 * queries are read once the run reports completion.
 */
#include "omni/bloc/omni_services.h"

#include "core/models/signer.h"
#include "core/store_service.h"
#include "core/worker.h"
#include "documents/documents_stack.h"
#include "documents/fields_service.h"
#include "documents/finder_service.h"
#include "documents/intake_check.h"
#include "documents/multidoc_service.h"
#include "documents/page_images.h"
#include "documents/store_service_saving.h"
#include "documents/upload_service.h"
#include "platform/user_verifier.h"
#include "qlc/qlc_client2.h"
#include "qlc/qlc_repository.h"
#include "signatures/analysis/signature_service.h"

namespace {
// Shared by every instance and not owned here; it stays null until setDefaultViewer is called.
WorkspaceViewer* g_viewer = nullptr;
}

DocumentsStack& OmniServices::documents() const { return DocumentsStack::instance(); }
FieldsService& OmniServices::fields() const { return FieldsService::instance(); }
MultidocService& OmniServices::multidoc() const { return MultidocService::instance(); }
UploadService& OmniServices::upload() const { return UploadService::instance(); }
Signer& OmniServices::signer() const { return Signer::instance(); }

// Hands on a reference to a list, not a copy. A caller that suspends inside a loop over it should
// copy the vector first, as _onSigningClose does, because a change during the wait could
// invalidate its iterators.
const std::vector<std::shared_ptr<MultidocDocument>>& OmniServices::documentList() const {
    return documents().getDocuments();
}
int OmniServices::documentCount() const { return documents().numDoc(); }
int OmniServices::activeDocuments() const { return documents().numActiveDoc(); }
int OmniServices::documentsToRender() const { return documents().numToRenderDoc(); }
int OmniServices::renderedDocuments() const { return documents().numRenderedDoc(); }
std::shared_ptr<MultidocDocument> OmniServices::documentAt(int index) const { return documents().get(index); }
int OmniServices::selectedIndex() const { return multidoc().getDocSelected(); }
int OmniServices::activePosition(int index) const { return documents().activePosition(index); }
QString OmniServices::selectedDocKey() const { return multidoc().getDocSelectedKey(); }
const std::vector<std::shared_ptr<PdfFieldHandle>>& OmniServices::fieldsToSign() const {
    return fields().fieldsToSign();
}
const std::vector<std::shared_ptr<PdfFieldHandle>>& OmniServices::signedFields() const {
    return fields().signedHandles();
}
bool OmniServices::isDocToSign(const QString& docKey) const { return fields().isDocToSign(docKey); }
int OmniServices::documentsToSign() const { return fields().numDocSigning(); }
std::shared_ptr<PdfFieldHandle> OmniServices::fieldByKey(const QString& key) const {
    return fields().getHandleByKey(key);
}
int OmniServices::signingFieldCount() const { return fields().numSigningFields(); }
int OmniServices::signedFieldCount() const { return fields().numSignedFields(); }
// _onAuthentication drops a null document before it builds its PAdES list, so a key without a
// document adds nothing there.
std::shared_ptr<MultidocDocument> OmniServices::documentByKey(const QString& key) const {
    return documents().getByKey(key);
}
std::shared_ptr<PdfFieldHandle> OmniServices::selectedSigningField() const {
    return fields().getFieldSigningSelected();
}
std::shared_ptr<PdfFieldHandle> OmniServices::selectedSignedField() const { return fields().getFieldSignedSelected(); }
std::vector<std::shared_ptr<PdfFieldHandle>> OmniServices::signedFieldsAt(const QString& docKey, int level) const {
    return fields().getSignedByDoc(docKey, level);
}
int OmniServices::signedCountAt(const QString& docKey, int level) const {
    return fields().numSignedDocLevel(docKey, level);
}
std::optional<QString> OmniServices::selectedSigningKey() const { return fields().selectedSigningKey; }
std::optional<QString> OmniServices::selectedSignedKey() const { return fields().selectedSignedKey; }
QCoro::Task<QImage> OmniServices::pageImage(std::shared_ptr<MultidocDocument> document, int page, QSize size) const {
    return PageImages::instance().pageImage(std::move(document), page, size);
}

// Only the address is kept, so the viewer must outlive its use through viewer(), or be replaced by
// another call first.
void OmniServices::setDefaultViewer(WorkspaceViewer* viewer) { g_viewer = viewer; }
WorkspaceViewer* OmniServices::viewer() const { return g_viewer; }

QCoro::Task<int> OmniServices::pickFile() { return UploadService::instance().pickFile(); }
QCoro::Task<int> OmniServices::dropFile(std::vector<DroppedFile> files) {
    return UploadService::instance().dropFile(std::move(files));
}
QCoro::Task<> OmniServices::analyzeDocuments() { return MultidocService::instance().analyzeDocuments(); }
QCoro::Task<> OmniServices::loading() { return MultidocService::instance().loading(); }
QCoro::Task<> OmniServices::deleteDocument(QString key) {
    return MultidocService::instance().deleteDocument(std::move(key));
}
// The task carries no result. saveAndClose sets signProgress.status to processing before this call
// and reads the outcome from the same status afterwards.
QCoro::Task<> OmniServices::downloadDocuments(QString mode) {
    return MultidocService::instance().downloadDocuments(std::move(mode));
}
// Awaited here rather than returned: the temporary FinderService lives until the full expression
// ends, so it outlasts the task. Returning the task directly would destroy the service while the
// task could still be suspended.
QCoro::Task<> OmniServices::gotoFinder(QString fullPath) { co_await FinderService().gotoFinder(std::move(fullPath)); }

QCoro::Task<> OmniServices::prepareAuthentication() { return SignatureService::instance().prepareAuthentication(); }
QCoro::Task<> OmniServices::processing() { return MultidocService::instance().processing(); }
// _onProcess asks this before it detaches processing(), so a second Confirm during a run is
// refused.
bool OmniServices::runGoing() const { return MultidocService::instance().running; }
double OmniServices::signProgressPercent() const { return multidoc().signProgress.percent; }
QCoro::Task<> OmniServices::extractCadesContent(std::shared_ptr<MultidocDocument> document, int level) {
    return SignatureService::instance().extractCadesContent(std::move(document), level);
}
// The list is taken by value so that it stays in the coroutine frame across each wait. Refusals
// keep the input order, and an empty result means nothing was refused. Duplicates are not
// filtered: the same encrypted PDF passed twice would be listed twice, which is why
// _onAuthentication removes repeats beforehand.
QCoro::Task<std::vector<RefusedFile>> OmniServices::padesRefusals(
    std::vector<std::shared_ptr<MultidocDocument>> documents) const {
    std::vector<RefusedFile> refused;
    for (const auto& doc : documents) {
        // Only the parsed trailer tells: a name may be written with # escapes.
        if (!doc || !doc->isPdf || !doc->content)
            continue;
        // One check finishes before the next starts. Given a file that is not a PDF, a plain PDF
        // and an encrypted PDF, the first is skipped, the second passes and only the third is
        // added.
        if (co_await Worker::run(&IntakeCheck::encryptedPdf, *doc->content))
            refused.push_back({doc->fileName, QString::fromLatin1(RefusedFile::kPadesEncrypted)});
    }
    co_return refused;
}

bool OmniServices::isToSave() const { return StoreServiceSaving::instance().isToSave(); }

// Describes the latest save only, so it is read after one. With documents still to save, a count
// of 1 makes _onProcessing report the store error if no other error is set, while 0 leaves the
// error alone.
bool OmniServices::lastSaveFailed() const { return StoreServiceSaving::instance().lastResult.failed > 0; }

bool OmniServices::lastSaveRefusedName() const { return StoreServiceSaving::instance().lastResult.refusedName; }

QCoro::Task<> OmniServices::initMapPreferences() { return Signer::instance().initMapPreferences(); }
QCoro::Task<int> OmniServices::uploadSettingsImage() { return UploadService::instance().uploadSettingsImage(); }
// The credentials are read from the signer at the time of the call. Only the success flag is
// passed on; an exception from the client reaches the caller instead of becoming false.
QCoro::Task<bool> OmniServices::setSigner(QString settingsB64) {
    const QLCSetSignerResponse answer = co_await QlcClient2::instance().setSigner(Signer::instance().auth, settingsB64);
    co_return answer.success;
}

// The await also keeps the temporary repository alive until the page request has finished.
QCoro::Task<bool> OmniServices::openSupportPage() { co_return co_await QlcRepository().openSupportPage(); }

void OmniServices::markTutorialSeen(Tutorial tutorial) {
    // The last branch takes every value other than the first two, so a tutorial added to the enum
    // would be stored under the settings key until it gets its own case.
    const char* key = tutorial == Tutorial::omniEmpty ? StoreService::kTutorialOmniEmpty
                      : tutorial == Tutorial::omniDoc ? StoreService::kTutorialOmniDoc
                                                      : StoreService::kTutorialSetting;
    StoreService::instance().markTutorialSeen(QString::fromLatin1(key));
}
QCoro::Task<> OmniServices::storeSignerSetting() { return StoreService::instance().storeSignerSetting(); }

UserVerifier& OmniServices::userVerifier() const { return UserVerifier::platform(); }
