#pragma once

#include "core/models/field_settings.h"
#include "core/models/pdf_field_pos.h"
#include "core/models/pdf_page_handle.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct DocumentSignature;
class PdfFieldHandle;

// A field's rectangle in view units (page units times the zoom), for drawing.
struct PdfFieldToView {
    double _top = 0;
    double _left = 0;
    double _width = 0;
    double _height = 0;

    // A field to sign keeps its rectangle whatever the rotation (it is stored as displayed); an
    // existing signature's rectangle is on the unrotated page and is turned with it.
    static PdfFieldToView from(const PdfFieldHandle& handle, double zoom);

    bool operator==(const PdfFieldToView&) const = default;
};

// One signature field: a request to sign, the box of an existing signature, or a level box of a
// nested envelope. Shared: the registry, the controls and a running signing step may all hold it.
class PdfFieldHandle {
public:
    // Document key, "|", page key, "|", id. File names cannot hold "|", so splitting is safe.
    static QString buildKey(const QString& docKey, const QString& pageKey, const QString& id);
    // The text before the first "|" (the whole key when there is none).
    static QString docKeyOf(const QString& fieldKey);

    // A new field to sign; `p7m` is stored as `cades` with the nested CAdES type.
    static std::shared_ptr<PdfFieldHandle> generic(const QString& docKey, int iField, const QString& pageKey,
                                                   MySignType type);
    // An existing-signature box or a level box; the caller sets position, signature and levels.
    static std::shared_ptr<PdfFieldHandle> signed_(const QString& docKey, int iField, const QString& pageKey,
                                                   const QString& id, MySignType type, MySignState state);

    QString getDocKey() const { return docKeyOf(key); }
    PdfFieldToView getFieldToView() const { return PdfFieldToView::from(*this, zoomFactor.value_or(1.0)); }
    bool isSelected() const;
    bool isLastAdded() const;
    // The field registry, which lives above the records, keeps the selection and the field added
    // last; it tells the handles how to ask it when it is made.
    struct Selection {
        std::function<bool(MySignState state, const QString& key)> isSelected;
        std::function<bool(const QString& key)> isLastAdded;
    };
    static void setSelection(Selection selection);
    // The options of another appearance.
    void changePreference(const QString& prefKey);

    QString key;
    int iField = 0;
    QString pageHandleKey;
    QString signID;
    std::shared_ptr<const DocumentSignature> documentSignature;
    MySignState state = MySignState::added;
    MySignType type = MySignType::pades;
    PdfFieldPos position;
    // Written by the overlay builder at each build of the field's page; unset before.
    std::optional<double> zoomFactor;
    std::optional<double> pageH;
    std::optional<double> pageW;
    std::optional<PageRotation> pageR;
    FieldSettings fieldSettings;
    // Its signature is already in the document's temporary file, made by a run that failed later
    // on: a retry goes on from that file and skips it, so nothing is signed twice.
    bool inTemporary = false;
    int level = -1;
    int levels = -1;
    QString levelFileName;
};
