/*
 * Keeps the registry of signature fields: one list of fields to sign, one of signed and command
 * boxes, and one of pages found by key. The adding methods take a document from DocumentsStack,
 * build a handle tied to a page key and put it in a list; a pades field also gets a size and,
 * through the viewer, a free spot on its page. Selection is held as keys rather than pointers, so
 * a lookup after a removal gives null. Removing fields renumbers what is left, and the counts run
 * over the lists afresh on each call.
 */
#include "documents/fields_service.h"

#include "core/logger.h"
#include "core/models/document_signature.h"
#include "core/models/multidoc_document.h"
#include "core/models/signature_preference.h"
#include "documents/documents_stack.h"

#include <QSet>
#include <QUuid>

#include <algorithm>

namespace {

// Folds the three unusable cases (unknown key, entry not real, entry removed) into null, so the
// adding methods need a single test.
std::shared_ptr<MultidocDocument> selectedDocument() {
    DocumentsStack& stack = DocumentsStack::instance();
    auto document = stack.getByKey(stack.selectedKey);
    if (!document || !document->isReal || document->isRemoved)
        return nullptr;
    return document;
}

// Height / width of the field's appearance picture.
double appearanceRatio(const FieldSettings& settings) {
    // Without a preference the ratio of a default-constructed SignaturePreference is used.
    return settings.preference ? settings.preference->ratio : SignaturePreference().ratio;
}

const Logger& logger() {
    static const Logger log(QStringLiteral("FieldsService  "));
    return log;
}

// placement() tests at most ten points; the sixth one (attempt 5) starts again from a shifted
// origin.
constexpr int kPlacementTries = 10;
constexpr int kPlacementRestart = 5;

}  // namespace

FieldsService& FieldsService::instance() {
    static FieldsService service;
    // The handles ask the registry whether they are the selected field or the one added last.
    static const bool answering = [] {
        // The lambdas look the registry up when they are called. They must not run inside
        // setSelection, since that would enter the initialisation of `answering` a second time.
        PdfFieldHandle::setSelection(
            {[](MySignState state, const QString& key) { return instance().isFieldSelected(state, key); },
             [](const QString& key) { return instance().isFieldLastAdded(key); }});
        return true;
    }();
    (void)answering;
    return service;
}

// The object keeps its address, so the callbacks installed by instance() go on working with the
// new state.
void FieldsService::resetInstance() { instance() = FieldsService(); }

// Without a viewer, fields are created for page 1.
int FieldsService::currentPage() const { return viewer_ ? viewer_->currentPage() : 1; }

// ---- adding

void FieldsService::insertBeforeCades(const Handle& handle) {
    // Keeps a document's other fields ahead of its cades field. With [pades A, cades A], a new
    // pades field for A goes in at position 1; with no cades field for the document it goes to the
    // end.
    const int first = firstTypeByType(handle->getDocKey());
    if (first < 0)
        _pdfFieldHandles.push_back(handle);
    else
        _pdfFieldHandles.insert(_pdfFieldHandles.begin() + first, handle);
}

// Adds a further pades field on each call, unlike toggle(). Null means that no usable document is
// selected.
FieldsService::Handle FieldsService::addSignPadesHandle() {
    const auto document = selectedDocument();
    if (!document)
        return nullptr;
    const int page = currentPage();
    const QString pageKey = PdfPageHandle::buildKey(document->index, document->fileName, page);
    // The number is one past the list's size even when the handle is then inserted further
    // forward; renumber() brings numbers and positions in line at the next removal.
    Handle handle = PdfFieldHandle::generic(document->key, static_cast<int>(_pdfFieldHandles.size()) + 1, pageKey,
                                            MySignType::pades);
    // Page and size at once, so the field is on its page even before the viewer places it.
    PdfFieldPos position;
    position._page = page;
    const auto [w, h] = padesFieldSize(appearanceRatio(handle->fieldSettings));
    position.width = w;
    position.height = h;
    // Must be set before place(), whose callback reads the width and height from the handle.
    handle->position = position;
    place(handle, pageKey, page);
    insertBeforeCades(handle);
    selectLastAdded(*handle);
    return handle;
}

// Asks the viewer for the page geometry and fills in left and top from it. The callback holds its
// own shared handle, so the field outlives this call even if the answer comes later. Without a
// viewer the position is left unset.
void FieldsService::place(const Handle& handle, const QString& pageKey, int page) {
    if (!viewer_)
        return;
    viewer_->withPageGeometry(page, [this, handle, pageKey](const ViewerPageGeometry& geometry) {
        std::vector<QRectF> taken;
        for (const Handle& other : getFielsByPageHandle(pageKey)) {
            // The field itself may already be in the list when the geometry arrives, and it must
            // not block its own spot. A left of -1 marks a field that has not been placed yet.
            if (other == handle || other->position.left == -1)
                continue;
            const PdfFieldPos& p = other->position;
            taken.emplace_back(p.left, p.top, p.width, p.height);
        }
        const QPointF point = placement(geometry, handle->position.width, handle->position.height, taken);
        // The vertical value comes first here, the reverse of QPointF's order.
        handle->position.setPosition(point.y(), point.x());
    });
}

// Adds a field of the type to the selected document, or removes the one already there. Null
// therefore means either "removed" or "no usable document". The trace lines show the number of
// documents with fields before and, on removal, after the change; xades has no tag and writes
// none.
FieldsService::Handle FieldsService::toggle(MySignType requested) {
    const MySignType stored = requested == MySignType::p7m ? MySignType::cades : requested;
    QString tag;
    if (stored == MySignType::cades)
        tag = QStringLiteral("SRV.FIELDS.ADD.CADES");
    else if (stored == MySignType::timestamp)
        tag = QStringLiteral("SRV.FIELDS.ADD.TIMESTAMP");
    if (!tag.isEmpty())
        logger().finest(tag + QStringLiteral(".1: ") + QString::number(numDocSigning()));
    const auto document = selectedDocument();
    if (document && isDocSigningByType(stored, document->key)) {
        removeFieldByType(stored, document->key);
        if (!tag.isEmpty())
            logger().finest(tag + QStringLiteral(".2: ") + QString::number(numDocSigning()));
        return nullptr;
    }
    if (!document)
        return nullptr;
    // Never drawn: page 0 under the compact output name.
    const QString pageKey = PdfPageHandle::buildKey(document->index, document->getFileNameCompact(70), 0);
    Handle handle =
        PdfFieldHandle::generic(document->key, static_cast<int>(_pdfFieldHandles.size()) + 1, pageKey, requested);
    // A xades field has to precede the document's cades field; cades and timestamp fields go to
    // the end of the list.
    if (stored == MySignType::xades)
        insertBeforeCades(handle);
    else
        _pdfFieldHandles.push_back(handle);
    return handle;
}

// With no document the type does not matter, since toggle() returns null in that case.
FieldsService::Handle FieldsService::addSignCadesHandle() {
    const auto document = selectedDocument();
    return toggle(document && document->isP7m ? MySignType::p7m : MySignType::cades);
}

FieldsService::Handle FieldsService::addSignXadesHandle() { return toggle(MySignType::xades); }

FieldsService::Handle FieldsService::addSignTimestampHandle() { return toggle(MySignType::timestamp); }

FieldsService::Handle FieldsService::addCaDESCommandHandle(const QString& docKey, int levels,
                                                           const QString& levelFileName) {
    // Also moves the stack's selection to this document.
    const auto document = DocumentsStack::instance().selectByKey(docKey);
    if (!document)
        return nullptr;
    const int page = currentPage();
    const QString pageKey = PdfPageHandle::buildKey(document->index, document->fileName, page);
    // A command has no signature to take an id from, so each box gets a fresh random one.
    Handle box =
        PdfFieldHandle::signed_(docKey, static_cast<int>(_pdfFieldHandles.size()) + 1, pageKey,
                                QUuid::createUuid().toString(QUuid::WithoutBraces), MySignType::cmd, MySignState::cmd);
    // Read before the box is pushed, otherwise the box would count itself.
    const int n = getNumComandFieldByDoc(docKey);
    box->level = n;
    box->levels = levels;
    box->levelFileName = levelFileName;
    box->position._page = page;
    // Cascades the boxes: the first is at 50, 50 and 500 x 750, the third at 150, 150 and 300 x
    // 550. The width stops shrinking at 110 from the fifth box on, the height at 160 from the
    // seventh.
    box->position.setLTWH(50.0 * n, 50.0 * n, std::max(110, 500 - 100 * (n - 1)), std::max(160, 750 - 100 * (n - 1)));
    _pdfSignedHandles.push_back(box);
    selectField(*box);
    return box;
}

// Registers the box of an existing signature. Null comes back for a missing signature and for one
// whose key is already in the signed list, so reading a document again does not double its boxes.
FieldsService::Handle FieldsService::addSignatureBox(const MultidocDocument& document, int bindingIndex,
                                                     const QString& name,
                                                     std::shared_ptr<const DocumentSignature> signature) {
    if (!signature)
        return nullptr;
    // Only the first square of the appearance is used; a signature without squares keeps the
    // default-constructed one.
    SignatureSquare square;
    if (!signature->appearance.squares.empty())
        square = signature->appearance.squares.front();
    const QString pageKey = PdfPageHandle::buildKey(bindingIndex, name, square.page);
    const QString key = PdfFieldHandle::buildKey(document.key, pageKey, signature->id);
    if (std::any_of(_pdfSignedHandles.begin(), _pdfSignedHandles.end(),
                    [&key](const Handle& h) { return h->key == key; }))
        return nullptr;
    Handle box = PdfFieldHandle::signed_(document.key, static_cast<int>(_pdfFieldHandles.size()) + 1, pageKey,
                                         signature->id, signature->signatureType.type, MySignState::signed_);
    box->signID = signature->id;
    box->levels = document.p7mLevels;
    box->level = signature->level;
    box->position._page = square.page;
    box->position.left = square.left;
    box->position.top = square.top;
    box->position.right = square.right;
    box->position.bottom = square.bottom;
    // The pointer is moved last, because the lines above still read from it.
    box->documentSignature = std::move(signature);
    _pdfSignedHandles.push_back(box);
    return box;
}

// The first page registered under a key wins; a later one with the same key is dropped.
void FieldsService::addPdfPageHandle(std::shared_ptr<PdfPageHandle> page) {
    if (!page || getPdfPageHandle(page->key))
        return;
    const QString key = page->key;
    _pdfPageHandles.emplace_back(key, std::move(page));
}

// ---- looking up

std::shared_ptr<PdfPageHandle> FieldsService::getPdfPageHandle(const QString& pageKey) const {
    for (const auto& [key, page] : _pdfPageHandles) {
        if (key == pageKey)
            return page;
    }
    return nullptr;
}

// Fields to sign come first in the result, then the signed and command boxes.
FieldsService::Handles FieldsService::getFielsByPageHandle(const QString& pageKey) const {
    Handles result;
    for (const Handles* list : {&_pdfFieldHandles, &_pdfSignedHandles}) {
        for (const Handle& h : *list) {
            // A field signed already is drawn by its signature's box, not as a field to sign.
            if (h->pageHandleKey == pageKey && !h->inTemporary)
                result.push_back(h);
        }
    }
    return result;
}

FieldsService::Handles FieldsService::getPdfFieldByDoc(const QString& docKey) const {
    Handles result;
    for (const Handle& h : _pdfFieldHandles) {
        if (h->getDocKey() == docKey)
            result.push_back(h);
    }
    return result;
}

// A level of -1 takes the signatures of all levels. Command boxes are left out at every level.
FieldsService::Handles FieldsService::getSignedByDoc(const QString& docKey, int level) const {
    Handles result;
    for (const Handle& h : _pdfSignedHandles) {
        if (h->state == MySignState::cmd || h->getDocKey() != docKey)
            continue;
        if (level == -1 || h->level == level)
            result.push_back(h);
    }
    return result;
}

int FieldsService::numSignedDocLevel(const QString& docKey, int level) const {
    return static_cast<int>(getSignedByDoc(docKey, level).size());
}

// Gives the number for the next box: one more than the document's entries in the signed list,
// signatures included. Two signatures and no command give 3.
int FieldsService::getNumComandFieldByDoc(const QString& docKey) const {
    return 1 + static_cast<int>(std::count_if(_pdfSignedHandles.begin(), _pdfSignedHandles.end(),
                                              [&docKey](const Handle& h) { return h->getDocKey() == docKey; }));
}

bool FieldsService::isDocSigningByType(MySignType type, const QString& docKey) const {
    return std::any_of(_pdfFieldHandles.begin(), _pdfFieldHandles.end(),
                       [&](const Handle& h) { return h->type == type && h->getDocKey() == docKey; });
}

bool FieldsService::isDocToSign(const QString& docKey) const {
    return std::any_of(_pdfFieldHandles.begin(), _pdfFieldHandles.end(),
                       [&](const Handle& h) { return h->getDocKey() == docKey; });
}

bool FieldsService::isDocSigned(const QString& docKey) const {
    return std::any_of(_pdfSignedHandles.begin(), _pdfSignedHandles.end(),
                       [&](const Handle& h) { return h->getDocKey() == docKey; });
}

// The position is in the whole list, across documents, so that it can serve directly as an
// insertion point.
int FieldsService::firstTypeByType(const QString& docKey) const {
    for (std::size_t i = 0; i < _pdfFieldHandles.size(); ++i) {
        const Handle& h = _pdfFieldHandles[i];
        if (h->type == MySignType::cades && h->getDocKey() == docKey)
            return static_cast<int>(i);
    }
    return -1;
}

// The signed list is searched first and from its end, so if a key occurs more than once the box
// added last is found.
FieldsService::Handle FieldsService::getHandleByKey(const QString& key) const {
    for (auto it = _pdfSignedHandles.rbegin(); it != _pdfSignedHandles.rend(); ++it) {
        if ((*it)->key == key)
            return *it;
    }
    for (const Handle& h : _pdfFieldHandles) {
        if (h->key == key)
            return h;
    }
    return nullptr;
}

// Every state but signed_ reads the list of fields to sign; an index out of range gives null.
FieldsService::Handle FieldsService::getHandle(MySignState state, int i) const {
    const Handles& list = state == MySignState::signed_ ? _pdfSignedHandles : _pdfFieldHandles;
    if (i < 0 || i >= static_cast<int>(list.size()))
        return nullptr;
    return list[static_cast<std::size_t>(i)];
}

// A key whose field has since been removed finds nothing and gives null.
FieldsService::Handle FieldsService::getFieldSigningSelected() const {
    if (!selectedSigningKey)
        return nullptr;
    for (const Handle& h : _pdfFieldHandles) {
        if (h->key == *selectedSigningKey)
            return h;
    }
    return nullptr;
}

FieldsService::Handle FieldsService::getFieldSignedSelected() const {
    if (!selectedSignedKey)
        return nullptr;
    for (const Handle& h : _pdfSignedHandles) {
        if (h->key == *selectedSignedKey)
            return h;
    }
    return nullptr;
}

// An optional without a value equals no key, so nothing is selected when neither is set.
bool FieldsService::isFieldSelected(MySignState state, const QString& key) const {
    return (state == MySignState::signed_ && selectedSignedKey == key) || selectedSigningKey == key;
}

bool FieldsService::isFieldLastAdded(const QString& key) const { return lastAddedKey == key; }

// A field a failed run signed already waits in the registry with its signed, unsaved document;
// it is not signed again, so it does not count as a field to sign.
int FieldsService::countFields(MySignType type) const {
    return static_cast<int>(std::count_if(_pdfFieldHandles.begin(), _pdfFieldHandles.end(),
                                          [type](const Handle& h) { return h->type == type && !h->inTemporary; }));
}

// Uses the same filter as countFields() plus the tsp setting, so the result is never larger and
// the two can be compared.
int FieldsService::countTsp(MySignType type) const {
    return static_cast<int>(std::count_if(_pdfFieldHandles.begin(), _pdfFieldHandles.end(), [type](const Handle& h) {
        return h->type == type && !h->inTemporary && h->fieldSettings.tsp;
    }));
}

int FieldsService::numSigningFields() const {
    return countFields(MySignType::pades) + countFields(MySignType::cades) + countFields(MySignType::timestamp) +
           countFields(MySignType::xades);
}

int FieldsService::numSignedFields() const {
    return static_cast<int>(std::count_if(_pdfSignedHandles.begin(), _pdfSignedHandles.end(),
                                          [](const Handle& h) { return h->state != MySignState::cmd; }));
}

// Counts documents, not fields: one document with a pades and a cades field counts once.
int FieldsService::numDocSigning() const {
    QSet<QString> documents;
    for (const Handle& h : _pdfFieldHandles)
        if (!h->inTemporary)
            documents.insert(h->getDocKey());
    return static_cast<int>(documents.size());
}

bool FieldsService::isSigningCadesP7mFile() const {
    return std::any_of(_pdfFieldHandles.begin(), _pdfFieldHandles.end(), [](const Handle& h) {
        return h->type == MySignType::cades && h->fieldSettings.cadesType != CadesTypeList::none;
    });
}

// ---- selecting

void FieldsService::selectField(const PdfFieldHandle& handle) {
    // The two selections exclude each other. Any state but signed_, the command boxes included, is
    // held in selectedSigningKey.
    if (handle.state == MySignState::signed_) {
        selectedSignedKey = handle.key;
        selectedSigningKey.reset();
    } else {
        selectedSigningKey = handle.key;
        selectedSignedKey.reset();
    }
    lastAddedKey.reset();
}

// A new field is marked as last added instead of being selected; the next selectField() clears the
// mark.
void FieldsService::selectLastAdded(const PdfFieldHandle& handle) {
    selectedSigningKey.reset();
    lastAddedKey = handle.key;
}

void FieldsService::unselectField() {
    selectedSignedKey.reset();
    selectedSigningKey.reset();
}

// ---- removing

void FieldsService::renumber(Handles& list) {
    // Numbers follow list order from 1: when the second of 1, 2, 3 is erased, the rest become 1,
    // 2.
    int i = 0;
    for (const Handle& h : list)
        h->iField = ++i;
}

void FieldsService::removeFieldByKey(const QString& key) {
    std::erase_if(_pdfFieldHandles, [&key](const Handle& h) { return h->key == key; });
    renumber(_pdfFieldHandles);
}

void FieldsService::removeFieldByType(MySignType type, const QString& docKey) {
    std::erase_if(_pdfFieldHandles, [&](const Handle& h) { return h->type == type && h->getDocKey() == docKey; });
    renumber(_pdfFieldHandles);
}

// Only fields in state added are dropped; those in another state stay and are renumbered.
void FieldsService::removeToSignFields() {
    std::erase_if(_pdfFieldHandles, [](const Handle& h) { return h->state == MySignState::added; });
    renumber(_pdfFieldHandles);
    selectedSigningKey.reset();
}

// Clears the document out of both lists, command boxes included. The page handles stay registered.
void FieldsService::removeFieldsByDoc(const QString& docKey) {
    std::erase_if(_pdfFieldHandles, [&docKey](const Handle& h) { return h->getDocKey() == docKey; });
    std::erase_if(_pdfSignedHandles, [&docKey](const Handle& h) { return h->getDocKey() == docKey; });
    renumber(_pdfFieldHandles);
    renumber(_pdfSignedHandles);
}

void FieldsService::resetPdfSignedHandles() { _pdfSignedHandles.clear(); }

// The selection keys are not touched, but with empty lists the lookups by those keys return null.
void FieldsService::reset() {
    _pdfFieldHandles.clear();
    _pdfSignedHandles.clear();
    _pdfPageHandles.clear();
}

// ---- other

void FieldsService::rebuildTspSettings() {
    // Mixed means some fields but not all: of three pades fields, one with a timestamp sets the
    // flag, while none or all three leave it false.
    const int padesTsp = numSigningTimestampPades();
    const int cadesTsp = numSigningTimestampCades();
    padesTspMixed = padesTsp >= 1 && padesTsp != numSigningFieldsPades();
    cadesTspMixed = cadesTsp >= 1 && cadesTsp != numSigningFieldsCades();
}

// Moves pages and fields from the old file name to the new one. Keys are compared whole, rebuilt
// from index, old name and page number, so those of other documents do not match.
void FieldsService::rekeyDocumentPages(int docIndex, const QString& oldName, const QString& newName) {
    if (oldName == newName)
        return;
    for (auto& [key, page] : _pdfPageHandles) {
        if (key == PdfPageHandle::buildKey(docIndex, oldName, page->_pageNumber)) {
            // The page's own key and the key it is listed under must change together, as
            // getPdfPageHandle() searches the latter.
            page->key = PdfPageHandle::buildKey(docIndex, newName, page->_pageNumber);
            key = page->key;
        }
    }
    for (const Handles* list : {&_pdfFieldHandles, &_pdfSignedHandles}) {
        for (const Handle& h : *list) {
            // A field is recognised by the page in its position, so _page has to agree with the
            // page in its key.
            if (h->pageHandleKey == PdfPageHandle::buildKey(docIndex, oldName, h->position._page))
                h->pageHandleKey = PdfPageHandle::buildKey(docIndex, newName, h->position._page);
        }
    }
}

void FieldsService::traceSignedField() const {
    for (const Handle& h : _pdfSignedHandles)
        logger().finest(QStringLiteral("DO.PROCESSING..FIELD:      ") + h->key + QLatin1Char(' ') +
                        QString::number(h->iField));
}

// A ratio above 0.4 gets a narrower field: 0.5 gives 105 x 52.5, while 0.3 gives 225 x 67.5.
// Exactly 0.4 still takes the wide form, 225 x 90.
std::pair<double, double> FieldsService::padesFieldSize(double ratio) {
    const double width = 150 * (ratio > 0.4 ? 0.7 : 1.5);
    return {width, ratio * width};
}

// Picks a starting point near the lower right of what is visible, then steps up and to the left
// until the point is free. The result is the field's top left corner, x first.
QPointF FieldsService::placement(const ViewerPageGeometry& page, double w, double h, const std::vector<QRectF>& taken) {
    const double pageH = page.pageHeight;
    const double pageW = page.pageWidth;
    const QRectF& v = page.visible;
    const double pageBottom = page.pageCorner.bottom();

    double y;
    // With a page height of 800, the page's bottom at 1000 and the visible bottom at 700, y
    // becomes 500, and a field 50 high starts at 450. A y between 0 and h is kept as it is.
    if (pageBottom > v.bottom()) {
        // The page runs below the visible area: just above the visible bottom edge.
        y = pageH - (pageBottom - v.bottom());
        if (y > h)
            y -= h;
        else if (y < 0)
            y = 0;
    } else if (pageBottom - v.top() >= pageH / 2) {
        y = pageH > h - 80 ? pageH - h - 80 : std::max(0.0, pageH);
    } else {
        // On a low page this can fall below zero; startY then raises it to 0.
        y = pageH - h - 80;
    }

    const double visibleWidth = v.right() - v.left();
    double x;
    // A page narrower than the view keeps 50 free at its right: width 600 and a field of 105 give
    // 445. A page at least as wide as v.right() uses the view's right edge instead, so 800 gives
    // 695.
    if (pageW < visibleWidth)
        x = pageW - w - 50;
    else if (pageW < v.right())
        x = pageW - w - 100;
    else if (w < v.right())
        x = v.right() - w;
    else
        x = v.left() > 0 ? v.left() : 0;

    // A page smaller than the field: keep it on the page.
    const double startX = std::max(0.0, x);
    const double startY = std::max(0.0, y);

    // Tests only the new field's corner point, and a point on an edge counts as taken.
    const auto isTaken = [&taken](double px, double py) {
        return std::any_of(taken.begin(), taken.end(), [px, py](const QRectF& r) {
            return r.left() <= px && px <= r.left() + r.width() && r.top() <= py && py <= r.top() + r.height();
        });
    };
    x = startX;
    y = startY;
    // From 445, 450 the tries go to 395, 400 and on to 245, 250, each 50 further on both axes. The
    // sixth restarts at 370, 425, which lies between the earlier points.
    for (int attempt = 0; attempt < kPlacementTries; ++attempt) {
        if (attempt == kPlacementRestart) {
            x = startX - 75 >= 0 ? startX - 75 : startX;
            y = startY - 25 >= 0 ? startY - 25 : startY;
        }
        if (!isTaken(x, y))
            return {x, y};
        // Each axis stops by itself when the next step would go below zero, so at x = 30 only y
        // keeps moving.
        if (x - 50 >= 0)
            x -= 50;
        if (y - 50 >= 0)
            y -= 50;
    }
    // When every try is taken the starting point is returned, so the caller always gets a
    // position, if need be on top of another field.
    return {startX, startY};
}
