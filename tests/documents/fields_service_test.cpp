/*
 * Drives FieldsService through adding, ordering, selecting, placing and removing signature fields
 * and boxes. New fields go to the document selected in DocumentsStack, so a test selects a
 * document before it calls an add method. Fields to sign and the boxes for existing signatures
 * live in two lists, and handles are shared, so a test can hold one and watch its number, key or
 * position change. A fake viewer stores the placement callbacks until the test supplies the page
 * geometry. The FieldsPlacement tests call the size and placement arithmetic directly, without
 * documents.
 */
#include "documents/fields_service.h"
#include "core/models/document_signature.h"
#include "core/models/signature_settings.h"

#include "documents_fixture.h"

#include <tuple>
#include <vector>

namespace {

// A viewer that runs the placement when the test says so.
class FakeViewer : public FieldsViewer {
public:
    int currentPage() const override { return page; }
    // The callback is stored and not run, so a test can look at a field before it has been placed.
    void withPageGeometry(int p, std::function<void(const ViewerPageGeometry&)> fn) override {
        requestedPages.push_back(p);
        pending.push_back(std::move(fn));
    }
    void runPending(const ViewerPageGeometry& geometry) {
        // The queue is moved out first, so a callback that asks for geometry again adds to an
        // empty queue instead of changing the vector being walked. It also means a later run does
        // not repeat earlier placements.
        auto fns = std::move(pending);
        for (auto& fn : fns)
            fn(geometry);
    }

    int page = 1;
    std::vector<int> requestedPages;
    std::vector<std::function<void(const ViewerPageGeometry&)>> pending;
};

// An A4 page fully visible in a 800 x 1000 view.
ViewerPageGeometry wholePage() { return {595, 842, QRectF(0, 0, 800, 1000), QRectF(0, 841, 1, 1)}; }

// Gives the types in list order, which is the order the insertion rules decide.
std::vector<MySignType> types() {
    std::vector<MySignType> result;
    for (const auto& h : FieldsService::instance().fieldsToSign())
        result.push_back(h->type);
    return result;
}

// Gives the field numbers in the same list order, so comparing it with types() shows whether a
// number follows creation or position.
std::vector<int> numbers() {
    std::vector<int> result;
    for (const auto& h : FieldsService::instance().fieldsToSign())
        result.push_back(h->iField);
    return result;
}

// The add methods take no document argument, so this selection decides which document receives the
// next field.
void select(const DocumentsStack::Document& doc) { DocumentsStack::instance().selectByKey(doc->key); }

}  // namespace

using FieldsServiceTest = DocumentsTest;
using T = MySignType;

TEST_F(FieldsServiceTest, NothingSelectedAddsNothing) {
    FieldsService& f = FieldsService::instance();
    EXPECT_EQ(f.addSignPadesHandle(), nullptr);
    EXPECT_EQ(f.addSignCadesHandle(), nullptr);
    EXPECT_EQ(f.addSignXadesHandle(), nullptr);
    EXPECT_EQ(f.addSignTimestampHandle(), nullptr);
    // The placeholder is not a document to sign.
    DocumentsStack::instance().selectByIndex(0);
    EXPECT_EQ(f.addSignPadesHandle(), nullptr);
    EXPECT_EQ(f.numSigningFields(), 0);
}

TEST_F(FieldsServiceTest, OrderPadesAndXadesBeforeTheFirstCades) {
    FieldsService& f = FieldsService::instance();
    const auto a = addDoc("a.pdf");
    const auto b = addDoc("b.xml");
    select(a);
    f.addSignPadesHandle();
    f.addSignCadesHandle();
    const auto second = f.addSignPadesHandle();
    EXPECT_EQ(types(), (std::vector<T>{T::pades, T::pades, T::cades}));
    // The number follows creation: this field sits second in the list but was the third one added.
    EXPECT_EQ(second->iField, 3);
    // The result is a zero-based list index: two PAdES fields fill 0 and 1, so the document's
    // first CAdES is at 2.
    EXPECT_EQ(f.firstTypeByType(a->key), 2);

    select(b);
    f.addSignCadesHandle();
    f.addSignXadesHandle();
    f.addSignTimestampHandle();
    // b's XAdES goes before b's CAdES, not before a's.
    EXPECT_EQ(types(), (std::vector<T>{T::pades, T::pades, T::cades, T::xades, T::cades, T::timestamp}));
    select(a);
    f.addSignPadesHandle();
    EXPECT_EQ(types(), (std::vector<T>{T::pades, T::pades, T::pades, T::cades, T::xades, T::cades, T::timestamp}));
    // Numbers given at creation travel with the fields. The document a received 1, 2, 3 and later
    // 7, and b received 4, 5 and 6; sorting 3 and 7 before CAdES 2, and XAdES 5 before CAdES 4,
    // gives this row.
    EXPECT_EQ(numbers(), (std::vector<int>{1, 3, 7, 2, 5, 4, 6}));

    // Removing a field numbers the rest again by list position, so the numbers lose their link to
    // creation order. The held handle sees its number drop from 3 to 1.
    f.removeFieldByKey(f.getHandle(MySignState::added, 0)->key);
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(second->iField, 1);
    // This counts documents and not fields: six fields remain, spread over two documents.
    EXPECT_EQ(f.numDocSigning(), 2);
    EXPECT_EQ(f.getPdfFieldByDoc(b->key).size(), 3u);
    EXPECT_TRUE(f.isDocSigningByType(T::xades, b->key));
    EXPECT_FALSE(f.isDocSigningByType(T::xades, a->key));
}

TEST_F(FieldsServiceTest, TogglesAndTheDocumentsToSign) {
    FieldsService& f = FieldsService::instance();
    const auto a = addDoc("a.pdf");
    const auto b = addDoc("b.pdf");
    using Add = FieldsService::Handle (FieldsService::*)();
    // The three add methods share one signature, so a table of member pointers runs the same
    // toggle checks on each kind.
    const std::pair<Add, T> toggles[] = {{&FieldsService::addSignCadesHandle, T::cades},
                                         {&FieldsService::addSignXadesHandle, T::xades},
                                         {&FieldsService::addSignTimestampHandle, T::timestamp}};
    for (const auto& [add, type] : toggles) {
        SCOPED_TRACE(toText(type).toStdString());
        select(a);
        // A field on the other document shows that toggling b leaves a alone.
        f.addSignPadesHandle();
        select(b);
        const auto first = (f.*add)();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->type, type);
        EXPECT_EQ(first->position._page, 0);
        // The page key joins document index, file name and page. These kinds are not drawn on a
        // page, so the page part is 0.
        EXPECT_EQ(first->pageHandleKey, "2-b.pdf-0");
        // A second add of the same kind on the same document removes the field and returns null,
        // so null here does not mean that nothing happened.
        EXPECT_EQ((f.*add)(), nullptr);
        EXPECT_FALSE(f.isDocSigningByType(type, b->key));
        // a still has a field: the Complete button stays.
        EXPECT_EQ(f.numDocSigning(), 1);
        f.removeFieldsByDoc(a->key);
        // With a's field gone, one toggle on and one off must bring both counts back to zero. The
        // next round relies on that empty list.
        ASSERT_NE((f.*add)(), nullptr);
        EXPECT_EQ((f.*add)(), nullptr);
        EXPECT_EQ(f.numDocSigning(), 0);
        EXPECT_EQ(f.numSigningFields(), 0);
    }
}

TEST_F(FieldsServiceTest, CadesOnEnvelopeAndCompactPageName) {
    FieldsService& f = FieldsService::instance();
    const auto env = addDoc("a-very-long-name-of-an-envelope-that-does-not-fit-in-seventy-characters.pdf.p7m");
    select(env);
    const auto cades = f.addSignCadesHandle();
    ASSERT_NE(cades, nullptr);
    EXPECT_EQ(cades->type, T::cades);
    // The document is already a .p7m, so its CAdES field is set to wrap the envelope in another
    // one.
    EXPECT_EQ(cades->fieldSettings.cadesType, CadesTypeList::matrioska);
    EXPECT_TRUE(f.isSigningCadesP7mFile());
    // The page key holds the shortened name, so code that builds or searches such keys must use
    // the same limit of 70.
    EXPECT_EQ(cades->pageHandleKey, "1-" + env->getFileNameCompact(70) + "-0");
    // A shortened name comes out one character below the limit, 69 here.
    EXPECT_EQ(env->getFileNameCompact(70).size(), 69);
    EXPECT_EQ(f.numSigningFieldsCades(), 1);
}

TEST_F(FieldsServiceTest, SelectionAndLastAdded) {
    FieldsService& f = FieldsService::instance();
    const auto a = addDoc("a.pdf");
    select(a);
    const auto pades = f.addSignPadesHandle();
    // A new field is marked as last added without being selected; these are two separate states.
    EXPECT_TRUE(pades->isLastAdded());
    EXPECT_FALSE(pades->isSelected());
    f.unselectField();
    // Clearing the selection leaves the last-added mark alone. Selecting the field is what ends
    // it, as checked below.
    EXPECT_TRUE(pades->isLastAdded());
    f.selectField(*pades);
    EXPECT_TRUE(pades->isSelected());
    EXPECT_FALSE(pades->isLastAdded());
    EXPECT_EQ(f.getFieldSigningSelected(), pades);

    // Adding a level box also selects it, and its key goes into the same selectedSigningKey that
    // fields to sign use.
    const auto box = f.addCaDESCommandHandle(a->key, 0, "a.pdf");
    // Selecting a box clears the field selection.
    EXPECT_TRUE(box->isSelected());
    EXPECT_FALSE(pades->isSelected());
    EXPECT_EQ(f.getFieldSignedSelected(), nullptr);  // a level box is not in state signed
    EXPECT_EQ(f.selectedSigningKey, box->key);

    // Emptying the list of fields to sign also clears the selected key, even though that key
    // belongs to a level box here.
    f.removeToSignFields();
    EXPECT_EQ(f.numSigningFields(), 0);
    EXPECT_FALSE(f.selectedSigningKey);
    // A removal never frees what someone still holds.
    EXPECT_EQ(pades->type, T::pades);
}

TEST_F(FieldsServiceTest, LevelBoxes) {
    FieldsService& f = FieldsService::instance();
    const auto env = addDoc("x.pdf.p7m.p7m");
    // Two envelope levels give three boxes, one for each envelope and one for the document inside.
    env->p7mLevels = 2;
    FakeViewer viewer;
    // The boxes take their page from the viewer's current page, which is why the keys and
    // positions below carry 3.
    viewer.page = 3;
    f.setViewer(&viewer);
    struct Box {
        int level;
        double top, left, width, height;
        QString name;
    };
    // Each level moves in by 50 from the top and left and loses 100 in width and height. Level n
    // starts at 50n and measures 600 - 100n by 850 - 100n, so level 2 is at 100 with 400 by 650.
    const Box want[] = {
        {1, 50, 50, 500, 750, "x.pdf.p7m.p7m"},
        {2, 100, 100, 400, 650, "x.pdf.p7m"},
        {3, 150, 150, 300, 550, "x.pdf"},
    };
    // The bound is inclusive: j = 0 keeps the full name and j = 2 removes both endings. The level
    // is not passed in; successive calls on one document give 1, 2 and 3.
    for (int j = 0; j <= env->p7mLevels; ++j)
        f.addCaDESCommandHandle(env->key, env->p7mLevels, env->getFileNameLevel(j));
    // A hard stop is needed here because the loop below reads three elements by index.
    ASSERT_EQ(f.signedHandles().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& box = f.signedHandles()[i];
        EXPECT_EQ(box->type, T::cmd);
        EXPECT_EQ(box->state, MySignState::cmd);
        EXPECT_EQ(box->level, want[i].level);
        EXPECT_EQ(box->levels, 2);
        EXPECT_EQ(box->levelFileName, want[i].name);
        EXPECT_EQ(box->pageHandleKey, "1-x.pdf.p7m.p7m-3");
        // The order is page, top, left, width, height and then the two values taken from a
        // signature square. A level box has no square, so those two stay -1.
        EXPECT_EQ(box->position, (PdfFieldPos{3, want[i].top, want[i].left, want[i].width, want[i].height, -1, -1}));
    }
    // Nothing in this test selects the document itself, so the selection must come from adding the
    // boxes.
    EXPECT_EQ(DocumentsStack::instance().selectedKey, env->key);
    // An unknown document key adds nothing and returns null.
    EXPECT_EQ(f.addCaDESCommandHandle("unknown", 1, "x"), nullptr);
    // Width and height stop at 110 and 160.
    for (int n = 4; n <= 7; ++n)
        f.addCaDESCommandHandle(env->key, 2, "x");
    // Index 4 is level 5, where 600 - 500 would give 100 and the floor lifts it to 110.
    EXPECT_EQ(f.signedHandles()[4]->position.width, 110);
    // Level 6 still follows the formula, 850 - 600 = 250. Level 7 would give 150, so its height
    // stops at 160.
    EXPECT_EQ(f.signedHandles()[5]->position.height, 250);
    EXPECT_EQ(f.signedHandles()[6]->position.height, 160);
    // Level boxes are in state cmd and do not count as signed fields, yet their presence is enough
    // for isDocSigned to return true.
    EXPECT_EQ(f.numSignedFields(), 0);
    // Seven boxes were added, three in the first loop and four in the second, and the call returns
    // 8. Do not read its result as a plain count.
    EXPECT_EQ(f.getNumComandFieldByDoc(env->key), 8);
    EXPECT_TRUE(f.isDocSigned(env->key));
}

TEST_F(FieldsServiceTest, SignatureBoxesAndLookups) {
    FieldsService& f = FieldsService::instance();
    const auto env = addDoc("a.p7m");
    env->p7mLevels = 1;
    // Builds a minimal signature with no square, so boxes made from it fall back to the default
    // position unless a test adds one.
    auto sig = [](const char* id, int level, T type) {
        auto s = std::make_shared<DocumentSignature>();
        s->id = id;
        s->level = level;
        s->signatureType.type = type;
        return s;
    };
    f.addCaDESCommandHandle(env->key, 1, "a.p7m");
    f.addCaDESCommandHandle(env->key, 1, "a");
    const auto s1 = f.addSignatureBox(*env, 1, env->fileName, sig("Signature1", 1, T::cades));
    const auto s2 = f.addSignatureBox(*env, 1, env->fileName, sig("Signature2", 2, T::cades));
    ASSERT_TRUE(s1 && s2);
    // The same document, page and signature id give the same key, and a second box under an
    // existing key is refused with null.
    EXPECT_EQ(f.addSignatureBox(*env, 1, env->fileName, sig("Signature1", 1, T::cades)), nullptr);
    // No square: page 1 at 0/0/0/0.
    EXPECT_EQ(s1->key, env->key + "|1-a.p7m-1|Signature1");
    // The drawn box measures 150 by 45 here. The last two values hold the square's own size, which
    // is 0 without a square.
    EXPECT_EQ(s1->position, (PdfFieldPos{1, 0, 0, 150, 45, 0, 0}));
    EXPECT_EQ(s1->levels, 1);
    EXPECT_EQ(s1->signID, "Signature1");

    // Level -1 matches signatures of every level; level 2 below matches just the second one.
    EXPECT_EQ(f.getSignedByDoc(env->key, -1).size(), 2u);
    EXPECT_EQ(f.numSignedDocLevel(env->key, 2), 1);
    EXPECT_EQ(f.numSignedFields(), 2);
    // The index runs over the whole list of boxes, level boxes included: they hold 0 and 1, so the
    // first signature is at 2. Index 4 is past the end and gives null.
    EXPECT_EQ(f.getHandle(MySignState::signed_, 2), s1);
    EXPECT_EQ(f.getHandle(MySignState::signed_, 4), nullptr);
    EXPECT_EQ(f.getHandle(MySignState::added, -1), nullptr);

    const auto pdf = addDoc("b.pdf");
    auto withSquare = sig("Sig", -1, T::pades);
    withSquare->appearance.squares.push_back({2, 100, 50, 300, 90});
    const auto box = f.addSignatureBox(*pdf, 2, pdf->fileName, withSquare);
    // The square's 100 becomes left and its 50 becomes top. The drawn size stays 150 by 45, while
    // 300 and 90 are kept in the last two fields.
    EXPECT_EQ(box->position, (PdfFieldPos{2, 50, 100, 150, 45, 300, 90}));
    EXPECT_EQ(f.getFielsByPageHandle("2-b.pdf-2"), (FieldsService::Handles{box}));
    f.selectField(*box);
    EXPECT_EQ(f.getFieldSignedSelected(), box);
    EXPECT_TRUE(f.isFieldSelected(MySignState::signed_, box->key));
    // Both the state and the key must match, so the right key with the wrong state is not
    // selected.
    EXPECT_FALSE(f.isFieldSelected(MySignState::added, box->key));

    // Removing by document takes its level boxes and signature boxes together. The one box left is
    // numbered again as 1.
    f.removeFieldsByDoc(env->key);
    EXPECT_EQ(f.signedHandles().size(), 1u);
    EXPECT_EQ(box->iField, 1);
    f.resetPdfSignedHandles();
    EXPECT_TRUE(f.signedHandles().empty());
}

TEST_F(FieldsServiceTest, HandleByKeyPrefersTheLastBox) {
    FieldsService& f = FieldsService::instance();
    const auto a = addDoc("a.pdf");
    select(a);
    const auto field = f.addSignPadesHandle();
    auto sig = std::make_shared<DocumentSignature>();
    const auto first = f.addSignatureBox(*a, 1, "a.pdf", sig);
    EXPECT_EQ(f.getHandleByKey(field->key), field);
    // Two boxes and a field under one key: the last box wins.
    auto twin1 = std::make_shared<PdfFieldHandle>(*first);
    auto twin2 = std::make_shared<PdfFieldHandle>(*first);
    twin1->key = twin2->key = field->key;
    f.resetPdfSignedHandles();
    auto s1 = std::make_shared<DocumentSignature>(*sig);
    s1->id = "one";
    auto s2 = std::make_shared<DocumentSignature>(*sig);
    s2->id = "two";
    // The two signatures need different ids, because equal ones would give equal keys and the
    // second box would be refused.
    const auto b1 = f.addSignatureBox(*a, 1, "a.pdf", s1);
    const auto b2 = f.addSignatureBox(*a, 1, "a.pdf", s2);
    // The keys are overwritten on the shared handles after both boxes are in the list, which gets
    // around the duplicate check made when adding.
    b1->key = b2->key = field->key;
    EXPECT_EQ(f.getHandleByKey(field->key), b2);
    EXPECT_EQ(f.getHandleByKey("none"), nullptr);
}

TEST_F(FieldsServiceTest, PageHandlesAndRekeying) {
    FieldsService& f = FieldsService::instance();
    const auto a = addDoc("a.pdf");
    auto p1 = PdfPageHandle::real(1, "a.pdf", 1);
    f.addPdfPageHandle(p1);
    // An equal key is already present, so the first handle stays; the next check compares pointers
    // to prove it.
    f.addPdfPageHandle(PdfPageHandle::real(1, "a.pdf", 1));
    EXPECT_EQ(f.getPdfPageHandle("1-a.pdf-1"), p1);
    f.addPdfPageHandle(PdfPageHandle::real(1, "a.pdf", 2));
    f.addPdfPageHandle(PdfPageHandle::real(2, "a.pdf", 1));

    select(a);
    const auto field = f.addSignPadesHandle();
    const auto cades = f.addSignCadesHandle();
    f.addCaDESCommandHandle(a->key, 0, "a.pdf");

    // Renaming to the same name must leave the keys as they are, not lose the entries while moving
    // them.
    f.rekeyDocumentPages(1, "a.pdf", "a.pdf");
    EXPECT_EQ(field->pageHandleKey, "1-a.pdf-1");

    f.rekeyDocumentPages(1, "a.pdf", "a-signed.pdf");
    EXPECT_EQ(f.getPdfPageHandle("1-a.pdf-1"), nullptr);
    // Rekeying moves the same handle object to the new key and updates the key stored in it, so
    // holders of p1 see the change.
    EXPECT_EQ(f.getPdfPageHandle("1-a-signed.pdf-1"), p1);
    EXPECT_EQ(p1->key, "1-a-signed.pdf-1");
    EXPECT_NE(f.getPdfPageHandle("1-a-signed.pdf-2"), nullptr);
    EXPECT_NE(f.getPdfPageHandle("2-a.pdf-1"), nullptr);               // another document's page
    EXPECT_EQ(f.getFielsByPageHandle("1-a-signed.pdf-1").size(), 2u);  // the field and the level box
    // Fields that are not drawn on a page follow the rename too, under page 0.
    EXPECT_EQ(cades->pageHandleKey, "1-a-signed.pdf-0");
    // The field key is its identity and does not change.
    EXPECT_TRUE(field->key.contains("|1-a.pdf-1|"));

    // A reset drops the page handles as well as the fields.
    f.reset();
    EXPECT_EQ(f.getPdfPageHandle("1-a-signed.pdf-1"), nullptr);
    EXPECT_EQ(f.numSigningFields(), 0);
}

TEST_F(FieldsServiceTest, TimestampMixes) {
    FieldsService& f = FieldsService::instance();
    const auto a = addDoc("a.pdf");
    const auto b = addDoc("b.pdf");
    select(a);
    const auto p1 = f.addSignPadesHandle();
    const auto p2 = f.addSignPadesHandle();
    const auto c1 = f.addSignCadesHandle();
    select(b);
    const auto c2 = f.addSignCadesHandle();
    struct Case {
        bool p1, p2, c1, c2, padesMixed, cadesMixed;
    };
    // A kind is mixed when some of its fields have the timestamp on and others have it off. The
    // third row has both PAdES fields on, so not mixed, and one of two CAdES fields on, so mixed.
    const Case cases[] = {
        {false, false, false, false, false, false},
        {true, false, true, true, true, false},
        {true, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        p1->fieldSettings.tsp = c.p1;
        p2->fieldSettings.tsp = c.p2;
        c1->fieldSettings.tsp = c.c1;
        c2->fieldSettings.tsp = c.c2;
        // The options were written straight into the handles, so the mixed flags are stale until
        // this call.
        f.rebuildTspSettings();
        EXPECT_EQ(f.padesTspMixed, c.padesMixed);
        EXPECT_EQ(f.cadesTspMixed, c.cadesMixed);
    }
    // The last case left the timestamp on for c2 alone.
    EXPECT_EQ(f.numSigningTimestampCades(), 1);
    // Removal by type and document takes c2 and leaves c1, which belongs to the other document.
    f.removeFieldByType(T::cades, b->key);
    EXPECT_EQ(f.numSigningFieldsCades(), 1);
}

TEST(FieldsPlacement, FieldSize) {
    struct Case {
        double ratio, width, height;
    };
    // Height is width times ratio, and the width is either 225 or 105. A ratio of 0.4 still gets
    // the wide form, 225 by 90, while 0.5 gets the narrow one, 105 by 52.5.
    const Case cases[] = {{0.5, 105, 52.5}, {0.25, 225, 56.25}, {0.4, 225, 90}, {1.0, 105, 105}, {1.0 / 6, 225, 37.5}};
    for (const Case& c : cases) {
        const auto [w, h] = FieldsService::padesFieldSize(c.ratio);
        EXPECT_DOUBLE_EQ(w, c.width) << c.ratio;
        EXPECT_DOUBLE_EQ(h, c.height) << c.ratio;
    }
}

TEST(FieldsPlacement, StartingPoint) {
    struct Case {
        const char* what;
        QRectF visible;
        double w, h, x, y;
    };
    // An A4 page (595 x 842) at the top of the document; its bottom edge at 842.
    const Case cases[] = {
        {"page runs below the view", QRectF(0, 0, 800, 600), 105, 52.5, 440, 547.5},
        {"page runs below the view, wide field", QRectF(0, 0, 800, 600), 225, 56.25, 320, 543.75},
        {"whole page visible", QRectF(0, 0, 800, 1000), 105, 52.5, 440, 709.5},
        {"less than half visible", QRectF(0, 500, 800, 500), 225, 56.25, 320, 705.75},
        {"page wider than the view", QRectF(100, 0, 400, 1000), 105, 52.5, 395, 709.5},
        {"page ends inside the view", QRectF(100, 0, 550, 1000), 105, 52.5, 390, 709.5},
        {"view narrower than the field", QRectF(20, 0, 80, 1000), 105, 52.5, 20, 709.5},
        {"view narrower than the field at 0", QRectF(0, 0, 100, 1000), 105, 52.5, 0, 709.5},
        {"visible bottom near the page top", QRectF(0, 0, 800, 30), 105, 52.5, 440, 30},
    };
    // With the whole page visible, x is 595 - 105 - 50 = 440 and y is 842 - 52.5 - 80 = 709.5. If
    // the view ends at 600, above the page's bottom edge, y is 600 - 52.5 = 547.5, with no bottom
    // margin.
    for (const Case& c : cases) {
        const ViewerPageGeometry g{595, 842, c.visible, QRectF(0, 841, 1, 1)};
        EXPECT_EQ(FieldsService::placement(g, c.w, c.h, {}), QPointF(c.x, c.y)) << c.what;
    }
    // The view ends above the page (a page lower in the document): the top edge.
    const ViewerPageGeometry below{595, 842, QRectF(0, 0, 800, 50), QRectF(0, 941, 1, 1)};
    // The marker's bottom is 942, so the page starts at 942 - 842 = 100, below the view's end at
    // 50. The negative offset becomes 0.
    EXPECT_EQ(FieldsService::placement(below, 105, 52.5, {}), QPointF(440, 0));
}

TEST(FieldsPlacement, AvoidsTakenSpots) {
    const ViewerPageGeometry g = wholePage();  // start (440, 709.5) for 105 x 52.5
    // A 2 by 2 square around a point blocks one candidate and leaves its neighbours, 50 away,
    // free.
    const auto dot = [](double x, double y) { return QRectF(x - 1, y - 1, 2, 2); };
    struct Case {
        const char* what;
        std::vector<QRectF> taken;
        QPointF expected;
    };
    // A spot is taken when the field's top-left point falls in a taken rectangle; overlap of the
    // whole field does not count. In the second case the field at (390, 659.5) reaches (495, 712)
    // and overlaps the rectangle, yet the spot is accepted.
    const Case cases[] = {
        {"free", {}, {440, 709.5}},
        {"first spot taken: 50 up and left", {QRectF(400, 700, 150, 45)}, {390, 659.5}},
        {"edges count as taken", {QRectF(290, 659.5, 100, 50)}, {440, 709.5}},
        {"edges count as taken, second try", {QRectF(440, 709.5, 10, 10), QRectF(290, 659.5, 100, 50)}, {340, 609.5}},
        {"five spots taken: restart 75 left and 25 up",
         {dot(440, 709.5), dot(390, 659.5), dot(340, 609.5), dot(290, 559.5), dot(240, 509.5)},
         {365, 684.5}},
        {"every spot taken: the first spot", {QRectF(0, 0, 1000, 1000)}, {440, 709.5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldsService::placement(g, 105, 52.5, c.taken), c.expected) << c.what;

    // Near the corner a step that would go below 0 is skipped on that axis.
    const ViewerPageGeometry small{140, 842, QRectF(0, 0, 800, 1000), QRectF(0, 841, 1, 1)};
    // The page is too narrow for the margin: 140 - 105 - 50 = -15, so x becomes 0.
    EXPECT_EQ(FieldsService::placement(small, 105, 52.5, {}), QPointF(0, 709.5));
    // From x = 0 a step left would give -50, so x stays, while y still moves from 709.5 to 659.5.
    EXPECT_EQ(FieldsService::placement(small, 105, 52.5, {QRectF(0, 700, 10, 10)}), QPointF(0, 659.5));
}

TEST_F(FieldsServiceTest, NewPadesFieldIsPlacedByTheViewer) {
    FieldsService& f = FieldsService::instance();
    FakeViewer viewer;
    viewer.page = 2;
    f.setViewer(&viewer);
    const auto a = addDoc("a.pdf");
    select(a);
    const auto first = f.addSignPadesHandle();
    EXPECT_EQ(first->pageHandleKey, "1-a.pdf-2");
    EXPECT_EQ(first->position._page, 2);
    EXPECT_EQ(first->position.left, -1);  // until the viewer runs the placement
    // One add asks for the geometry once, for the page the viewer was showing at that moment.
    EXPECT_EQ(viewer.requestedPages, std::vector<int>{2});
    // The size is known as soon as the field is added; just the position waits for the viewer.
    const double w = first->position.width;
    const double h = first->position.height;
    viewer.runPending(wholePage());
    EXPECT_EQ(QPointF(first->position.left, first->position.top), FieldsService::placement(wholePage(), w, h, {}));

    // The second field avoids the first one.
    const auto second = f.addSignPadesHandle();
    viewer.runPending(wholePage());
    // The first field's corner is the starting spot, so the second steps 50 left and 50 up, as in
    // the placement table.
    EXPECT_EQ(second->position.left, first->position.left - 50);
    EXPECT_EQ(second->position.top, first->position.top - 50);
    f.setViewer(nullptr);
}

TEST_F(FieldsServiceTest, SizeFollowsTheSignersAppearance) {
    Signer& signer = Signer::instance();
    // The two appearances differ in both ratio and timestamp, so a field that took its values from
    // the wrong one would fail.
    for (const auto& [key, ratio, tsp] : {std::tuple{"half", 0.5, true}, std::tuple{"quarter", 0.25, false}}) {
        auto settings = std::make_shared<SignatureSettings>();
        settings->key = key;
        settings->tsp = tsp;
        settings->preference->setLayout(QStringLiteral("LEFT"));
        settings->preference->ratio = ratio;
        signer.signatureSettings.push_back(settings);
    }
    const auto a = addDoc("a.pdf");
    select(a);
    struct Case {
        QString prefKey;
        double width, height;
        bool tsp;
    };
    const Case cases[] = {{"half", 105, 52.5, true}, {"quarter", 225, 56.25, false}};
    for (const Case& c : cases) {
        signer.setSelectedPreview(c.prefKey);
        // A new PAdES field takes its key, timestamp option and size from the selected appearance
        // at the time it is added.
        const auto field = FieldsService::instance().addSignPadesHandle();
        EXPECT_EQ(field->fieldSettings.prefKey, c.prefKey);
        EXPECT_EQ(field->fieldSettings.tsp, c.tsp);
        EXPECT_DOUBLE_EQ(field->position.width, c.width);
        EXPECT_DOUBLE_EQ(field->position.height, c.height);
    }
    // Other kinds never take the timestamp option from the appearance.
    signer.setSelectedPreview(QStringLiteral("half"));
    EXPECT_FALSE(FieldsService::instance().addSignCadesHandle()->fieldSettings.tsp);

    // Index 0 is the first PAdES field, made with the appearance "half" and so with its timestamp
    // on.
    const auto field = FieldsService::instance().getHandle(MySignState::added, 0);
    // Changing the appearance also takes over its timestamp option, which goes from on to off.
    field->changePreference(QStringLiteral("quarter"));
    EXPECT_EQ(field->fieldSettings.prefKey, "quarter");
    EXPECT_FALSE(field->fieldSettings.tsp);
}
