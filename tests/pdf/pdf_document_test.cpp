/*
 * Checks how a PDF held in memory is opened and read: pages, form fields, signature values,
 * cross-reference kind, repair and damage reports, and PDF dates. Most tests build their bytes
 * with makeSamplePdf, whose customising hook edits the QPDF objects before they are written, and
 * then compare what PdfDocument reads back. Other tests spoil finished bytes to see whether
 * opening fails with a PdfError or reports a recovery. The tests share only small helpers and no
 * state, so they can run in any order.
 */
#include "pdf/pdf_document.h"
#include "pdf/pdf_date.h"
#include "pdf/pdf_error.h"

#include "pdf_samples.h"

#include <gtest/gtest.h>

#include <string>

using namespace pdf;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A form with a text field, a nested unsigned signature field, a signed one and one whose
// value lacks every entry.
void addForm(QPDF& q) {
    auto pages = q.getAllPages();
    auto add = [&](QPDFObjectHandle page, QPDFObjectHandle annot) {
        // A page may have no annotation array yet; appending needs one, and a second call for the
        // same page extends the array already there.
        if (!page.getKey("/Annots").isArray())
            page.replaceKey("/Annots", QPDFObjectHandle::newArray());
        page.getKey("/Annots").appendItem(annot);
    };
    auto text = q.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [100 700 300 720] >>"));
    add(pages[0], text);

    // Only the parent holds /FT and only the two upper nodes hold /T, so the type must be
    // inherited and the name joined along the path to "parent.child".
    auto parent = q.makeIndirectObject(QPDFObjectHandle::parse("<< /T (parent) /FT /Sig >>"));
    auto child = q.makeIndirectObject(QPDFObjectHandle::parse("<< /T (child) >>"));
    // The corners are given in reverse, right before left and top before bottom, so the reader has
    // to put them in order.
    auto widget =
        q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /Rect [300 100 200 50] >>"));
    widget.replaceKey("/Parent", child);
    widget.replaceKey("/P", pages[1]);  // found through /P only: not in the page's annotations
    child.replaceKey("/Parent", parent);
    child.replaceKey("/Kids", QPDFObjectHandle::newArray({widget}));
    parent.replaceKey("/Kids", QPDFObjectHandle::newArray({child}));

    // /Reason is present but empty, to tell an empty entry from a missing one.
    auto value = q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /Name (Mario Rossi) "
        "/M (D:20260102030405+01'00') /Reason () /ByteRange [0 10 20 30] /Contents <3082ABCD> >>"));
    // The name is a hex string in UTF-16BE with a byte order mark, and must come back as UTF-8.
    auto sig = q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T <FEFF005300690067006E00E0> /Rect [10 10 110 60] >>"));
    sig.replaceKey("/V", value);
    add(pages[1], sig);

    auto bare = q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (bare) /V << /ByteRange [0 1.5 2 3] >> /Rect [0 0 1 1] >>"));
    add(pages[0], bare);

    auto form = q.makeIndirectObject(QPDFObjectHandle::parse("<< /SigFlags 3 >>"));
    // The signed field on page 2 stands before the bare one on page 1, so a listing sorted by page
    // would not match the expected order.
    form.replaceKey("/Fields", QPDFObjectHandle::newArray({text, parent, sig, bare}));
    q.getRoot().replaceKey("/AcroForm", form);
}

}  // namespace

TEST(PdfDocument, ListsPagesWithBoxesAndRotation) {
    auto bytes =
        makeSamplePdf({{612, 792, 0, {}}, {595, 842, 90, "[10 20 500 900]"}, {300, 400, -90, {}}, {300, 400, 45, {}}});
    auto doc = PdfDocument::open(bytes);
    ASSERT_EQ(doc.pageCount(), 4);
    const auto& pages = doc.pages();
    EXPECT_EQ(pages[0].number, 1);
    EXPECT_EQ(pages[0].mediaBox, (PdfRect{0, 0, 612, 792}));
    EXPECT_EQ(pages[0].cropBox, pages[0].mediaBox);
    EXPECT_EQ(pages[0].rotation, 0);
    // The crop box reaches up to 900 but the page ends at 842. Width is then 500 - 10 = 490 and
    // height 842 - 20 = 822; the rotation by 90 does not swap them.
    EXPECT_EQ(pages[1].cropBox, (PdfRect{10, 20, 500, 842}));  // clipped to the media box
    EXPECT_DOUBLE_EQ(pages[1].width(), 490);
    EXPECT_DOUBLE_EQ(pages[1].height(), 822);
    EXPECT_EQ(pages[1].rotation, 90);
    // Rotation is brought into the range from 0 up to 360, so -90 becomes 270; 45 is no multiple
    // of 90 and counts as 0.
    EXPECT_EQ(pages[2].rotation, 270);
    EXPECT_EQ(pages[3].rotation, 0);
    EXPECT_FALSE(doc.encrypted());
    EXPECT_FALSE(doc.repaired());
    EXPECT_EQ(doc.lastXrefKind(), XrefKind::Table);
    // The form of std::equal with both ends also compares the lengths, so missing or extra bytes
    // fail too.
    EXPECT_TRUE(std::equal(doc.bytes().begin(), doc.bytes().end(), bytes.begin(), bytes.end()));
}

TEST(PdfDocument, InheritsRotationAndBoxesFromThePageTree) {
    auto bytes = makeSamplePdf(2, customised([](QPDF& q) {
                                   auto root = q.getRoot().getKey("/Pages");
                                   root.replaceKey("/Rotate", QPDFObjectHandle::newInteger(180));
                                   auto page = q.getAllPages()[1];
                                   // A page's own box takes precedence over an inherited one, so
                                   // it has to go before the root's box can apply.
                                   page.removeKey("/MediaBox");
                                   root.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 200 100]"));
                               }));
    auto doc = PdfDocument::open(bytes);
    EXPECT_EQ(doc.pages()[0].rotation, 180);
    EXPECT_EQ(doc.pages()[1].mediaBox, (PdfRect{0, 0, 200, 100}));
}

TEST(PdfDocument, FindsTheLastXrefKind) {
    // Objects inside object streams can only be located through a cross-reference stream, so
    // asking for them forces that kind.
    auto doc = PdfDocument::open(makeSamplePdf(1, withObjectStreams()));
    EXPECT_EQ(doc.lastXrefKind(), XrefKind::Stream);
}

TEST(PdfDocument, ListsFormFieldsInFieldListOrder) {
    auto doc = PdfDocument::open(makeSamplePdf({{}, {400, 500, 90, {}}}, customised(addForm)));
    const auto& fields = doc.formFields();
    ASSERT_EQ(fields.size(), 4u);

    EXPECT_EQ(fields[0].name, "name");
    EXPECT_EQ(fields[0].kind, "Tx");
    EXPECT_EQ(fields[0].page, 1);
    // Bounds are measured from the top of the page: on a height of 792, /Rect 700 to 720 becomes
    // 792 - 720 = 72 to 792 - 700 = 92.
    EXPECT_EQ(fields[0].bounds, (PdfBounds{100, 72, 300, 92}));
    EXPECT_FALSE(fields[0].isSignature());

    EXPECT_EQ(fields[1].name, "parent.child");
    EXPECT_EQ(fields[1].kind, "Sig");  // inherited
    EXPECT_EQ(fields[1].page, 2);
    // With the corners put in order, 500 - 100 = 400 and 500 - 50 = 450; the page's rotation by 90
    // plays no part.
    EXPECT_EQ(fields[1].bounds, (PdfBounds{200, 400, 300, 450}));  // page 2 is 500 high
    EXPECT_FALSE(fields[1].isSigned());

    EXPECT_EQ(fields[2].name, "Signà");
    EXPECT_EQ(fields[2].page, 2);
    ASSERT_TRUE(fields[2].isSigned());
    const auto& sig = *fields[2].signature;
    EXPECT_EQ(sig.name, "Mario Rossi");
    EXPECT_EQ(sig.signingTime, "D:20260102030405+01'00'");
    // The entry is an optional, and an absent one would not equal an empty string, so this also
    // proves that it was found.
    EXPECT_EQ(sig.reason, "");
    EXPECT_EQ(sig.filter, "Adobe.PPKLite");
    EXPECT_EQ(sig.subFilter, "ETSI.CAdES.detached");
    EXPECT_EQ(sig.byteRange, (std::vector<std::int64_t>{0, 10, 20, 30}));
    EXPECT_EQ(sig.contents, (std::vector<std::uint8_t>{0x30, 0x82, 0xAB, 0xCD}));

    // Missing entries stay absent; a byte range with a real number is no byte range.
    ASSERT_TRUE(fields[3].isSigned());
    const auto& bare = *fields[3].signature;
    EXPECT_FALSE(bare.name || bare.signingTime || bare.reason || bare.byteRange || bare.contents);

    // Unsigned signature fields are included and the text field is left out, giving three of the
    // four.
    auto signatures = doc.signatureFields();
    ASSERT_EQ(signatures.size(), 3u);
    EXPECT_EQ(signatures[0].name, "parent.child");
    // Names also cover the inner node "parent", which is no field of its own in the list above,
    // hence five names for four fields.
    EXPECT_EQ(doc.fieldNames(), (std::vector<std::string>{"name", "parent", "parent.child", "Signà", "bare"}));
}

TEST(PdfDocument, SurvivesLoopsInTheFieldTree) {
    auto doc =
        PdfDocument::open(makeSamplePdf(1, customised([](QPDF& q) {
                                            // Both nodes must be indirect, because a cycle can
                                            // only be written to a file through references. Here a
                                            // leads to b and b back to a, so a descent that did
                                            // not notice repeats would never end.
                                            auto a = q.makeIndirectObject(QPDFObjectHandle::parse("<< /T (a) >>"));
                                            auto b = q.makeIndirectObject(QPDFObjectHandle::parse("<< /T (b) >>"));
                                            a.replaceKey("/Kids", QPDFObjectHandle::newArray({b}));
                                            b.replaceKey("/Kids", QPDFObjectHandle::newArray({a}));
                                            auto form = QPDFObjectHandle::newDictionary();
                                            // The same field is listed twice as well, so a repeat
                                            // also occurs without a loop.
                                            form.replaceKey("/Fields", QPDFObjectHandle::newArray({a, a}));
                                            q.getRoot().replaceKey("/AcroForm", form);
                                        })));
    EXPECT_NO_THROW(doc.formFields());
}

TEST(PdfDocument, BrokenInputGivesAClearError) {
    const auto good = makeSamplePdf(2);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"not a PDF", bytesOf("hello, this is not a PDF at all")},
        {"header only", bytesOf("%PDF-1.7\n")},
        {"header and garbage",
         bytesOf("%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF")},
        {"first half", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"last half", std::vector<std::uint8_t>(good.begin() + good.size() / 2, good.end())},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept to show that opening leaves the caller's bytes unchanged, whether it succeeds or
        // throws.
        const auto copy = c.bytes;
        // Two outcomes are accepted: a recovered document that says it was repaired, or a PdfError
        // with the open code and a message. An exception of another type is not caught here and
        // fails the test.
        try {
            auto doc = PdfDocument::open(c.bytes);
            // qpdf may recover a file; then it says so and reading stays safe.
            EXPECT_TRUE(doc.repaired());
            EXPECT_NO_THROW(doc.formFields());
        } catch (const PdfError& e) {
            EXPECT_EQ(e.code(), errors::open);
            EXPECT_NE(std::string(e.what()), "");
        }
        EXPECT_EQ(c.bytes, copy);
    }
}

TEST(PdfDocument, DamagedXrefIsReportedAsRepaired) {
    auto bytes = makeSamplePdf(1);
    std::string text(bytes.begin(), bytes.end());
    auto at = text.rfind("startxref");
    ASSERT_NE(at, std::string::npos);
    // Everything from the last startxref on is replaced, and the new offset 12 does not lead to a
    // cross-reference section. The objects themselves are untouched, so the page is still found,
    // but there is no last section whose kind could be told.
    text.replace(at, std::string::npos, "startxref\n12\n%%EOF\n");
    auto doc = PdfDocument::open(bytesOf(text));
    EXPECT_TRUE(doc.repaired());
    EXPECT_EQ(doc.pageCount(), 1);
    EXPECT_FALSE(doc.lastXrefKind());
}

// A trailer /Size larger than the objects need changes nothing a reader reads; one too small may
// leave the last object out, which stays damage.
TEST(PdfDocument, OnlyATrailerSizeThatLeavesObjectsOutIsDamage) {
    const auto pdf = makeSamplePdf(1);
    EXPECT_FALSE(PdfDocument::open(pdf).damage());
    for (const int larger : {1, 10})
        EXPECT_FALSE(PdfDocument::open(withTrailerSize(pdf, larger)).damage()) << larger;
    const auto smaller = PdfDocument::open(withTrailerSize(pdf, -1)).damage();
    // Stops here when no damage is reported, since the next line dereferences the optional.
    ASSERT_TRUE(smaller);
    EXPECT_NE(smaller->find("reported number of objects"), std::string::npos) << *smaller;
}

TEST(PdfDate, FormatsAndParses) {
    EXPECT_EQ(formatPdfDate(1'767'225'600'000), "D:20260101000000+00'00'");
    struct Case {
        const char* text;
        std::optional<std::int64_t> ms;
    };
    // The first five texts name the same instant: 01:00 at +01'00' and 19:00 the day before at
    // -05'00 are both midnight UTC. The D: prefix and the last apostrophe may be left out, and
    // "D:2026" takes the first of January, midnight and UTC for what it omits. 30 February is
    // refused, and so are 13 digits, which leave the seconds with one digit.
    const Case cases[] = {
        {"D:20260101000000+00'00'", 1'767'225'600'000},
        {"D:20260101010000+01'00'", 1'767'225'600'000},
        {"20251231190000-05'00", 1'767'225'600'000},
        {"D:20260101000000Z", 1'767'225'600'000},
        {"D:2026", 1'767'225'600'000},
        {"D:20260230000000Z", std::nullopt},
        {"D:2026010100000", std::nullopt},
        {"garbage", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsePdfDate(c.text), c.ms) << c.text;
}
