#pragma once

#include "core/models/field_settings.h"
#include "core/models/pdf_field_handle.h"
#include "core/models/pdf_page_handle.h"
#include "documents/fields_viewer.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct DocumentSignature;
class MultidocDocument;

// Every signature field of every open document: the fields to sign in signing order, the boxes
// of existing signatures and envelope levels, and the pages the viewer has built.
class FieldsService {
public:
    using Handle = std::shared_ptr<PdfFieldHandle>;
    using Handles = std::vector<Handle>;

    static FieldsService& instance();
    // Tests: no handles, selection or viewer, in place.
    static void resetInstance();

    // The viewer of the selected document; not owned. nullptr detaches it.
    void setViewer(FieldsViewer* viewer) { viewer_ = viewer; }
    FieldsViewer* viewer() const { return viewer_; }
    int currentPage() const;

    // Adding, on the selected document of the list. None when no document is selected.
    Handle addSignPadesHandle();
    // The next three toggle: a second call removes the document's fields of that type and gives none.
    Handle addSignCadesHandle();
    Handle addSignXadesHandle();
    Handle addSignTimestampHandle();
    // Makes that document the selection, then adds its next level box. None for an unknown key.
    Handle addCaDESCommandHandle(const QString& docKey, int levels, const QString& levelFileName);
    // The box of an existing signature on the page named by bindingIndex and name; none when a
    // box with that key is present already.
    Handle addSignatureBox(const MultidocDocument& document, int bindingIndex, const QString& name,
                           std::shared_ptr<const DocumentSignature> signature);
    // The first handle stored for a key stays.
    void addPdfPageHandle(std::shared_ptr<PdfPageHandle> page);

    // Looking up.
    std::shared_ptr<PdfPageHandle> getPdfPageHandle(const QString& pageKey) const;
    Handles getFielsByPageHandle(const QString& pageKey) const;
    Handles getPdfFieldByDoc(const QString& docKey) const;
    // Existing-signature boxes of the document (no level boxes); level -1 for all of them.
    Handles getSignedByDoc(const QString& docKey, int level) const;
    int numSignedDocLevel(const QString& docKey, int level) const;
    int getNumComandFieldByDoc(const QString& docKey) const;
    bool isDocSigningByType(MySignType type, const QString& docKey) const;
    bool isDocToSign(const QString& docKey) const;
    bool isDocSigned(const QString& docKey) const;
    // Position of the document's first CAdES field to sign, or -1.
    int firstTypeByType(const QString& docKey) const;
    // The last box with that key, else the first field to sign with it.
    Handle getHandleByKey(const QString& key) const;
    // The i-th (from 0) box when state is signed, else the i-th field to sign.
    Handle getHandle(MySignState state, int i) const;
    Handle getFieldSigningSelected() const;
    Handle getFieldSignedSelected() const;
    bool isFieldSelected(MySignState state, const QString& key) const;
    bool isFieldLastAdded(const QString& key) const;
    int numSigningFields() const;
    int numSigningFieldsPades() const { return countFields(MySignType::pades); }
    int numSigningFieldsCades() const { return countFields(MySignType::cades); }
    int numSigningFieldsTimestamp() const { return countFields(MySignType::timestamp); }
    int numSigningTimestampPades() const { return countTsp(MySignType::pades); }
    int numSigningTimestampCades() const { return countTsp(MySignType::cades); }
    int numSignedFields() const;
    int numDocSigning() const;
    bool isSigningCadesP7mFile() const;
    const Handles& fieldsToSign() const { return _pdfFieldHandles; }
    const Handles& signedHandles() const { return _pdfSignedHandles; }

    // Selecting.
    void selectField(const PdfFieldHandle& handle);
    void selectLastAdded(const PdfFieldHandle& handle);
    void unselectField();

    // Removing; each renumbers the list it changed.
    void removeFieldByKey(const QString& key);
    void removeFieldByType(MySignType type, const QString& docKey);
    void removeToSignFields();
    void removeFieldsByDoc(const QString& docKey);
    void resetPdfSignedHandles();
    // Both lists and the pages; the selection keys and the mixed flags stay.
    void reset();

    void rebuildTspSettings();
    // After a save gave the document a new file name: its pages and fields follow.
    void rekeyDocumentPages(int docIndex, const QString& oldName, const QString& newName);
    void traceSignedField() const;

    // Size of a new PAdES field from the height/width ratio of its appearance picture.
    static std::pair<double, double> padesFieldSize(double ratio);
    // Where a new w x h field goes on the page: its (left, top) in page units, away from the
    // rectangles already taken when a free point is found within ten tries.
    static QPointF placement(const ViewerPageGeometry& page, double w, double h, const std::vector<QRectF>& taken);

    std::optional<QString> selectedSigningKey;
    std::optional<QString> selectedSignedKey;
    std::optional<QString> lastAddedKey;
    bool padesTspMixed = false;
    bool cadesTspMixed = false;

private:
    FieldsService() = default;

    Handle toggle(MySignType type);
    // PAdES and XAdES fields go before the document's first CAdES field.
    void insertBeforeCades(const Handle& handle);
    void place(const Handle& handle, const QString& pageKey, int page);
    int countFields(MySignType type) const;
    int countTsp(MySignType type) const;
    static void renumber(Handles& list);

    FieldsViewer* viewer_ = nullptr;
    Handles _pdfFieldHandles;
    Handles _pdfSignedHandles;
    std::vector<std::pair<QString, std::shared_ptr<PdfPageHandle>>> _pdfPageHandles;
};
