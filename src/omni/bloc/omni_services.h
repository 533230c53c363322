#pragma once

#include "core/models/multidoc_document.h"
#include "core/models/refused_file.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class DocumentsStack;
class FieldsService;
class MultidocService;
class PdfFieldHandle;
class UploadService;
class Signer;
class UserVerifier;

// The viewer of the documents as the workspace machine drives it. The user interface provides
// it; everything on the selected document's viewer is a no-op while that document has no binding.
class WorkspaceViewer {
public:
    enum class Anchor { top, topCenter };

    virtual ~WorkspaceViewer() = default;
    // A binding and viewer for every document not yet rendered; failures arrive as QLCException.
    virtual QCoro::Task<> createPdfHandles() = 0;
    // The list index the document's binding was made with; none without a binding.
    virtual std::optional<int> bindingIndex(const QString& docKey) const = 0;
    // The pages of the document its viewer has loaded; none before it has loaded one.
    virtual std::optional<int> documentPages(const QString& docKey) const = 0;
    // The selected document's viewer is attached, has its document and a view size.
    virtual bool selectedReady() const = 0;
    // The page shown by the selected document's viewer; 0 without one.
    virtual int viewerPage() const = 0;
    virtual void goToPage(int page, Anchor anchor) = 0;
    // Zoom times factor around the current centre, kept within the view's zoom limits.
    virtual void zoomBy(double factor) = 0;
    virtual void relayout() = 0;
};

// What the workspace machine uses of the core, the service client, the signature engine and the
// document services. The registries are the process-wide ones; the work that leaves memory
// (dialogs, the network, rendering, the signing run, saving) goes through the virtual calls, so
// tests replace it (tests/support/fake_omni_services.h).
class OmniServices {
public:
    virtual ~OmniServices() = default;

    DocumentsStack& documents() const;
    FieldsService& fields() const;
    MultidocService& multidoc() const;
    UploadService& upload() const;
    Signer& signer() const;

    // What the workspace's panels read, so that they need no registry of their own.
    const std::vector<std::shared_ptr<MultidocDocument>>& documentList() const;
    int documentCount() const;
    int activeDocuments() const;
    // Documents whose viewer has not drawn them yet.
    int documentsToRender() const;
    // Documents drawn by their viewer (or that failed to be), the placeholder included.
    int renderedDocuments() const;
    // The document at that list index (removed ones too), none outside the list.
    std::shared_ptr<MultidocDocument> documentAt(int index) const;
    int selectedIndex() const;
    // The document's place among the active ones, as the title pill counts them.
    int activePosition(int index) const;
    QString selectedDocKey() const;
    const std::vector<std::shared_ptr<PdfFieldHandle>>& fieldsToSign() const;
    const std::vector<std::shared_ptr<PdfFieldHandle>>& signedFields() const;
    bool isDocToSign(const QString& docKey) const;
    // Documents with a field to sign.
    int documentsToSign() const;
    // The field to sign or the existing signature with that key, as the registry holds it now.
    std::shared_ptr<PdfFieldHandle> fieldByKey(const QString& key) const;
    int signingFieldCount() const;
    int signedFieldCount() const;
    std::shared_ptr<MultidocDocument> documentByKey(const QString& key) const;
    std::shared_ptr<PdfFieldHandle> selectedSigningField() const;
    std::shared_ptr<PdfFieldHandle> selectedSignedField() const;
    // The existing signatures of the document at that envelope level.
    std::vector<std::shared_ptr<PdfFieldHandle>> signedFieldsAt(const QString& docKey, int level) const;
    int signedCountAt(const QString& docKey, int level) const;
    std::optional<QString> selectedSigningKey() const;
    std::optional<QString> selectedSignedKey() const;
    // A page of the document drawn to fit size, from the shared cache.
    QCoro::Task<QImage> pageImage(std::shared_ptr<MultidocDocument> document, int page, QSize size) const;

    // The viewer the real services use; set by the user interface at start-up.
    static void setDefaultViewer(WorkspaceViewer* viewer);
    virtual WorkspaceViewer* viewer() const;

    // Document intake and loading.
    virtual QCoro::Task<int> pickFile();
    virtual QCoro::Task<int> dropFile(std::vector<DroppedFile> files);
    virtual QCoro::Task<> analyzeDocuments();
    virtual QCoro::Task<> loading();
    virtual QCoro::Task<> deleteDocument(QString key);
    virtual QCoro::Task<> downloadDocuments(QString mode);
    virtual QCoro::Task<> gotoFinder(QString fullPath);

    // Signing.
    virtual QCoro::Task<> prepareAuthentication();
    virtual QCoro::Task<> processing();
    virtual bool runGoing() const;
    // How far the signing run is, 0 to 100.
    double signProgressPercent() const;
    virtual QCoro::Task<> extractCadesContent(std::shared_ptr<MultidocDocument> document, int level);
    // The documents of these that cannot take a PAdES signature (an encrypted PDF), with the
    // reason; read in a worker.
    QCoro::Task<std::vector<RefusedFile>> padesRefusals(std::vector<std::shared_ptr<MultidocDocument>> documents) const;
    // Signed documents not saved yet.
    virtual bool isToSave() const;
    // The last save failed to write some document (a cancelled dialog wrote none and failed none).
    virtual bool lastSaveFailed() const;
    // The last save refused the name or folder chosen for it: a link, a folder or a special file,
    // or a folder another user's link leads to.
    virtual bool lastSaveRefusedName() const;

    // Preferences.
    virtual QCoro::Task<> initMapPreferences();
    virtual QCoro::Task<int> uploadSettingsImage();
    // Sends the settings document (base64 of its JSON) to the service: whether it accepted.
    virtual QCoro::Task<bool> setSigner(QString settingsB64);

    // False when the page could not be opened.
    virtual QCoro::Task<bool> openSupportPage();

    // The tours of the workspace and of the settings, each stored as seen once it has played.
    enum class Tutorial { omniEmpty, omniDoc, setting };
    virtual void markTutorialSeen(Tutorial tutorial);
    // Stores the signer's settings: the tour bubble's switch of which tours play.
    virtual QCoro::Task<> storeSignerSetting();

    // The operating system's user verification, which guards Confirm of the OAuth2 dialog.
    virtual UserVerifier& userVerifier() const;
};
