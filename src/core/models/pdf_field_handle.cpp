/*
 * Turns stored field rectangles into view rectangles and makes field records with their keys and
 * settings. generic gives every new field a fresh id, while signed_ takes the caller's id, so
 * equal arguments give an equal key. Selection is not stored in the record: isSelected and
 * isLastAdded ask the callbacks that setSelection puts in one static shared by all handles.
 */
#include "core/models/pdf_field_handle.h"

#include "core/models/signer.h"

#include <QUuid>

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Without a registry nothing is selected or added.
PdfFieldHandle::Selection& selection() {
    // Built at the first call, so setSelection can run at any moment without depending on the
    // order of static initialisation.
    static PdfFieldHandle::Selection s;
    return s;
}

}  // namespace

PdfFieldToView PdfFieldToView::from(const PdfFieldHandle& handle, double z) {
    const PdfFieldPos& p = handle.position;
    if (p.right == -1)
        return {p.top * z, p.left * z, p.width * z, p.height * z};
    const double w = handle.pageW.value_or(0);
    const double h = handle.pageH.value_or(0);
    // Width and height swap at 90 and 270 degrees, and pageW and pageH are the sides as displayed.
    // With 90 degrees, zoom 1, pageW 842 and a box of left 100, top 700, right 250, bottom 745,
    // the result is top 100, left 842 - 745 = 97, width 45, height 150.
    switch (handle.pageR.value_or(PageRotation::None)) {
        case PageRotation::Clockwise90:
            return {p.left * z, (w - p.bottom) * z, (p.bottom - p.top) * z, (p.right - p.left) * z};
        case PageRotation::Clockwise180:
            return {(h - p.bottom) * z, (w - p.right) * z, (p.right - p.left) * z, (p.bottom - p.top) * z};
        case PageRotation::Clockwise270:
            return {(h - p.right) * z, p.top * z, (p.bottom - p.top) * z, (p.right - p.left) * z};
        case PageRotation::None:
            break;
    }
    return {p.top * z, p.left * z, (p.right - p.left) * z, (p.bottom - p.top) * z};
}

QString PdfFieldHandle::buildKey(const QString& docKey, const QString& pageKey, const QString& id) {
    return docKey + QLatin1Char('|') + pageKey + QLatin1Char('|') + id;
}

QString PdfFieldHandle::docKeyOf(const QString& fieldKey) { return fieldKey.section(QLatin1Char('|'), 0, 0); }

std::shared_ptr<PdfFieldHandle> PdfFieldHandle::generic(const QString& docKey, int iField, const QString& pageKey,
                                                        MySignType type) {
    auto handle = std::make_shared<PdfFieldHandle>();
    handle->key = buildKey(docKey, pageKey, newId());
    handle->iField = iField;
    handle->pageHandleKey = pageKey;
    handle->state = MySignState::added;
    handle->type = type == MySignType::p7m ? MySignType::cades : type;
    // Asks with the type as passed, so a p7m request gets the settings for p7m although the record
    // says cades.
    handle->fieldSettings = Signer::instance().fieldInstance(type);
    return handle;
}

std::shared_ptr<PdfFieldHandle> PdfFieldHandle::signed_(const QString& docKey, int iField, const QString& pageKey,
                                                        const QString& id, MySignType type, MySignState state) {
    auto handle = std::make_shared<PdfFieldHandle>();
    handle->key = buildKey(docKey, pageKey, id);
    handle->iField = iField;
    handle->pageHandleKey = pageKey;
    handle->state = state;
    handle->type = type;
    handle->fieldSettings = Signer::instance().fieldInstance(type);
    return handle;
}

// The callback is tested first because calling an empty std::function throws; without one the
// answer is false.
bool PdfFieldHandle::isSelected() const { return selection().isSelected && selection().isSelected(state, key); }

bool PdfFieldHandle::isLastAdded() const { return selection().isLastAdded && selection().isLastAdded(key); }

void PdfFieldHandle::setSelection(Selection s) { selection() = std::move(s); }

void PdfFieldHandle::changePreference(const QString& prefKey) {
    fieldSettings = Signer::instance().fieldChange(prefKey);
}
