/*
 * Runs the PDF signing coroutine to its end against a fake signing callback that uses a local test
 * key, then judges the resulting bytes with the qpdfCheck and pdfsig helpers and with the
 * project's own PDF parser. The fixture fills the shared Signer before each test, because the
 * service takes the user and the certificate from there and not from its arguments. A test then
 * builds a document in memory, numbers its fields, calls signFields and joins the returned pieces
 * into one file. The fake records its calls and can be set to throw or to return filler of a
 * chosen size, which brings refusals and size limits within reach without a network.
 */
#include "signatures/service/pades_service.h"

#include "core/coded_exception.h"
#include "core/models/multidoc_document.h"
#include "core/models/signer.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_error.h"

#include "clean_state.h"
#include "pdf_checks.h"
#include "pdf_samples.h"
#include "run_loop.h"
#include "test_cms_signer.h"
#include "test_output.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The signed pieces joined into the file they make.
QByteArray signedPdf(QCoro::Task<QList<QByteArray>> signing) {
    // The task is moved in because it has a single owner. An exception raised during signing comes
    // out of this call, which the failure cases rely on.
    return MultidocDocument::joinPieces(runTask(std::move(signing)));
}

const TestCmsSigner& cmsSigner() {
    // Built on first use and then shared, so the certificate that SetUp puts into Signer and the
    // key that signs the digest belong to the same signer. Two separate instances could break that
    // match.
    static const TestCmsSigner signer("Mario Rossi");
    return signer;
}

// The appearance as the preference draws it: premultiplied, partly transparent.
QImage picture(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // For 150 x 45, height / 2 is 22: red takes rows 0 to 21 over the full width, blue takes
    // columns 0 to 74 of the remaining 23 rows, and the lower right stays transparent. Subtracting
    // instead of halving twice keeps the odd row.
    painter.fillRect(0, 0, width, height / 2, Qt::red);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    painter.end();
    return image;
}

QByteArray toBytes(const std::vector<std::uint8_t>& v) {
    // This constructor copies the bytes, so the result stays valid after the vector is gone.
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

std::vector<std::uint8_t> toVector(const QByteArray& b) { return std::vector<std::uint8_t>(b.begin(), b.end()); }

// The arguments of one callback run, kept for the tests to compare. The digest is left out, since
// a wrong one shows up when the signature is verified.
struct ServiceCall {
    QString userId;
    bool timestamp;
    bool ltv;
    bool pades;
};

// Stands in for the service's signCADES: signs the base64 digest with the test key.
class FakeService {
public:
    PAdESService::SignCades call() {
        // The lambda holds a pointer to this object. Settings changed after call() therefore still
        // take effect, and the fake must outlive the service that was given the callback.
        return
            [this](SignerAuth auth, QString digest, bool timestamp, bool ltv, bool pades) -> QCoro::Task<QByteArray> {
                // Recorded before the failure check, so a refused call is counted as well.
                calls.push_back({auth.userId, timestamp, ltv, pades});
                if (failWith)
                    throw *failWith;
                // The callback receives the digest as base64 text, while signDigest takes the raw
                // bytes.
                const QByteArray raw = QByteArray::fromBase64(digest.toLatin1());
                // This asks whether a size was set, not whether it is nonzero: a size of 0 returns
                // an empty array, which the empty CMS case needs.
                if (cmsSize)
                    co_return QByteArray(qsizetype(*cmsSize), '\x30');
                co_return toBytes(cmsSigner().signDigest(std::span<const std::uint8_t>(
                    reinterpret_cast<const std::uint8_t*>(raw.data()), std::size_t(raw.size()))));
            };
    }
    std::vector<ServiceCall> calls;
    std::optional<AuthenticationException> failWith;
    std::optional<std::size_t> cmsSize;
};

class PAdESServiceTest : public CleanStateTest {
protected:
    // Also called by hand in the failure loop, where it puts back the certificate that one case
    // removes.
    void SetUp() override {
        auto& signer = Signer::instance();
        signer.givenName = QStringLiteral("Mario");
        signer.surName = QStringLiteral("Rossi");
        signer.auth.userId = QStringLiteral("mrossi");
        const auto der = cmsSigner().certificateDer();
        signer.certificate.certificates = {SignerX509(toBytes(der))};
    }

    // Nothing has to exist at the path. The bytes are assigned directly, and the path supplies the
    // name from which contract-signed.pdf is derived.
    std::shared_ptr<MultidocDocument> document(const std::vector<std::uint8_t>& bytes) {
        auto doc = std::make_shared<MultidocDocument>();
        doc->setFilePath(QStringLiteral("/tmp/contracts/contract.pdf"));
        doc->content = toBytes(bytes);
        return doc;
    }

    // The box has the size of the picture, so by default nothing is stretched. The name stays
    // empty until named() fills it in.
    PAdESField field(int page, PageRotation rotation, double x = 50, double y = 100) {
        return PAdESField(page, rotation, QString(), picture(150, 45), x, y, 150, 45);
    }

    // Names follow the position in the list and start at Signature1 every time. Signing a file
    // twice therefore asks for the same name twice, which is the clash the second test needs.
    QList<PAdESField> named(QList<PAdESField> fields) {
        for (int i = 0; i < fields.size(); ++i)
            fields[i].name = QStringLiteral("Signature%1").arg(i + 1);
        return fields;
    }

    FakeService service;
};

}  // namespace

TEST_F(PAdESServiceTest, SignsEachFieldAsItsOwnRevision) {
    // Both ways a PDF can store its cross-references are covered, since an appended update has to
    // continue the kind it finds.
    for (bool streams : {false, true}) {
        SCOPED_TRACE(streams ? "xref stream" : "xref table");
        service.calls.clear();
        const auto original = makeSamplePdf({{400, 500, 0, {}}, {400, 500, 90, {}}}, withObjectStreams(streams));
        auto doc = document(original);
        // Only the second field gets a timestamp and a reason, so the checks below would notice
        // options leaking from one field to the other.
        auto second = field(2, PageRotation::Clockwise90);
        second.timestamp = true;
        second.reason = QStringLiteral("Approvo");
        QStringList steps;
        PAdESService pades(service.call(), [&](const QString& tag) { steps << tag; });
        const QList<QByteArray> pieces = runTask(pades.signFields(doc, named({field(1, PageRotation::None), second})));
        const QByteArray out = MultidocDocument::joinPieces(pieces);

        // The document's bytes are the first piece as they are, shared and not copied, then one
        // update per field.
        ASSERT_EQ(pieces.size(), 3);
        // Comparing the addresses proves sharing, where comparing contents would not. constData()
        // is used because data() could detach and make a copy.
        EXPECT_EQ(pieces[0].constData(), doc->content->constData());
        EXPECT_EQ(doc->signedName, "contract-signed.pdf");
        EXPECT_EQ(*doc->content, toBytes(original));  // the run keeps the result, not the document
        EXPECT_EQ(steps, (QStringList{"PADES", "PADES"}));
        ASSERT_EQ(service.calls.size(), 2u);
        EXPECT_EQ(service.calls[0].userId, "mrossi");
        EXPECT_FALSE(service.calls[0].timestamp);
        EXPECT_TRUE(service.calls[1].timestamp);
        EXPECT_TRUE(service.calls[0].pades && service.calls[1].pades);

        EXPECT_TRUE(isPrefix(original, toVector(out)));
        const QString path =
            keepTestOutput(QStringLiteral("pades-two-fields-%1.pdf").arg(streams ? "xref-stream" : "xref-table"), out);
        EXPECT_EQ(qpdfCheck(path).exitCode, 0);
        const auto report = pdfsig(path);
        EXPECT_EQ(report.valid, 2) << report.text.toStdString();
        EXPECT_EQ(report.cadesDetached, 2);
        // The first signature ends with its own revision and the second update follows it, so only
        // the last one covers the whole file.
        EXPECT_EQ(report.total, (std::vector<bool>{false, true}));

        const auto signedDoc = pdf::PdfDocument::open(toVector(out));
        const auto fields = signedDoc.signatureFields();
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(fields[0].signature->name, "Mario Rossi");
        EXPECT_EQ(fields[0].signature->reason, "");
        EXPECT_EQ(fields[1].signature->reason, "Approvo");
        // 90 degrees, x 50, y 100, 150 x 45: left 100, top H - 200, 45 wide and 150 high.
        EXPECT_EQ(fields[1].bounds, (pdf::PdfBounds{100, 300, 145, 450}));
    }
}

TEST_F(PAdESServiceTest, SignsAnAlreadySignedFileAgain) {
    auto first = document(makeSamplePdf(1));
    PAdESService once(service.call());
    const QByteArray signedOnce = signedPdf(once.signFields(first, named({field(1, PageRotation::None)})));

    // The first document still holds the unsigned bytes, so the second run needs a new one made
    // from the signed output.
    auto again = document(toVector(signedOnce));
    PAdESService twice(service.call());
    // At y 300 the new box is clear of the first, which spans 100 to 145.
    const QByteArray signedTwice = signedPdf(twice.signFields(again, named({field(1, PageRotation::None, 50, 300)})));

    EXPECT_TRUE(signedTwice.startsWith(signedOnce));
    const QString path = keepTestOutput(QStringLiteral("pades-signed-again.pdf"), signedTwice);
    const auto report = pdfsig(path);
    EXPECT_EQ(report.valid, 2) << report.text.toStdString();
    EXPECT_EQ(report.total, (std::vector<bool>{false, true}));
    // The earlier field keeps its name; the new one does not merge into it.
    EXPECT_EQ(report.fieldNames, (QStringList{"Signature1", "Signature2"}));
    EXPECT_EQ(qpdfCheck(path).exitCode, 0);
}

// The document is what was read: a source changed on disk afterwards changes nothing signed, and
// the digest the read carried along signs the bytes it read.
TEST_F(PAdESServiceTest, ASourceChangedAfterItWasReadSignsTheBytesRead) {
    const auto original = makeSamplePdf(2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contract.pdf"));
    // The QFile closes when the lambda returns, so the bytes are on disk before the next step. A
    // failed ASSERT here leaves only the lambda, not the test.
    const auto write = [&](const std::vector<std::uint8_t>& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(toBytes(bytes));
    };
    write(original);
    auto doc = std::make_shared<MultidocDocument>();
    runTask(doc->loadDropFile(DroppedFile{path}));
    ASSERT_TRUE(doc->content && doc->content.digest());
    // Three pages instead of two, so a service that went back to the disk would produce a file
    // without the original as its prefix.
    write(makeSamplePdf(3));

    PAdESService pades(service.call());
    const QByteArray out =
        signedPdf(pades.signFields(doc, named({field(1, PageRotation::None), field(2, PageRotation::None, 50, 300)})));
    EXPECT_TRUE(isPrefix(original, toVector(out)));
    const QString kept = keepTestOutput(QStringLiteral("pades-source-changed-after-reading.pdf"), out);
    const auto report = pdfsig(kept);
    EXPECT_EQ(report.valid, 2) << report.text.toStdString();
    EXPECT_EQ(qpdfCheck(kept).exitCode, 0);
}

// An uploaded JPEG reaches the writer as opaque pixels.
TEST_F(PAdESServiceTest, AnOpaquePictureSignsLikeATransparentOne) {
    auto doc = document(makeSamplePdf(1));
    auto opaque = field(1, PageRotation::None);
    // RGB32 has no alpha channel. At 160 x 48 the picture also differs from its 150 x 45 box, so
    // pixel size and drawn size are told apart.
    opaque.image = QImage(160, 48, QImage::Format_RGB32);
    opaque.image.fill(QColor(20, 90, 200));
    PAdESService pades(service.call());
    const QByteArray out = signedPdf(pades.signFields(doc, named({opaque})));
    const QString path = keepTestOutput(QStringLiteral("pades-jpeg-picture.pdf"), out);
    EXPECT_EQ(pdfsig(path).valid, 1) << pdfsig(path).text.toStdString();
    EXPECT_EQ(qpdfCheck(path).exitCode, 0);
}

TEST_F(PAdESServiceTest, FailuresLeaveTheDocumentUnchanged) {
    const auto original = makeSamplePdf(2);
    // One failing run: arrange spoils the setup, fields are what gets signed, and check inspects
    // the exception that came out.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QList<PAdESField> fields;
        std::function<void(std::exception_ptr)> check;
    };
    auto expectPdfError = [](const char* code) {
        // An exception_ptr can't be inspected directly, so it is rethrown to recover its type. The
        // code pointer is captured by value because the outer lambda has returned by the time this
        // runs.
        return [code](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const pdf::PdfError& error) {
                EXPECT_EQ(error.code(), code);
            } catch (...) {
                ADD_FAILURE() << "another failure";
            }
        };
    };
    // The sample has two pages, so 0 and 3 lie just outside the range. The page 0 case puts a
    // valid field first, to show that one good field does not leave a partial result behind.
    const std::vector<Case> cases = {
        {"page 0",
         [] {},
         {field(1, PageRotation::None), field(0, PageRotation::None)},
         expectPdfError(pdf::errors::page)},
        {"page after the last", [] {}, {field(3, PageRotation::None)}, expectPdfError(pdf::errors::page)},
        {"CMS one byte too long",
         [this] { service.cmsSize = 16385; },
         {field(1, PageRotation::None)},
         expectPdfError(pdf::errors::signatureTooLarge)},
        {"empty CMS",
         [this] { service.cmsSize = 0; },
         {field(1, PageRotation::None)},
         expectPdfError(pdf::errors::signatureEmpty)},
        {"service refusal",
         [this] { service.failWith = AuthenticationException("019", "OTP"); },
         {field(1, PageRotation::None)},
         [](std::exception_ptr e) {
             try {
                 std::rethrow_exception(e);
             } catch (const AuthenticationException& error) {
                 EXPECT_EQ(error.code, "019");
             } catch (...) {
                 ADD_FAILURE() << "another failure";
             }
         }},
        {"no certificate",
         [] { Signer::instance().certificate.certificates.clear(); },
         {field(1, PageRotation::None)},
         [](std::exception_ptr e) { EXPECT_TRUE(e); }},
        {"no picture",
         [] {},
         {PAdESField(1, PageRotation::None, {}, QImage(), 0, 0, 10, 10)},
         expectPdfError(pdf::errors::image)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from the normal state; without these three lines the size, refusal or
        // missing certificate of one case would carry over into the next.
        SetUp();
        service.cmsSize.reset();
        service.failWith.reset();
        c.arrange();
        auto doc = document(original);
        PAdESService pades(service.call());
        std::exception_ptr failure;
        try {
            signedPdf(pades.signFields(doc, named(c.fields)));
        } catch (...) {
            failure = std::current_exception();
        }
        // Stops here when nothing was thrown, because rethrowing a null exception_ptr is
        // undefined.
        ASSERT_TRUE(failure);
        c.check(failure);
        EXPECT_EQ(*doc->content, toBytes(original));
        EXPECT_TRUE(doc->signedName.isEmpty());
    }
}

// A CMS of exactly the room reserved for it fills the value with no padding left.
TEST_F(PAdESServiceTest, LargestCmsFillsThePlaceholder) {
    // The largest size accepted: the failure case above uses 16385 and is refused.
    service.cmsSize = 16384;
    auto doc = document(makeSamplePdf(1));
    PAdESService pades(service.call());
    const QByteArray out = signedPdf(pades.signFields(doc, named({field(1, PageRotation::None)})));
    // The range holds two offset and length pairs. The first starts at 0, so its length is where
    // the gap begins, and range[2] is where the signed bytes resume. The gap here is 2 x 16384 hex
    // digits plus two angle brackets, 32770 bytes.
    const auto range = *pdf::PdfDocument::open(toVector(out)).signatureFields()[0].signature->byteRange;
    EXPECT_EQ(out.mid(range[1], range[2] - range[1]), "<" + QByteArray(16384, '\x30').toHex().toUpper() + ">");
}
