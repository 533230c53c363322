/*
 * Signs sample PDFs with SignatureWriter and checks the result with qpdf, pdfsig, two page
 * renderers and the project's own reader. A signature is made in three steps: prepare lays out the
 * update with an empty placeholder, the digest of everything around that placeholder is signed,
 * and the CMS is then put into it. The tests take this path in one call through sign, step by step
 * with prepare and embed, or with several fields chained in one writer through prepare and add.
 * Others cover refusals, free field names, continued digests and the placing of fields on rotated
 * pages.
 */
#include "pdf/signature_writer.h"
#include "pdf/incremental_writer.h"
#include "pdf/page_geometry.h"
#include "pdf/pdf_date.h"
#include "pdf/pdf_error.h"
#include "pdf/pdf_objects.h"

#include "pdf_checks.h"
#include "pdf_samples.h"
#include "test_cms_signer.h"
#include "test_output.h"

#include <QFile>
#include <QImage>
#include <QPdfDocument>

#include <gtest/gtest.h>

#include <string>

using namespace pdf;

namespace {

// Built on first use and then shared by the tests, so the signer is set up once per run.
const TestCmsSigner& cmsSigner() {
    static const TestCmsSigner signer;
    return signer;
}

// Counts the calls, so a test can tell that signing asked for exactly one signature, or that a
// refusal came before the signer was asked at all.
class CountingSigner : public ExternalSigner {
public:
    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> digest) override {
        ++calls;
        return cmsSigner().signDigest(digest);
    }
    int calls = 0;
};

// Top half red, bottom left blue, bottom right green: shows where the picture's top is.
RgbaImage quadrantPicture(int width, int height) {
    // The vector starts as zeros, so the loop sets just the one full colour channel and the alpha
    // of each pixel.
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
            // Row 0 is the top. At 150 x 45 the rows 0 to 21 are red, and below them the columns 0
            // to 74 are blue and 75 to 149 green. A turned or mirrored picture therefore shows
            // different colours at the same points.
            if (y < height / 2) {
                p[0] = 255;
            } else if (x < width / 2) {
                p[2] = 255;
            } else {
                p[1] = 255;
            }
            p[3] = 255;
        }
    return RgbaImage::fromRgba(width, height, std::move(pixels));
}

// A request that is valid on an unrotated sample page; tests change single members to make their
// case. The picture has the same proportions as the field, 150 x 45.
SignatureFieldRequest fieldRequest(int page = 1, const std::string& name = "Signature1") {
    SignatureFieldRequest r;
    r.name = name;
    r.page = page;
    r.left = 50;
    r.top = 60;
    r.width = 150;
    r.height = 45;
    r.image = quadrantPicture(150, 45);
    r.signerName = "Mario Rossi";
    r.signingTimeMs = 1'767'225'600'000;
    return r;
}

// The whole path in one call: open, prepare, sign, embed. The bytes passed in are left alone and
// the signed file comes back as a new vector.
std::vector<std::uint8_t> signOnce(const std::vector<std::uint8_t>& bytes, const SignatureFieldRequest& request) {
    CountingSigner signer;
    auto out = SignatureWriter::sign(PdfDocument::open(bytes), request, signer);
    EXPECT_EQ(signer.calls, 1);
    return out;
}

// Both fields in one writer: the file read once, the second update chained in memory.
struct Chained {
    std::vector<std::uint8_t> bytes;
    std::size_t firstRevision = 0;
};
// Adds one signature per request to a single writer. A field must be added before the next one is
// prepared, since the next digest also covers the update just added.
Chained signChained(const std::vector<std::uint8_t>& bytes, const std::vector<SignatureFieldRequest>& requests) {
    SignatureWriter writer{SharedBytes(bytes)};
    Chained out;
    for (const auto& request : requests) {
        auto prepared = writer.prepare(request);
        // The digest has to be read before the next line moves the prepared signature away.
        const auto cms = cmsSigner().signDigest(prepared.digest());
        writer.add(std::move(prepared), cms);
        if (!out.firstRevision)
            out.firstRevision = writer.bytes().size();
    }
    // The original stays one piece and each signature adds one, so two requests give three pieces.
    // Joining them is left to the end.
    EXPECT_EQ(writer.bytes().pieces.size(), requests.size() + 1);
    out.bytes = writer.bytes().joined();
    return out;
}

// Stores the bytes as a file for the outside tools and returns its path.
QString keep(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return keepTestOutput(QString::fromStdString(name),
                          QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

}  // namespace

TEST(SignatureWriter, SignsOnceAndTwiceKeepingEveryEarlierByte) {
    auto linearized = [](bool streams) {
        auto options = withObjectStreams(streams);
        options.configureWriter = [](QPDFWriter& w) { w.setLinearization(true); };
        return options;
    };
    // The streams flag is the cross-reference kind the last update must have: an update has to go
    // on in the kind the file already uses, linearized or not.
    struct Case {
        std::string kind;
        SampleOptions options;
        bool streams;
    };
    const Case cases[] = {{"xref-table", withObjectStreams(false), false},
                          {"xref-stream", withObjectStreams(true), true},
                          {"linearized-table", linearized(false), false},
                          {"linearized-stream", linearized(true), true}};
    for (const auto& [kind, options, streams] : cases) {
        SCOPED_TRACE(kind);
        const auto original = makeSamplePdf(2, options);
        // The same two signatures are made in two ways: by opening the signed file again for the
        // second one, and by chaining both in one writer. Both results must pass the same checks
        // below.
        const auto once = signOnce(original, fieldRequest(1));
        const auto twice = signOnce(once, fieldRequest(2));  // asks for "Signature1" again
        const auto chained = signChained(original, {fieldRequest(1), fieldRequest(2)});
        // Earlier bytes must stay in place unchanged, because a signature covers them by offset
        // and a single changed byte would make it invalid.
        EXPECT_TRUE(isPrefix(original, once));
        EXPECT_TRUE(isPrefix(once, twice));
        EXPECT_TRUE(isPrefix(original, chained.bytes));
        const QString oncePath = keep("pdf-writer-" + kind + "-one.pdf", once);
        EXPECT_EQ(qpdfCheck(oncePath).exitCode, 0);
        // Refers to the signed bytes without copying them; they live in the enclosing loop body.
        // Inside the loop below, the name twice means the file being checked and hides the outer
        // variable.
        struct Second {
            std::string how;
            const std::vector<std::uint8_t>& twice;
            std::size_t firstRevision;
        };
        for (const auto& [how, twice, firstRevision] :
             {Second{"reparsed", twice, once.size()}, Second{"chained", chained.bytes, chained.firstRevision}}) {
            SCOPED_TRACE(how);
            const QString twicePath = keep("pdf-writer-" + kind + "-two-" + how + ".pdf", twice);
            // qpdf also gives a non-zero exit code for warnings, so 0 means that it found nothing
            // to complain about.
            auto check = qpdfCheck(twicePath);
            EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
            auto report = pdfsig(twicePath);
            EXPECT_EQ(report.signatures, 2) << report.text.toStdString();
            EXPECT_EQ(report.valid, 2) << report.text.toStdString();
            EXPECT_EQ(report.cadesDetached, 2);
            // Just the second signature covers the whole file. The first one ends where its own
            // revision ended, with the second update after it.
            EXPECT_EQ(report.total, (std::vector<bool>{false, true}));
            EXPECT_EQ(report.fieldNames, (QStringList{"Signature1", "Signature2"}));

            auto reread = PdfDocument::open(twice);
            // Opening without repair shows that the startxref and the offsets written by the
            // update were right, and not merely recoverable.
            EXPECT_EQ(reread.lastXrefKind(), streams ? XrefKind::Stream : XrefKind::Table);
            EXPECT_FALSE(reread.repaired());
            auto fields = reread.signatureFields();
            ASSERT_EQ(fields.size(), 2u);
            EXPECT_EQ(fields[1].name, "Signature2");
            EXPECT_EQ(fields[1].page, 2);
            // Bounds are left, top, right and bottom, measured from the top left: 50 + 150 = 200
            // and 60 + 45 = 105.
            EXPECT_EQ(fields[1].bounds, (PdfBounds{50, 60, 200, 105}));
            const auto& sig = *fields[1].signature;
            EXPECT_EQ(sig.filter, "Adobe.PPKLite");
            EXPECT_EQ(sig.subFilter, "ETSI.CAdES.detached");
            EXPECT_EQ(sig.reason, "");
            EXPECT_EQ(sig.name, "Mario Rossi");
            // The time is a whole number of seconds, so it survives a PDF date, which holds
            // nothing finer.
            EXPECT_EQ(parsePdfDate(sig.signingTime.value_or("")), 1'767'225'600'000);
            ASSERT_TRUE(sig.byteRange);
            const auto& range = *sig.byteRange;
            ASSERT_EQ(range.size(), 4u);
            EXPECT_EQ(range[0], 0);
            // The byte range is start, length, start, length, and the gap between the two parts is
            // the placeholder: 16384 bytes as 32768 hex digits, plus the two angle brackets.
            EXPECT_EQ(range[2] - range[1], 32770);
            EXPECT_EQ(range[2] + range[3], std::int64_t(twice.size()));
            // The brackets belong to the gap: the first part ends just before '<' and the second
            // begins just after '>'.
            EXPECT_EQ(twice[std::size_t(range[1])], '<');
            EXPECT_EQ(twice[std::size_t(range[2] - 1)], '>');
            // The value read back has the full size of the placeholder, as the zeros after the CMS
            // are part of the string.
            EXPECT_EQ(sig.contents->size(), 16384u);
            // The first signature still covers exactly the first revision.
            EXPECT_EQ((*fields[0].signature->byteRange)[2] + (*fields[0].signature->byteRange)[3],
                      std::int64_t(firstRevision));
        }
    }
}

TEST(SignatureWriter, UpdatesExistingFormsAndIndirectArrays) {
    // A form with a text field and /Fields and /Annots held as objects of their own.
    const auto original =
        makeSamplePdf(1, customised([](QPDF& q) {
                          auto page = q.getAllPages()[0];
                          // A text field that already holds the name the request asks for. Names
                          // must be unique among all form fields, not just among signatures.
                          auto text = q.makeIndirectObject(QPDFObjectHandle::parse(
                              "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Signature1) /Rect [0 0 10 10] >>"));
                          // With the array as an object of its own, the page holds a mere
                          // reference to it. The update has to follow that reference and keep the
                          // entries already there.
                          page.replaceKey("/Annots", q.makeIndirectObject(QPDFObjectHandle::newArray({text})));
                          auto form = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
                          form.replaceKey("/Fields", q.makeIndirectObject(QPDFObjectHandle::newArray({text})));
                          form.replaceKey("/SigFlags", QPDFObjectHandle::newInteger(0));
                          q.getRoot().replaceKey("/AcroForm", form);
                      }));
    const auto signedBytes = signOnce(original, fieldRequest(1));
    const QString path = keep("pdf-writer-existing-form.pdf", signedBytes);
    EXPECT_EQ(qpdfCheck(path).exitCode, 0);
    auto report = pdfsig(path);
    EXPECT_EQ(report.valid, 1) << report.text.toStdString();

    auto doc = PdfDocument::open(signedBytes);
    const auto& fields = doc.formFields();
    // The text field must still be there and come first, with the new field after it.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].name, "Signature1");
    EXPECT_EQ(fields[1].name, "Signature2");  // the name in use is not taken over
    EXPECT_EQ(fields[1].page, 1);

    // Two fields chained in one writer on the same page: each update lists every widget so far,
    // and a signature prepared before the last one was added is refused.
    const auto chained = signChained(original, {fieldRequest(1), fieldRequest(1)});
    const QString chainedPath = keep("pdf-writer-existing-form-chained.pdf", chained.bytes);
    EXPECT_EQ(qpdfCheck(chainedPath).exitCode, 0);
    report = pdfsig(chainedPath);
    EXPECT_EQ(report.valid, 2) << report.text.toStdString();
    // Both requests ask for Signature1, which the text field holds, so they become Signature2 and
    // Signature3. The text field is no signature and is missing from this list, but it counts
    // among the three form fields below.
    EXPECT_EQ(report.fieldNames, (QStringList{"Signature2", "Signature3"}));
    auto reread = PdfDocument::open(chained.bytes);
    ASSERT_EQ(reread.formFields().size(), 3u);
    EXPECT_EQ(reread.formFields()[2].page, 1);

    SignatureWriter writer{SharedBytes(original)};
    // Both are laid out to follow the original directly. Once next is added, the bytes that stale
    // was prepared to follow are no longer the end of the file.
    auto stale = writer.prepare(fieldRequest(1));
    auto next = writer.prepare(fieldRequest(1));
    // One CMS serves both calls, because this part is about the order of adding and does not check
    // the signatures.
    const auto cms = cmsSigner().signDigest(stale.digest());
    writer.add(std::move(next), cms);
    EXPECT_THROW(writer.add(std::move(stale), cms), PdfError);
}

TEST(SignatureWriter, SignatureValueFillsThePlaceholder) {
    const auto original = makeSamplePdf(1);
    const auto doc = PdfDocument::open(original);

    auto prepared = SignatureWriter::prepare(doc, fieldRequest());
    // Read before embed, which takes the prepared signature over as an rvalue.
    const auto range = prepared.byteRange();
    // The largest CMS that fits, leaving no padding. The value 0xAB also shows that the digits are
    // written in upper case.
    const std::vector<std::uint8_t> full(PreparedSignature::maxSignatureLength, 0xAB);
    const auto out = std::move(prepared).embed(full).joined();
    const std::string value(out.begin() + range[1], out.begin() + range[2]);
    // Replaces all 32768 characters by "AB" written 16384 times, the hex form of the full CMS.
    EXPECT_EQ(value, "<" + std::string(32768, 'A').replace(0, 32768, [] {
        std::string s;
        for (int i = 0; i < 16384; ++i)
            s += "AB";
        return s;
    }()) + ">");
    EXPECT_EQ(out.size(), std::size_t(range[2] + range[3]));

    // The range of the first preparation is used again here: document and request are the same and
    // the placeholder has a fixed size, so the offsets do not depend on the CMS.
    auto small = SignatureWriter::prepare(doc, fieldRequest());
    const auto smallOut = std::move(small).embed(std::vector<std::uint8_t>{0x30, 0x0f}).joined();
    const std::string smallValue(smallOut.begin() + range[1], smallOut.begin() + range[2]);
    // Two bytes give four digits, and the remaining 32768 - 4 = 32764 are filled with '0'.
    EXPECT_EQ(smallValue, "<300F" + std::string(32764, '0') + ">");

    struct Case {
        std::size_t size;
        const char* code;
    };
    // One byte above the largest size, and none at all. The limit itself is accepted, as shown
    // above.
    for (const Case& c : {Case{PreparedSignature::maxSignatureLength + 1, errors::signatureTooLarge},
                          Case{0, errors::signatureEmpty}}) {
        // Prepared anew for each case, since embed uses its object up.
        auto failing = SignatureWriter::prepare(doc, fieldRequest());
        try {
            const auto out = std::move(failing).embed(std::vector<std::uint8_t>(c.size, 0x30));
            ADD_FAILURE() << "a CMS of " << c.size << " bytes was embedded";
        } catch (const PdfError& e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }
    // Preparing, embedding and failing must all leave the opened document as it was read.
    EXPECT_TRUE(std::equal(doc.bytes().begin(), doc.bytes().end(), original.begin(), original.end()));
}

// Computes the digest a second time with OpenSSL directly, so that an error in the project's own
// hashing cannot hide itself.
TEST(SignatureWriter, DigestCoversTheByteRanges) {
    const auto doc = PdfDocument::open(makeSamplePdf(1));
    auto prepared = SignatureWriter::prepare(doc, fieldRequest());
    const auto r = prepared.byteRange();
    const auto bytes = prepared.bytes();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::vector<std::uint8_t> digest(32);
    unsigned int length = 0;
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    // Two updates on one context hash the parts as if they were joined, leaving out the
    // placeholder between them.
    EVP_DigestUpdate(ctx, bytes.data() + r[0], std::size_t(r[1]));
    EVP_DigestUpdate(ctx, bytes.data() + r[2], std::size_t(r[3]));
    EVP_DigestFinal_ex(ctx, digest.data(), &length);
    EVP_MD_CTX_free(ctx);
    EXPECT_EQ(prepared.digest(), digest);
    // The second part reaches the end of the file, so no byte outside the placeholder is left
    // unsigned.
    EXPECT_EQ(std::size_t(r[2] + r[3]), bytes.size());
}

// SHA-256 over a prepared signature's byte ranges, from its joined bytes.
std::vector<std::uint8_t> byteRangeDigest(const PreparedSignature& prepared) {
    const auto r = prepared.byteRange();
    const auto bytes = prepared.bytes();
    // Starts with a fresh state and hashes from the first byte, so the result owes nothing to a
    // state carried in from the read.
    auto state = std::make_unique<Sha256State>(bytes.data());
    state->update({bytes.data() + r[0], std::size_t(r[1])});
    state->update({bytes.data() + r[2], std::size_t(r[3])});
    const auto digest = state->digest();
    return {digest.begin(), digest.end()};
}

// The digest of the original is continued from the state its read carried, for the first field
// and the one chained after it; a state over other bytes is not taken for these.
TEST(SignatureWriter, ContinuesTheDigestTheReadCarried) {
    const auto original = makeSamplePdf(2);
    // The view points into the shared vector, and SharedBytes gets both, so the bytes stay alive
    // as long as their owner is held.
    auto owned = std::make_shared<const std::vector<std::uint8_t>>(original);
    const std::span<const std::uint8_t> view(*owned);
    // The start address is passed apart from the bytes hashed, so a test can also build a state
    // whose address and contents do not belong together.
    const auto stateOver = [](const std::uint8_t* start, std::span<const std::uint8_t> bytes) {
        auto state = std::make_shared<Sha256State>(start);
        state->update(bytes);
        return state;
    };
    // Two chained fields, each digest checked against its byte ranges; the first digest.
    const auto sign = [&](std::shared_ptr<const Sha256State> state) {
        SignatureWriter writer{SharedBytes(owned, view).withDigest(std::move(state))};
        std::vector<std::uint8_t> first;
        // The second round starts from a file that already has an update, so its digest runs over
        // the original and the first update as well.
        for (const auto& request : {fieldRequest(1), fieldRequest(2, "Signature2")}) {
            auto prepared = writer.prepare(request);
            EXPECT_EQ(prepared.digest(), byteRangeDigest(prepared)) << request.name;
            if (first.empty())
                first = prepared.digest();
            const auto cms = cmsSigner().signDigest(prepared.digest());
            writer.add(std::move(prepared), cms);
        }
        const QString path = keep("writer-continued-digest.pdf", writer.bytes().joined());
        EXPECT_EQ(pdfsig(path).valid, 2) << pdfsig(path).text.toStdString();
        return first;
    };
    // Equal contents at another address, for the case of a state that was made over a different
    // buffer.
    const std::vector<std::uint8_t> copy = original;
    struct Case {
        const char* what;
        std::shared_ptr<const Sha256State> state;
    };
    // Usable or not, none of these states may change the outcome. One over the first half leaves
    // the other half to be hashed, one that has seen nothing leaves everything, and those starting
    // at another address must not spoil the digest.
    for (const Case& c :
         {Case{"the whole original", stateOver(view.data(), view)},
          Case{"its first half", stateOver(view.data(), view.first(view.size() / 2))},
          Case{"nothing yet", stateOver(view.data(), {})}, Case{"equal bytes elsewhere", stateOver(copy.data(), copy)},
          Case{"bytes from the middle", stateOver(view.data() + 10, view.subspan(10))}}) {
        SCOPED_TRACE(c.what);
        sign(c.state);
    }

    // The state is taken as it is: one over other bytes of the same length changes the digest.
    const std::vector<std::uint8_t> other(original.size(), 'x');
    // The start address and the length fit, so the state is accepted although it was fed 'x'
    // bytes. Contents are not compared: whoever attaches a state must have hashed these very
    // bytes.
    const auto taken = SignatureWriter{SharedBytes(owned, view).withDigest(stateOver(view.data(), other))};
    const auto plain = SignatureWriter{SharedBytes(owned, view)};
    EXPECT_NE(taken.prepare(fieldRequest()).digest(), plain.prepare(fieldRequest()).digest());
}

TEST(SignatureWriter, RefusesWhatItMustNotChange) {
    // Adds a DocMDP entry to the catalog's permissions. In PDF, P = 1 allows no changes at all,
    // while P = 2 allows filling in forms and signing.
    auto certified = [](int p) {
        return customised([p](QPDF& q) {
            auto sig = q.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Sig /Reference [<< /Type /SigRef /TransformMethod /DocMDP "
                                        "/TransformParams << /Type /TransformParams /P " +
                                        std::to_string(p) + " /V /1.2 >> >>] >>"));
            auto perms = QPDFObjectHandle::newDictionary();
            perms.replaceKey("/DocMDP", sig);
            q.getRoot().replaceKey("/Perms", perms);
        });
    };
    auto damaged = [] {
        auto bytes = makeSamplePdf(2);
        std::string text(bytes.begin(), bytes.end());
        // Replaces everything from the last startxref on with an offset where no cross-reference
        // begins, so the document has to be recovered by other means when opened.
        text.replace(text.rfind("startxref"), std::string::npos, "startxref\n17\n%%EOF\n");
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    // An update that adds an object numbered above the writer's limit.
    auto numberedAbove = [] {
        auto bytes = makeSamplePdf(1);
        // The added update needs the place and kind of the last cross-reference, so that it links
        // back to the sample's own.
        const auto last = detail::findLastXref(bytes);
        IncrementalWriter writer(bytes.size(), bytes.back(), last->offset, last->kind, 8'000'001);
        writer.put(writer.newObject(), 0, "(far away)");
        const auto update = writer.finish("/Root 1 0 R").update;
        bytes.insert(bytes.end(), update.begin(), update.end());
        return bytes;
    };
    SampleOptions encrypted;
    encrypted.configureWriter = [](QPDFWriter& w) {
        w.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    };
    // A width of 0 gives a field without area; the other cases keep the valid 150.
    auto request = [](int page, double width = 150) {
        auto r = fieldRequest(page);
        r.width = width;
        return r;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        SignatureFieldRequest request;
        const char* code;
    };
    // The samples for the page cases have two pages and pages count from 1, so 0 and 3 lie just
    // outside on either side.
    const std::vector<Case> cases = {
        {"encrypted", makeSamplePdf(2, encrypted), request(1), errors::encrypted},
        {"certified, no changes", makeSamplePdf(2, certified(1)), request(1), errors::certified},
        {"damaged cross-reference", damaged(), request(1), errors::damaged},
        {"object numbers above the limit", numberedAbove(), request(1), errors::damaged},
        {"page 0", makeSamplePdf(2), request(0), errors::page},
        {"page after the last", makeSamplePdf(2), request(3), errors::page},
        {"no width", makeSamplePdf(2), request(1, 0), errors::field},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Opening stands outside the try block: each of these files can be read, and it is signing
        // that must refuse it.
        const auto doc = PdfDocument::open(c.bytes);
        CountingSigner signer;
        try {
            SignatureWriter::sign(doc, c.request, signer);
            ADD_FAILURE() << "signed";
        } catch (const PdfError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
        }
        // The refusal must come before the signer is asked, so that no signature is made for a
        // file that will not be written.
        EXPECT_EQ(signer.calls, 0);
        EXPECT_TRUE(std::equal(doc.bytes().begin(), doc.bytes().end(), c.bytes.begin(), c.bytes.end()));
    }
    // Certification that allows form filling and signing does not stop a signature.
    const auto allowed = signOnce(makeSamplePdf(1, certified(2)), fieldRequest());
    EXPECT_EQ(pdfsig(keep("pdf-writer-certified-p2.pdf", allowed)).valid, 1);
}

// A taken name has its trailing number counted up until a free one is found: with 1, 2 and 4
// taken, Signature1 becomes Signature3. A name without a number goes on with 2, and 9 is followed
// by 10. Whole names are compared, so form.Signature1 does not block Signature1.
TEST(SignatureWriter, FreeFieldNames) {
    struct Case {
        const char* requested;
        std::vector<std::string> taken;
        const char* expected;
    };
    const Case cases[] = {
        {"Signature1", {}, "Signature1"},
        {"Signature1", {"Signature1"}, "Signature2"},
        {"Signature1", {"Signature1", "Signature2", "Signature4"}, "Signature3"},
        {"Signature2", {"Signature1", "Signature2"}, "Signature3"},
        {"Signature9", {"Signature9"}, "Signature10"},
        {"Signature", {"Signature"}, "Signature2"},
        {"Signature1", {"form.Signature1"}, "Signature1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SignatureWriter::freeFieldName(c.requested, c.taken), c.expected) << c.requested;
}

// The page size passed in is the unrotated one, while x and y are measured on the page as
// displayed. At 90 degrees the left edge is y = 100, the top is 500 - 50 - 150 = 300, and width
// and height change places. At 270 the left edge is 400 - 100 - 45 = 255 and the top is x = 50. An
// angle of -90 counts as 270.
TEST(PageGeometry, MapsTheDisplayedRectangleOntoTheUnrotatedPage) {
    struct Case {
        int rotation;
        PagePlacement expected;
    };
    // x = 50, y = 100, 150 x 45 on a page of 400 x 500 (unrotated)
    const Case cases[] = {
        {0, {50, 100, 150, 45}},
        {90, {100, 500 - 200, 45, 150}},  // left y, top H - x - width
        {180, {400 - 200, 500 - 145, 150, 45}},
        {270, {400 - 145, 50, 45, 150}},
        {-90, {400 - 145, 50, 45, 150}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeOnUnrotatedPage(c.rotation, 400, 500, 50, 100, 150, 45), c.expected) << c.rotation;
}

namespace {

QImage renderWithPdftoppm(const QString& pdf, const QString& prefix) {
    // At 72 dpi one pixel is one point, so page coordinates can be used on the picture directly.
    // With -singlefile the name is the prefix plus .png, without a page number.
    runTool("pdftoppm", {"-r", "72", "-png", "-singlefile", pdf, prefix});
    return QImage(prefix + ".png");
}

enum class Colour { Red, Green, Blue, Other };
// The limits leave room for slight colour shifts in rendering; white paper and blended edges come
// out as Other.
Colour colourAt(const QImage& image, double x, double y) {
    const QColor c = image.pixelColor(int(x), int(y));
    if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
        return Colour::Red;
    if (c.green() > 200 && c.red() < 60 && c.blue() < 60)
        return Colour::Green;
    if (c.blue() > 200 && c.red() < 60 && c.green() < 60)
        return Colour::Blue;
    return Colour::Other;
}

}  // namespace

// The field stands upright at the requested place of the page as displayed, for every rotation,
// as poppler draws it.
TEST(SignatureWriter, RotatedPagesShowTheFieldUprightWhereAsked) {
    const double W = 400, H = 500, x = 50, y = 100, w = 150, h = 45;
    for (int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const auto original = makeSamplePdf({{W, H, rotation, {}}});
        auto request = fieldRequest();
        // Turns the place wanted on the displayed page into page coordinates, which the request
        // takes. The rotation is passed on as well, so that the picture can be turned to stand
        // upright.
        const auto at = placeOnUnrotatedPage(rotation, W, H, x, y, w, h);
        request.left = at.left;
        request.top = at.top;
        request.width = at.width;
        request.height = at.height;
        request.rotation = rotation;
        const auto out = signOnce(original, request);
        const QString name = QString("pdf-writer-rotation-%1").arg(rotation);
        const QString path = keep(name.toStdString() + ".pdf", out);
        EXPECT_EQ(pdfsig(path).valid, 1);

        QPdfDocument qtpdf;
        ASSERT_EQ(qtpdf.load(path), QPdfDocument::Error::None);
        // At 90 and 270 degrees the page is displayed 500 wide and 400 high, so both renderings
        // must have their sides swapped.
        const bool sideways = rotation % 180 != 0;
        const QSize displayed(int(sideways ? H : W), int(sideways ? W : H));
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
        const QImage byQt = qtpdf.render(0, displayed, options);
        byQt.save(testOutputPath(name + "-qtpdf.png"));
        const QImage byPoppler = renderWithPdftoppm(path, testOutputPath(name + "-pdftoppm"));
        // QtPdf 6.4 draws no widget annotations (it has no form handle), so it shows the page
        // turned as poppler does and the field is checked on poppler's picture.
        ASSERT_EQ(byQt.size(), displayed);
        ASSERT_EQ(byPoppler.size(), displayed);
        // The sample page has a red mark at its own top left. It moves clockwise with the
        // rotation: at 90 it is at the top right, (465, 35), and at 270 at the bottom left, (35,
        // 365). This checks the page apart from the field.
        const QPoint redCorner = rotation == 0     ? QPoint(35, 35)
                                 : rotation == 90  ? QPoint(int(H) - 35, 35)
                                 : rotation == 180 ? QPoint(int(W) - 35, int(H) - 35)
                                                   : QPoint(35, int(W) - 35);
        EXPECT_EQ(colourAt(byQt, redCorner.x(), redCorner.y()), Colour::Red);
        EXPECT_EQ(colourAt(byPoppler, redCorner.x(), redCorner.y()), Colour::Red);
        // The middle of the red half is at (125, 111), and blue and green are sampled below it at
        // a quarter and three quarters of the width. A mirrored picture would swap these two.
        EXPECT_EQ(colourAt(byPoppler, x + w / 2, y + h / 4), Colour::Red);
        EXPECT_EQ(colourAt(byPoppler, x + w / 4, y + h * 3 / 4), Colour::Blue);
        EXPECT_EQ(colourAt(byPoppler, x + w * 3 / 4, y + h * 3 / 4), Colour::Green);
        // Five pixels beyond each of the four edges there must be no field colour, which pins down
        // its size as well as its place.
        EXPECT_EQ(colourAt(byPoppler, x - 5, y + h / 2), Colour::Other);
        EXPECT_EQ(colourAt(byPoppler, x + w + 5, y + h / 2), Colour::Other);
        EXPECT_EQ(colourAt(byPoppler, x + w / 2, y - 5), Colour::Other);
        EXPECT_EQ(colourAt(byPoppler, x + w / 2, y + h + 5), Colour::Other);
    }
}
