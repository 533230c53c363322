#include "signatures/analysis/document_pades.h"

#include "signatures/cms/signature_exception.h"

#include "analysis_fixtures.h"
#include "crafted_updates.h"
#include "pdf_checks.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace {

bool hasRecord(const std::vector<CapturedLogRecord>& records, const QString& start) {
    return std::any_of(records.begin(), records.end(),
                       [&](const CapturedLogRecord& r) { return r.message.startsWith(start); });
}

DocumentPades analyse(const std::vector<std::uint8_t>& pdf, std::vector<CapturedLogRecord>* records = nullptr) {
    auto [document, captured] = parseAndValidatePadesInIsolate(pdf, LogLevel::ALL.value());
    if (records)
        *records = std::move(captured);
    return std::move(document);
}

// Analyses an updated file, kept under `kept`, and checks its first signature: its own bytes hold,
// and it reads changed after signing exactly when a reason is given, which its change reason holds
// and the trace names.
DocumentPades expectFirstSignature(const QString& kept, const std::vector<std::uint8_t>& bytes, const char* reason) {
    keepTestOutput(kept, asQByteArray(bytes));
    std::vector<CapturedLogRecord> records;
    DocumentPades document = analyse(bytes, &records);
    if (document.signatures.empty()) {
        ADD_FAILURE() << "no signatures";
        return document;
    }
    const SignaturePades& first = document.signatures[0];
    EXPECT_EQ(first.name, "Signature1");
    EXPECT_TRUE(first.valid);
    EXPECT_FALSE(first.coversWholeFile);
    EXPECT_EQ(first.changedAfterSigning, reason != nullptr) << first.changeReason;
    if (reason) {
        EXPECT_NE(first.changeReason.find(reason), std::string::npos) << first.changeReason;
        EXPECT_TRUE(hasRecord(records, "PADES.CHANGED.AFTER.SIGNING: Signature1 | "));
    }
    return document;
}

}  // namespace

TEST(DocumentPades, FindsBothSignaturesAddedByPdfsig) {
    const qint64 before = QDateTime::currentSecsSinceEpoch() - 2;
    const auto once = NssSigner::instance().sign(makeSamplePdf(2), "First");
    const auto twice = NssSigner::instance().sign(once, "Second");
    const qint64 after = QDateTime::currentSecsSinceEpoch() + 2;
    const QString kept = keepTestOutput("analysis-pdfsig-two.pdf", asQByteArray(twice));
    ASSERT_EQ(pdfsig(kept).valid, 2) << pdfsig(kept).text.toStdString();

    const DocumentPades document = analyse(twice);
    ASSERT_EQ(document.signatures.size(), 2u);
    const char* names[] = {"First", "Second"};
    for (std::size_t i = 0; i < 2; ++i) {
        const SignaturePades& s = document.signatures[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(s.name, names[i]);
        EXPECT_TRUE(s.present);
        EXPECT_EQ(s.page, 1);
        // pdfsig adds an invisible widget, [0 0 0 0], on the first page of 792 points.
        EXPECT_DOUBLE_EQ(s.left, 0);
        EXPECT_DOUBLE_EQ(s.right, 0);
        EXPECT_DOUBLE_EQ(s.top, 792);
        EXPECT_DOUBLE_EQ(s.bottom, 792);
        EXPECT_EQ(s.signerName, "Mario Rossi");
        ASSERT_TRUE(s.signingDate);
        EXPECT_GE(*s.signingDate / 1000, before);
        EXPECT_LE(*s.signingDate / 1000, after);
        EXPECT_EQ(s.byteRange.size(), 4u);
        EXPECT_TRUE(s.analysed);
        EXPECT_TRUE(s.integrity);
        EXPECT_TRUE(s.valid);
        // pdfsig's second update adds only a signature.
        EXPECT_FALSE(s.changedAfterSigning);
        EXPECT_EQ(s.coversWholeFile, i == 1);
        ASSERT_TRUE(s.signerInfo);
        EXPECT_EQ(s.signerInfo->serial().toString(), "4660");  // 0x1234
        EXPECT_FALSE(s.certificates.empty());
    }
    EXPECT_EQ(document.signatures[0].toString(), "First|1|0|792|0|792|Mario Rossi");
}

TEST(DocumentPades, AFieldWithoutADateIsListedWithTheSignaturesAfterIt) {
    const TestCmsSigner signer;
    WriterCmsSigner external(signer);
    const auto undated = signWithoutDate(makeSamplePdf(1), visibleField("Undated", 1, 50, 60), external);
    const auto both = NssSigner::instance().sign(undated, "Dated");
    const QString kept = keepTestOutput("analysis-undated-then-pdfsig.pdf", asQByteArray(both));
    ASSERT_EQ(pdfsig(kept).valid, 2) << pdfsig(kept).text.toStdString();

    const DocumentPades document = analyse(both);
    ASSERT_EQ(document.signatures.size(), 2u);
    const SignaturePades& a = document.signatures[0];
    EXPECT_EQ(a.name, "Undated");
    EXPECT_FALSE(a.signingDate);
    EXPECT_EQ(a.page, 1);
    EXPECT_DOUBLE_EQ(a.left, 50);
    EXPECT_TRUE(a.valid);
    const SignaturePades& b = document.signatures[1];
    EXPECT_EQ(b.name, "Dated");
    EXPECT_TRUE(b.signingDate);
    EXPECT_TRUE(b.valid);
}

TEST(DocumentPades, FieldsWithoutAPageOrWithoutTheirValueAreListedAsFailed) {
    const auto base = pdfWithUnplacedAndEmptySignatures();
    const TestCmsSigner signer;
    const auto bytes = signWithWriter(base, visibleField("Good", 1, 300, 500), signer);
    keepTestOutput("analysis-unplaced-and-empty.pdf", asQByteArray(bytes));

    const DocumentPades document = analyse(bytes);
    ASSERT_EQ(document.signatures.size(), 3u);
    const SignaturePades& unplaced = document.signatures[0];
    EXPECT_EQ(unplaced.name, "Unplaced");
    EXPECT_EQ(unplaced.page, 0);
    EXPECT_DOUBLE_EQ(unplaced.right, 0);
    EXPECT_EQ(unplaced.signingDate, 1'767'225'600'000);
    const SignaturePades& empty = document.signatures[1];
    EXPECT_EQ(empty.name, "Empty");
    EXPECT_EQ(empty.page, 1);
    EXPECT_TRUE(empty.byteRange.empty());
    EXPECT_FALSE(empty.signingDate);
    for (const SignaturePades* s : {&unplaced, &empty}) {
        SCOPED_TRACE(s->name);
        EXPECT_TRUE(s->present);
        EXPECT_TRUE(s->analysed);
        EXPECT_FALSE(s->valid);
    }
    EXPECT_EQ(document.signatures[2].name, "Good");
    EXPECT_TRUE(document.signatures[2].valid);
}

TEST(DocumentPades, ReadsVisibleFieldsOfTheWriterAndSkipsUnsignedOnes) {
    const TestCmsSigner signer("Anna Bianchi");
    // An empty signature field comes first in the form's field list.
    auto base = makeSamplePdf(std::vector<SamplePage>(2), customised([](QPDF& q) {
                                  auto page = q.getAllPages().at(0);
                                  auto widget = q.makeIndirectObject(QPDFObjectHandle::parse(
                                      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Empty) /Rect [10 10 60 40] >>"));
                                  widget.replaceKey("/P", page);
                                  page.replaceKey("/Annots", QPDFObjectHandle::newArray({widget}));
                                  auto acro = q.makeIndirectObject(QPDFObjectHandle::parse("<< /SigFlags 3 >>"));
                                  acro.replaceKey("/Fields", QPDFObjectHandle::newArray({widget}));
                                  q.getRoot().replaceKey("/AcroForm", acro);
                              }));
    const auto signedOnce = signWithWriter(base, visibleField("Signature1", 2, 50, 60), signer);
    const auto signedTwice = signWithWriter(signedOnce, visibleField("Signature2", 1, 300, 500), signer);
    const QString kept = keepTestOutput("analysis-writer-two.pdf", asQByteArray(signedTwice));
    ASSERT_EQ(pdfsig(kept).valid, 2) << pdfsig(kept).text.toStdString();

    const DocumentPades document = analyse(signedTwice);
    ASSERT_EQ(document.signatures.size(), 2u);
    const SignaturePades& a = document.signatures[0];
    EXPECT_EQ(a.name, "Signature1");
    EXPECT_EQ(a.page, 2);
    EXPECT_DOUBLE_EQ(a.left, 50);
    EXPECT_DOUBLE_EQ(a.top, 60);
    EXPECT_DOUBLE_EQ(a.right, 200);
    EXPECT_DOUBLE_EQ(a.bottom, 105);
    EXPECT_EQ(a.signerName, "Anna Bianchi");
    EXPECT_EQ(a.signingDate, 1'767'225'600'000);
    EXPECT_TRUE(a.valid);
    const SignaturePades& b = document.signatures[1];
    EXPECT_EQ(b.name, "Signature2");
    EXPECT_EQ(b.page, 1);
    EXPECT_DOUBLE_EQ(b.left, 300);
    EXPECT_DOUBLE_EQ(b.bottom, 545);
    EXPECT_TRUE(b.valid);
}

TEST(DocumentPades, AChangedByteInACoveredRangeBreaksIntegrity) {
    const TestCmsSigner signer;
    auto bytes = signWithWriter(makeSamplePdf(1), visibleField("Signature1", 1, 50, 60), signer);
    // A byte of the binary comment under the header: inside the first covered range, and the
    // file still opens.
    ASSERT_EQ(bytes.at(9), '%');
    bytes[11] ^= 0x01;
    keepTestOutput("analysis-changed-byte.pdf", asQByteArray(bytes));

    const DocumentPades document = analyse(bytes);
    ASSERT_EQ(document.signatures.size(), 1u);
    const SignaturePades& s = document.signatures[0];
    EXPECT_TRUE(s.analysed);
    EXPECT_FALSE(s.integrity);
    EXPECT_FALSE(s.valid);
    // The signer's signature over its attributes is still sound: only the content changed.
    ASSERT_TRUE(s.signerInfo);
    EXPECT_TRUE(s.signerInfo->verified);
}

TEST(DocumentPades, OnlyARangeOfTheWholeRevisionAroundItsOwnContentsIsIntact) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const TestCmsSigner signer;
    const auto bytes = signWithWriter(makeSamplePdf(1), visibleField("Signature1", 1, 50, 60), signer);
    DocumentPades document(bytes);
    document.parse();
    ASSERT_EQ(document.signatures.size(), 1u);
    const std::vector<std::int64_t> r = document.signatures[0].byteRange;
    ASSERT_EQ(r.size(), 4u);
    const std::int64_t a = r[1], b = r[2], c = r[3];
    struct Case {
        const char* what;
        std::vector<std::int64_t> range;
        bool intact;
    };
    const Case cases[] = {
        {"as signed", r, true},
        {"wrapped", {b, c, 0, a}, false},
        {"three numbers", {0, a, b}, false},
        {"six numbers", {0, a, b, c - 10, b + c - 10, 10}, false},
        {"not from the first byte", {1, a - 1, b, c}, false},
        {"gap one byte into the contents", {0, a + 1, b, c - 0}, false},
        {"gap wider than the contents", {0, a - 1, b, c}, false},
        {"overlapping", {0, b, a, c}, false},
        {"empty gap", {0, a, a, c}, false},
        {"ends before the revision", {0, a, b, c - 10}, false},
        {"past the end", {0, a, b, c + 1}, false},
        {"negative", {0, a, b, -1}, false},
        {"overflowing", {0, a, b, kMax}, false},
        {"empty", {}, false},
    };
    for (const Case& x : cases) {
        SCOPED_TRACE(x.what);
        SignaturePades s = document.signatures[0];
        s.byteRange = x.range;
        if (x.intact) {
            EXPECT_NO_THROW(document.validateSignature(s));
            EXPECT_TRUE(s.integrity);
            EXPECT_TRUE(s.valid);
            continue;
        }
        try {
            document.validateSignature(s);
            ADD_FAILURE() << "no failure";
        } catch (const cms::SignatureException& e) {
            EXPECT_EQ(e.code(), "000-SE");
        }
        EXPECT_FALSE(s.integrity);
        EXPECT_FALSE(s.valid);
    }
    EXPECT_TRUE(document.signatures[0].coversWholeFile);
}

TEST(DocumentPades, LaterUpdatesMayAddSignaturesAndValidationDataButNothingElse) {
    const TestCmsSigner signer("Anna Bianchi");
    const auto base = makeSamplePdf(2);
    const auto signedOnce = signWithWriter(base, visibleField("Signature1", 1, 50, 60), signer);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;  // none: nothing else changed
    };
    const Case cases[] = {
        {"page content", withPageContent(signedOnce, 1, "0 0 1 rg 100 100 200 200 re f"), "changed"},
        {"annotation", withAnnotation(signedOnce, 2), "a page"},
        {"second signature", signWithWriter(signedOnce, visibleField("Signature2", 2, 300, 500), signer), nullptr},
        {"validation data", withValidationData(signedOnce, signer.certificateDer()), nullptr},
        {"an empty page content written again",
         withPageContent(signWithWriter(withPageContent(base, 1, ""), visibleField("Signature1", 1, 50, 60), signer), 1,
                         ""),
         nullptr},
        {"page content pointed back at its older body",
         withPageContentPointedBack(signWithWriter(withPageContent(base, 1, "0 0 1 rg 100 100 200 200 re f"),
                                                   visibleField("Signature1", 1, 50, 60), signer),
                                    base, 1),
         "changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The signed bytes are untouched either way.
        const DocumentPades document = expectFirstSignature(
            QStringLiteral("analysis-update-%1.pdf").arg(QString(c.what).replace(' ', '-')), c.bytes, c.reason);
        for (std::size_t i = 1; i < document.signatures.size(); ++i) {
            EXPECT_TRUE(document.signatures[i].coversWholeFile);
            EXPECT_FALSE(document.signatures[i].changedAfterSigning);
        }
    }
}

namespace {

// The page's dictionary written again with `key` set to `value`.
std::vector<std::uint8_t> withPageEntry(const std::vector<std::uint8_t>& pdf, int page, const std::string& key,
                                        const std::function<std::string(pdf::IncrementalWriter&)>& value) {
    return withUpdate(pdf, [&](QPDF& q, pdf::IncrementalWriter& w) {
        QPDFObjectHandle pageObject = q.getAllPages().at(static_cast<std::size_t>(page - 1));
        auto changed = pageObject.shallowCopy();
        changed.removeKey(key);
        w.put(pageObject.getObjectID(), pageObject.getGeneration(),
              withEntry(changed.unparseResolved(), key, value(w)));
    });
}

// The named signature field written again with one more entry.
std::vector<std::uint8_t> withFieldTooltip(const std::vector<std::uint8_t>& pdf, const std::string& name) {
    return withUpdate(pdf, [&](QPDF& q, pdf::IncrementalWriter& w) {
        for (auto field : q.getRoot().getKey("/AcroForm").getKey("/Fields").aitems())
            if (field.getKey("/T").getUTF8Value() == name)
                w.put(field.getObjectID(), field.getGeneration(), withEntry(field.unparseResolved(), "/TU", "(x)"));
    });
}

}  // namespace

// Every signature is judged against the whole file, whatever the updates between: what an update
// changes counts for the signatures before it and not for those after, one undone before the end
// is no change, and a later signature's own field changed counts for it but not for those before.
// A body that two revisions share is read alike only when what it names reads alike in both.
TEST(DocumentPades, EachSignatureReadsWhatChangedAfterItsOwnRevision) {
    const TestCmsSigner signer("Anna Bianchi");
    const auto sign = [&](const std::vector<std::uint8_t>& pdf, int n, int page) {
        return signWithWriter(pdf, visibleField("Signature" + std::to_string(n), page, 50, 60), signer);
    };
    const std::string square = "0 0 1 rg 100 100 200 200 re f";
    const auto base = makeSamplePdf(3);
    const auto blank = withPageContent(base, 2, "");
    // Page 2 names a content stream that no revision holds until an update writes it; an object
    // with a higher number keeps the table's size true.
    const auto unfilled = withPageEntry(base, 2, "/Contents", [](pdf::IncrementalWriter& w) {
        const int contents = w.newObject();
        w.put(w.newObject(), 0, "<< >>");
        return pdf::pdfReference(contents);
    });
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        // By signature, in order; none where the case does not judge it.
        std::vector<std::optional<bool>> changed;
    };
    const Case cases[] = {
        {"a change between the first and second signatures",
         sign(sign(withPageContent(sign(base, 1, 1), 3, square), 2, 2), 3, 3),
         {true, false, false}},
        {"a change after the last signature",
         withPageContent(sign(sign(sign(base, 1, 1), 2, 2), 3, 3), 1, square),
         {true, true, true}},
        {"a change undone before the next signature",
         sign(withPageContent(withPageContent(sign(blank, 1, 1), 2, square), 2, ""), 2, 2),
         {false, false}},
        {"a later signature's own field changed",
         withFieldTooltip(sign(sign(sign(base, 1, 1), 2, 2), 3, 3), "Signature2"),
         {false, true, true}},
        // Page 2 is rewritten last, so both earlier revisions read its first body; the second
        // reads the content stream it names, which then changes; the first names it without
        // holding it, and it is written later.
        {"a content stream written after the first signature and changed after the second",
         sign(withPageContent(sign(withPageContent(sign(unfilled, 1, 1), 2, square), 2, 3), 2, ""), 3, 2),
         {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keepTestOutput(QStringLiteral("analysis-revisions-%1.pdf").arg(QString(c.what).replace(' ', '-')),
                       asQByteArray(c.bytes));
        const DocumentPades document = analyse(c.bytes);
        ASSERT_EQ(document.signatures.size(), c.changed.size());
        for (std::size_t i = 0; i < c.changed.size(); ++i) {
            const SignaturePades& s = document.signatures[i];
            SCOPED_TRACE(s.name);
            EXPECT_TRUE(s.valid);
            if (!c.changed[i])
                continue;
            EXPECT_EQ(s.changedAfterSigning, *c.changed[i]) << s.changeReason;
            EXPECT_EQ(s.changeReason.empty(), !*c.changed[i]);
        }
    }
}

TEST(DocumentPades, BadInputGivesNoSignaturesOrFailsOnlyThatSignature) {
    std::vector<CapturedLogRecord> records;
    const std::string text = "not a PDF at all";
    EXPECT_TRUE(analyse(std::vector<std::uint8_t>(text.begin(), text.end()), &records).signatures.empty());
    EXPECT_TRUE(hasRecord(records, "PADES.OPEN.ERROR: "));

    const TestCmsSigner signer;
    const auto bytes = signWithWriter(makeSamplePdf(1), visibleField("Signature1", 1, 50, 60), signer);
    DocumentPades document(bytes);
    document.parse();
    ASSERT_EQ(document.signatures.size(), 1u);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> contents;
        const char* message;
    };
    const Case cases[] = {
        {"empty contents", {}, "Signature with empty CMS"},
        {"not a CMS", {0x04, 0x01, 0x00}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SignaturePades s = document.signatures[0];
        s.contents = c.contents;
        try {
            document.validateSignature(s);
            ADD_FAILURE() << "no failure";
        } catch (const cms::SignatureException& e) {
            EXPECT_EQ(e.code(), "000-SE");
            if (c.message) {
                EXPECT_EQ(e.message(), c.message);
            }
        }
        EXPECT_FALSE(s.valid);
    }
}

namespace {

// The writer's signature with its prepared bytes edited before the digest is taken; the CMS signs
// exactly the bytes that the byte range then names.
std::vector<std::uint8_t> signEdited(
    const std::vector<std::uint8_t>& pdf, const pdf::SignatureFieldRequest& request, const TestCmsSigner& signer,
    const std::function<void(std::vector<std::uint8_t>&, std::array<std::int64_t, 4>&)>& edit) {
    const pdf::PreparedSignature prepared = pdf::SignatureWriter::prepare(pdf::PdfDocument::open(pdf), request);
    std::vector<std::uint8_t> bytes = prepared.bytes();
    std::array<std::int64_t, 4> range = prepared.byteRange();
    const auto contents = static_cast<std::size_t>(range[1]);
    edit(bytes, range);
    cms::Digest digest(cms::HashAlgorithm::sha256);
    for (std::size_t i = 0; i < 4; i += 2)
        digest.update(
            std::span(bytes).subspan(static_cast<std::size_t>(range[i]), static_cast<std::size_t>(range[i + 1])));
    const QByteArray hex = asQByteArray(WriterCmsSigner(signer).sign(digest.finish())).toHex();
    std::copy(hex.begin(), hex.end(), bytes.begin() + static_cast<std::ptrdiff_t>(contents) + 1);
    return bytes;
}

// Writes `text` as the byte range in the slot of the signature whose Contents start at `contents`.
void writeRangeText(std::vector<std::uint8_t>& bytes, std::int64_t contents, const std::string& text) {
    const std::string key = "/ByteRange [";
    const auto at = bytes.begin() + contents;
    const auto open = std::find_end(bytes.begin(), at, key.begin(), key.end()) + (key.size() - 1);
    const std::string slotEnd = "/Contents";
    const auto end = std::search(open, at, slotEnd.begin(), slotEnd.end());
    ASSERT_LT(text.size(), static_cast<std::size_t>(end - open));
    std::fill(open, end, ' ');
    std::copy(text.begin(), text.end(), open);
}

// Writes another byte range into the slot of the signature being prepared.
void rewriteRange(std::vector<std::uint8_t>& bytes, std::array<std::int64_t, 4>& own,
                  const std::array<std::int64_t, 4>& range) {
    std::string text = "[";
    for (std::int64_t n : range)
        text += std::to_string(n) + " ";
    text.back() = ']';
    writeRangeText(bytes, own[1], text);
    own = range;
}

// The signed file with the text between its signature's "<" and ">" written again, as long as
// before: those bytes lie outside the signed ones, so only how they read decides.
std::vector<std::uint8_t> withContentsText(std::vector<std::uint8_t> bytes, const std::vector<std::int64_t>& range,
                                           const std::function<void(std::string&)>& rewrite) {
    const auto from = bytes.begin() + range[1] + 1;
    const auto to = bytes.begin() + range[2] - 1;
    std::string text(from, to);
    const std::size_t size = text.size();
    rewrite(text);
    EXPECT_EQ(text.size(), size);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(size, text.size())), from);
    return bytes;
}

// The CMS's digits in lines of 64, then the padding zeros.
void wrapped(std::string& text) {
    std::size_t used = text.find_last_not_of('0') + 1;
    used += used % 2;
    std::string lines;
    for (std::size_t at = 0; at < used; at += 64)
        lines += text.substr(at, std::min<std::size_t>(64, used - at)) + "\r\n";
    lines.resize(text.size(), '0');
    text = lines;
}

}  // namespace

// A signature's Contents read as any hex string reads: white space between the digits and an odd
// last digit change nothing. A byte range whose number does not fit 64 bits lists the signature,
// failed.
TEST(DocumentPades, ContentsAndByteRangeReadAsAnyReaderReadsThem) {
    const TestCmsSigner signer("Anna Bianchi");
    const auto signedOnce = signWithWriter(makeSamplePdf(1), visibleField("Signature1", 1, 50, 60), signer);
    const std::vector<std::int64_t> range = analyse(signedOnce).signatures.at(0).byteRange;
    // The signed bytes change too: the signature fails whatever else.
    auto hugeRange = signedOnce;
    writeRangeText(hugeRange, range[1],
                   "[0 99999999999999999999 " + std::to_string(range[2]) + " " + std::to_string(range[3]) + "]");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool valid;
    };
    const Case cases[] = {
        {"wrapped every 64 digits", withContentsText(signedOnce, range, wrapped), true},
        {"an odd number of digits", withContentsText(signedOnce, range, [](std::string& text) { text.back() = ' '; }),
         true},
        {"a byte range beyond 64 bits", hugeRange, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString kept = keepTestOutput(
            QStringLiteral("analysis-contents-%1.pdf").arg(QString(c.what).replace(' ', '-')), asQByteArray(c.bytes));
        const PdfsigReport report = pdfsig(kept);
        EXPECT_EQ(report.valid, c.valid ? 1 : 0) << report.text.toStdString();
        const DocumentPades document = analyse(c.bytes);
        ASSERT_EQ(document.signatures.size(), 1u);
        EXPECT_EQ(document.signatures[0].name, "Signature1");
        EXPECT_EQ(document.signatures[0].valid, c.valid);
        EXPECT_EQ(document.signatures[0].coversWholeFile, c.valid);
    }
}

// A later "signature" whose own bytes do not hold is an annotation added after the first one.
TEST(DocumentPades, AnAddedSignatureThatDoesNotVerifyChangesTheEarlierOnes) {
    const TestCmsSigner signer("Anna Bianchi");
    const auto signedOnce = signWithWriter(makeSamplePdf(2), visibleField("Signature1", 1, 50, 60), signer);
    const std::vector<std::int64_t> first = analyse(signedOnce).signatures.at(0).byteRange;
    const auto second = visibleField("Signature2", 2, 300, 500);
    const TestCmsSigner other("Bruno Verdi");
    struct Case {
        const char* what;
        std::function<std::array<std::int64_t, 4>(const std::array<std::int64_t, 4>&)> range;
    };
    const Case cases[] = {
        {"the first signature's range",
         [&](const auto&) {
             return std::array{first[0], first[1], first[2], first[3]};
         }},
        {"overlapping ranges",
         [](const auto& own) {
             return std::array<std::int64_t, 4>{0, own[2], own[1], own[3] + own[2] - own[1]};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Another signer: the same one over the same range would make the very same value.
        const auto bytes = signEdited(signedOnce, second, other,
                                      [&](auto& edited, auto& own) { rewriteRange(edited, own, c.range(own)); });
        keepTestOutput(QStringLiteral("analysis-added-failing-%1.pdf").arg(QString(c.what).replace(' ', '-')),
                       asQByteArray(bytes));
        std::vector<CapturedLogRecord> records;
        const DocumentPades document = analyse(bytes, &records);
        ASSERT_EQ(document.signatures.size(), 2u);
        EXPECT_TRUE(document.signatures[0].valid);
        EXPECT_TRUE(document.signatures[0].changedAfterSigning);
        EXPECT_NE(document.signatures[0].changeReason.find("not a signature"), std::string::npos)
            << document.signatures[0].changeReason;
        EXPECT_FALSE(document.signatures[1].valid);
        EXPECT_TRUE(hasRecord(records, "PADES.CHANGED.AFTER.SIGNING: Signature1 | "));
    }
}

// A signed widget on a page that the form's field list does not reach is listed all the same.
TEST(DocumentPades, ASignedWidgetOnlyAPageListsIsFound) {
    const TestCmsSigner signer;
    const auto bytes = signEdited(makeSamplePdf(1), visibleField("Signature1", 1, 50, 60), signer,
                                  [](std::vector<std::uint8_t>& edited, auto& own) {
                                      // The form the writer creates lists the field in a direct array: emptied.
                                      const std::string key = "/Fields [";
                                      const auto at =
                                          std::search(edited.begin() + own[2], edited.end(), key.begin(), key.end());
                                      ASSERT_NE(at, edited.end());
                                      const auto close = std::find(at, edited.end(), ']');
                                      std::fill(at + static_cast<std::ptrdiff_t>(key.size()), close, ' ');
                                  });
    const QString kept = keepTestOutput("analysis-widget-outside-the-form.pdf", asQByteArray(bytes));
    EXPECT_EQ(pdfsig(kept).valid, 1) << pdfsig(kept).text.toStdString();

    const DocumentPades document = analyse(bytes);
    ASSERT_EQ(document.signatures.size(), 1u);
    EXPECT_EQ(document.signatures[0].name, "Signature1");
    EXPECT_EQ(document.signatures[0].page, 1);
    EXPECT_TRUE(document.signatures[0].valid);
    EXPECT_TRUE(document.signatures[0].coversWholeFile);
}

// An update whose cross-reference data lies about an object reads to qpdf (which repairs by
// scanning) as the signed page and to a reader that follows the entries as another: the earlier
// signature cannot stand, while a clean update beside them leaves it intact.
TEST(DocumentPades, AnUpdateWhoseCrossReferenceLiesChangesTheEarlierSignatures) {
    const TestCmsSigner signer("Anna Bianchi");
    const auto signedOnce = signWithWriter(pdfWithOverlay(), visibleField("Signature1", 1, 50, 60), signer);
    keepTestOutput("analysis-shadow-signed.pdf", asQByteArray(signedOnce));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;  // none: intact
    };
    const Case cases[] = {
        {"entry at another object", withCraftedXref(signedOnce, CraftedXref::OtherObject), "points at object"},
        {"entry into an object", withCraftedXref(signedOnce, CraftedXref::IntoAnObject), "bytes that start no object"},
        {"unparsable section", withCraftedXref(signedOnce, CraftedXref::Unparsable), "cross-reference data"},
        {"lying object stream", withCraftedXref(signedOnce, CraftedXref::LyingObjectStream), "object stream"},
        {"clean second signature", signWithWriter(signedOnce, visibleField("Signature2", 1, 300, 500), signer),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectFirstSignature(QStringLiteral("analysis-shadow-%1.pdf").arg(QString(c.what).replace(' ', '-')), c.bytes,
                             c.reason);
    }
}

// An update that takes away what the signed page uses changes it, whatever the final file reads
// there: an object made null or free was removed, and one the page named without holding it shows
// once written. A stream written again with the same data under another dictionary changes it
// too. An object nothing uses changes nothing.
TEST(DocumentPades, AnUpdateThatTakesAwayOrFillsInWhatThePageUsesChangesIt) {
    const TestCmsSigner signer("Anna Bianchi");
    const PageUses uses = pdfWhosePageUsesObjects();
    const auto signedOnce = signWithWriter(uses.pdf, visibleField("Signature1", 1, 50, 60), signer);
    keepTestOutput("analysis-page-uses-signed.pdf", asQByteArray(signedOnce));
    const auto written = [&](int number, const std::string& body) {
        return withUpdate(signedOnce, [&](QPDF&, pdf::IncrementalWriter& w) { w.put(number, 0, body); });
    };
    const auto removed = [](int number) { return "object " + std::to_string(number) + " 0 was removed"; };
    // The overlay's own bytes again under a matrix that moves and scales what it paints.
    const auto overlayMoved = withUpdate(signedOnce, [&](QPDF& q, pdf::IncrementalWriter& w) {
        QPDFObjectHandle overlay = q.getObject(uses.overlay, 0);
        const auto data = overlay.getRawStreamData();
        w.put(uses.overlay, 0,
              withEntry(overlay.getDict().unparse(), "/Matrix", "[3 0 0 3 200 300]") + "\nstream\n" +
                  std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()) + "\nendstream");
    });
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> reason;  // none: intact
    };
    const Case cases[] = {
        {"overlay made null", written(uses.overlay, "null"), removed(uses.overlay)},
        {"content stream made null", written(uses.content, "null"), removed(uses.content)},
        {"font made null", written(uses.font, "null"), removed(uses.font)},
        {"overlay freed", withObjectFreed(signedOnce, uses.overlay), removed(uses.overlay)},
        {"overlay moved with its data the same", overlayMoved, "object " + std::to_string(uses.overlay) + " 0 changed"},
        {"missing XObject written",
         written(uses.missing,
                 streamBody("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "1 0 0 rg 60 600 400 40 re f")),
         "object " + std::to_string(uses.missing) + " 0, which the signed revision names but lacks, was written"},
        {"an object nothing uses",
         withUpdate(signedOnce,
                    [](QPDF&, pdf::IncrementalWriter& w) { w.put(w.newObject(), 0, "<< /Unused true >>"); }),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DocumentPades document =
            expectFirstSignature(QStringLiteral("analysis-page-uses-%1.pdf").arg(QString(c.what).replace(' ', '-')),
                                 c.bytes, c.reason ? c.reason->c_str() : nullptr);
        // Each update is sound: nothing but the change tells.
        EXPECT_FALSE(document.damage) << *document.damage;
    }
}

// A whole-file signature of a PDF whose trailer /Size is one larger than its objects need: qpdf
// warns, but no reader reads anything else, so the file is no damaged one.
TEST(DocumentPades, ATrailerSizeLargerThanNeededIsNoDamage) {
    const TestCmsSigner signer("Anna Bianchi");
    // The writer's own trailer made larger before the digest is taken, its digits as many.
    const auto bytes = signEdited(makeSamplePdf(2), visibleField("Signature1", 1, 50, 60), signer,
                                  [](std::vector<std::uint8_t>& edited, auto&) {
                                      auto larger = withTrailerSize(edited, 1);
                                      ASSERT_EQ(larger.size(), edited.size());
                                      edited = std::move(larger);
                                  });
    const QString kept = keepTestOutput("analysis-size-one-too-large.pdf", asQByteArray(bytes));
    EXPECT_TRUE(qpdfCheck(kept).output.contains("reported number of objects")) << qpdfCheck(kept).output.toStdString();
    EXPECT_EQ(pdfsig(kept).valid, 1);
    const DocumentPades document = analyse(bytes);
    ASSERT_EQ(document.signatures.size(), 1u);
    EXPECT_TRUE(document.signatures[0].valid);
    EXPECT_TRUE(document.signatures[0].coversWholeFile);
    EXPECT_FALSE(document.damage) << *document.damage;
}

// A file whose form a reader cannot wholly read says so, and lists every signature it finds as
// pdfsig does: never fewer as if that were all.
TEST(DocumentPades, ADamagedFormListsWhatItFindsAndSaysItIsDamaged) {
    const TestCmsSigner signer("Anna Bianchi");
    const auto signedTwice =
        signWithWriter(signWithWriter(makeSamplePdf(1), visibleField("Signature1", 1, 50, 60), signer),
                       visibleField("Signature2", 1, 300, 500), signer);
    // Validation data added after them, its trailer's /Prev made 0: qpdf reads the file only by
    // scanning it.
    auto prevZero = withValidationData(signedTwice, signer.certificateDer());
    const std::string key = "/Prev ";
    const auto at = std::find_end(prevZero.begin(), prevZero.end(), key.begin(), key.end()) +
                    static_cast<std::ptrdiff_t>(key.size());
    ASSERT_TRUE(std::isdigit(*at));
    *at = '0';
    for (auto digit = at + 1; std::isdigit(*digit); ++digit)
        *digit = ' ';
    // The form's field list names an object the file does not hold.
    const auto lostField = withUpdate(signedTwice, [](QPDF& q, pdf::IncrementalWriter& w) {
        QPDFObjectHandle form = q.getRoot().getKey("/AcroForm");
        std::string fields = "[";
        for (auto field : form.getKey("/Fields").aitems())
            fields += field.unparse() + " ";
        fields += "999 0 R]";
        auto changed = form.shallowCopy();
        changed.removeKey("/Fields");
        const std::string body = withEntry(changed.unparseResolved(), "/Fields", fields);
        if (form.isIndirect())
            w.put(form.getObjectID(), form.getGeneration(), body);
        else
            w.put(q.getRoot().getObjectID(), q.getRoot().getGeneration(),
                  withEntry(q.getRoot().shallowCopy().unparseResolved(), "/AcroForm", body));
    });
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* damage;
    };
    const Case cases[] = {
        {"trailer Prev 0", prevZero, "reads only with warnings"},
        {"a lost field", lostField, "the form lists 1 field that cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString kept =
            keepTestOutput(QStringLiteral("analysis-damaged-form-%1.pdf").arg(QString(c.what).replace(' ', '-')),
                           asQByteArray(c.bytes));
        std::vector<CapturedLogRecord> records;
        const DocumentPades document = analyse(c.bytes, &records);
        EXPECT_EQ(static_cast<int>(document.signatures.size()), pdfsig(kept).signatures)
            << pdfsig(kept).text.toStdString();
        ASSERT_TRUE(document.damage.has_value());
        EXPECT_NE(document.damage->find(c.damage), std::string::npos) << *document.damage;
        EXPECT_TRUE(hasRecord(records, "PADES.DAMAGED: "));
        ASSERT_FALSE(document.signatures.empty());
        EXPECT_TRUE(document.signatures[0].changedAfterSigning);
    }
}
