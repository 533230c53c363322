/*
 * Pins down the keys, defaults and view geometry of signature field handles. A page key is built
 * from a document index, file name and page, and is then nested in a field key between the
 * document key and the field's id. Positions are kept in page units, and turned into view
 * rectangles by rotation and zoom, or by zoom alone for a field still to be signed.
 */
#include "core/models/pdf_field_handle.h"

#include <gtest/gtest.h>

TEST(PdfFieldHandle, Keys) {
    EXPECT_EQ(PdfPageHandle::buildKey(3, "my-file.pdf", 2), "3-my-file.pdf-2");
    EXPECT_EQ(PdfFieldHandle::buildKey("doc", "3-my-file.pdf-2", "id"), "doc|3-my-file.pdf-2|id");
    const std::pair<const char*, const char*> cases[] = {
        {"doc|1-a.pdf-1|x", "doc"}, {"no-separator", "no-separator"}, {"|rest", ""}, {"", ""}};
    // The document key is the text before the first bar. Without a bar it is the whole key, and
    // with a leading bar it is empty.
    for (const auto& [key, docKey] : cases)
        EXPECT_EQ(PdfFieldHandle::docKeyOf(key), docKey) << key;

    const auto h = PdfFieldHandle::generic("doc", 1, "1-a.pdf-1", MySignType::pades);
    EXPECT_TRUE(h->key.startsWith("doc|1-a.pdf-1|"));
    EXPECT_EQ(h->getDocKey(), "doc");
    // The generated id is 36 characters long and differs between two handles made with the same
    // arguments.
    EXPECT_EQ(h->key.size(), QString("doc|1-a.pdf-1|").size() + 36);
    EXPECT_NE(PdfFieldHandle::generic("doc", 1, "1-a.pdf-1", MySignType::pades)->key, h->key);
    EXPECT_EQ(h->state, MySignState::added);
    EXPECT_EQ(h->position, PdfFieldPos{});
}

TEST(PdfFieldHandle, CadesOnEnvelopeIsNested) {
    // The p7m type is not kept: the handle becomes a CAdES one with the nested form, while plain
    // CAdES starts with none.
    const auto onP7m = PdfFieldHandle::generic("d", 1, "1-a.p7m-0", MySignType::p7m);
    EXPECT_EQ(onP7m->type, MySignType::cades);
    EXPECT_EQ(onP7m->fieldSettings.cadesType, CadesTypeList::matrioska);
    const auto plain = PdfFieldHandle::generic("d", 1, "1-a.pdf-0", MySignType::cades);
    EXPECT_EQ(plain->fieldSettings.cadesType, CadesTypeList::none);
    EXPECT_EQ(plain->fieldSettings.timestampMode, TimestampMode::attached);
    EXPECT_FALSE(plain->fieldSettings.tspRequested);

    // Here the caller supplies the id, so the same signature gives the same key whenever its box
    // is built again.
    const auto box = PdfFieldHandle::signed_("d", 2, "1-a.pdf-1", "Sig1", MySignType::pades, MySignState::signed_);
    EXPECT_EQ(box->key, "d|1-a.pdf-1|Sig1");
    EXPECT_EQ(box->state, MySignState::signed_);
}

TEST(PdfFieldPos, DefaultsAndSetters) {
    PdfFieldPos p;
    EXPECT_EQ(p._page, 0);
    EXPECT_EQ(p.top, -1);
    EXPECT_EQ(p.left, -1);
    EXPECT_EQ(p.width, 150);
    EXPECT_EQ(p.height, 45);
    EXPECT_EQ(p.right, -1);
    EXPECT_EQ(p.bottom, -1);
    p.right = 300;
    p.bottom = 90;
    // Setting a size drops the right and bottom edges to -1, since the old ones would contradict
    // the new size. setLTWH does the same.
    p.setWH(10, 20);
    EXPECT_EQ(p.right, -1);
    EXPECT_EQ(p.bottom, -1);
    p.right = 300;
    p.bottom = 90;
    p.setLTWH(1, 2, 3, 4);
    EXPECT_EQ(p, (PdfFieldPos{0, 1, 2, 3, 4, -1, -1}));
    EXPECT_EQ(p.getHeight(), 4);
}

// The view lists top, left, width and height. The size comes from the edges, 300 - 100 = 200 by 90
// - 50 = 40, and not from the default 150 by 45. A quarter turn swaps the two: at 90 degrees top
// is 100 and left is 842 - 90 = 752. At 270 degrees top is 595 - 300 = 295 and left is 50. Zoom
// comes last, so 752 becomes 1504 at zoom 2.
TEST(PdfFieldToView, RotationTable) {
    // An existing signature at left 100, top 50, right 300, bottom 90 on an A4 page shown
    // landscape when rotated (W x H as displayed).
    struct Case {
        PageRotation rotation;
        double w, h, zoom;
        PdfFieldToView view;
    };
    const Case cases[] = {
        {PageRotation::None, 595, 842, 1, {50, 100, 200, 40}},
        {PageRotation::Clockwise90, 842, 595, 1, {100, 752, 40, 200}},
        {PageRotation::Clockwise180, 595, 842, 1, {752, 295, 200, 40}},
        {PageRotation::Clockwise270, 842, 595, 1, {295, 50, 40, 200}},
        {PageRotation::Clockwise90, 842, 595, 2, {200, 1504, 80, 400}},
    };
    for (const Case& c : cases) {
        PdfFieldHandle h;
        h.position.left = 100;
        h.position.top = 50;
        h.position.right = 300;
        h.position.bottom = 90;
        h.pageW = c.w;
        h.pageH = c.h;
        h.pageR = c.rotation;
        h.zoomFactor = c.zoom;
        EXPECT_EQ(h.getFieldToView(), c.view) << static_cast<int>(c.rotation) << " zoom " << c.zoom;
    }
}

// The values are multiplied by the zoom, 10 * 1.5 = 15 and 45 * 1.5 = 67.5, with the same result
// for each rotation tried.
TEST(PdfFieldToView, FieldToSignIgnoresRotation) {
    PdfFieldHandle h;
    h.position.setLTWH(10, 20, 150, 45);
    h.pageW = 842;
    h.pageH = 595;
    for (PageRotation r : {PageRotation::None, PageRotation::Clockwise90, PageRotation::Clockwise270}) {
        h.pageR = r;
        EXPECT_EQ(PdfFieldToView::from(h, 1.5), (PdfFieldToView{15, 30, 225, 67.5}));
    }
}

TEST(FieldEnums, TextForms) {
    EXPECT_EQ(toText(MySignType::pades), "MySignType.pades");
    EXPECT_EQ(toText(MySignType::cmd), "MySignType.cmd");
    EXPECT_EQ(toText(MySignState::signed_), "MySignState.signed");
    // A value without a name is written as its number instead of failing.
    EXPECT_EQ(toText(static_cast<MySignState>(1)), "MySignState.1");
    EXPECT_EQ(toText(CadesTypeList::matrioska), "CadesTypeList.matrioska");
    EXPECT_EQ(toText(TimestampMode::detached), "TimestampMode.detached");
    EXPECT_EQ(static_cast<int>(MySignState::cmd), 4);
    EXPECT_EQ(displayText(CadesTypeList::none), "");
    EXPECT_EQ(displayText(CadesTypeList::parallel), "(.p7m)");
    EXPECT_EQ(displayText(CadesTypeList::matrioska), "(.p7m.p7m)");
}
