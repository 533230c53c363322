/*
 * Runs CAdESService from end to end with in-process test signers in place of the remote signing
 * service. A test builds a document, lets signCAdES produce the output pieces, joins them and has
 * openssl verify the envelope and return its content. Nested signing wraps the whole file in a new
 * envelope, while parallel signing adds a signer to the envelope the document already holds. The
 * service also sets the document's signedName, so names are checked along with the bytes, and the
 * last test checks that failures leave that name alone.
 */
#include "signatures/service/cades_service.h"

#include "core/coded_exception.h"
#include "core/models/multidoc_document.h"
#include "core/models/signer.h"
#include "signatures/analysis/document_cades.h"
#include "signatures/cms/pkcs7.h"
#include "signatures/service/byte_view.h"

#include "clean_state.h"
#include "pdf_checks.h"
#include "run_loop.h"
#include "test_cms_signer.h"
#include "test_documents.h"
#include "test_output.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Created on first use and kept until the program ends, so the signing callbacks can hold a
// reference to it. All tests share this one key and certificate.
const TestCmsSigner& signerA() {
    static const TestCmsSigner signer("Mario Rossi");
    return signer;
}

// The service's signCADES: signs the base64 digest as detached CMS with one test key.
ServiceCalls::SignCades inProcess(const TestCmsSigner& signer, int* calls = nullptr) {
    // The signer is held by reference and the counter by pointer, so both must outlive the
    // service. The coroutine reads its captures through the lambda object, which therefore has to
    // live until the task is done.
    return [&signer, calls](SignerAuth, QString digest, bool, bool, bool pades) -> QCoro::Task<QByteArray> {
        if (calls)
            ++*calls;
        // The last flag asks for a PAdES signature; a CAdES request must leave it off.
        EXPECT_FALSE(pades);
        const QByteArray raw = QByteArray::fromBase64(digest.toLatin1());
        co_return toByteArray(signer.signDigest(byteSpan(raw)));
    };
}

// With envelope set, the bytes are also parsed into pkcs7, which parallel signing needs. The bytes
// must then be DER, not PEM or base64 text.
std::shared_ptr<MultidocDocument> document(const QString& name, const QByteArray& bytes, bool envelope = false) {
    auto doc = testDocument(name, bytes);
    if (envelope)
        doc->pkcs7 = std::make_shared<cms::Pkcs7>(cms::Pkcs7::fromDer(byteSpan(bytes)));
    return doc;
}

QByteArray samplePdf() { return QByteArrayLiteral("%PDF-1.4\n% not a real page, the envelope does not care\n%%EOF\n"); }

// Each test gets its own temporary directory and its own signerB, while signerA is shared. The
// members are constructed before SetUp runs, so SetUp can already write both certificates to the
// anchor file.
class CAdESServiceTest : public CleanStateTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Both test signers are self-signed: each is its own trust anchor.
        QFile ca(dir.filePath("ca.pem"));
        ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
        ca.write(QByteArray::fromStdString(signerA().certificatePem() + signerB.certificatePem()));
    }

    // openssl cms -verify of an attached envelope against the test anchors; its content.
    QByteArray unwrap(const QString& path) {
        const QString out = dir.filePath("unwrapped");
        // A test may unwrap several envelopes into the same file. Removing the old one keeps a
        // failed run from returning the content of an earlier success.
        QFile::remove(out);
        // -binary keeps openssl from translating line endings, and -purpose any lifts its default
        // demand for an e-mail signing certificate.
        const auto r = runTool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", path, "-CAfile",
                                           dir.filePath("ca.pem"), "-purpose", "any", "-out", out});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        QFile f(out);
        // Without an output file the result is empty, so the caller's comparison with the expected
        // content fails as well.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    TestCmsSigner signerB{"Anna Bianchi"};
};

// Signs a file, then signs the result with another key, and peels the two levels off again. Each
// level adds one .p7m to the name.
TEST_F(CAdESServiceTest, NestedWrapsTheWholeFileLevelByLevel) {
    const QByteArray pdf = samplePdf();
    auto doc = document("a.pdf", pdf);
    CAdESService service(inProcess(signerA()));
    const QByteArray once = MultidocDocument::joinPieces(runTask(service.signCAdES(doc, CAdESField{})));
    EXPECT_EQ(doc->signedName, "a.pdf.p7m");
    const cms::Pkcs7 envelope = cms::Pkcs7::fromDer(byteSpan(once));
    EXPECT_EQ(envelope.signersInfo().size(), 1u);
    EXPECT_EQ(toByteArray(*envelope.encapsulatedContent()), pdf);
    EXPECT_EQ(unwrap(keepTestOutput("cades-nested-a.pdf.p7m", once)), pdf);

    // The document now holds a parsed envelope, but the default CAdESField still asks for nesting,
    // so the envelope is wrapped and not extended.
    auto again = document("a.pdf.p7m", once, true);
    const QByteArray twice =
        MultidocDocument::joinPieces(runTask(CAdESService(inProcess(signerB)).signCAdES(again, CAdESField{})));
    EXPECT_EQ(again->signedName, "a.pdf.p7m.p7m");
    const QByteArray inner = unwrap(keepTestOutput("cades-nested-a.pdf.p7m.p7m", twice));
    EXPECT_EQ(inner, once);  // the earlier envelope, unchanged, is the content
    EXPECT_EQ(unwrap(keepTestOutput("cades-nested-level1.p7m", inner)), pdf);
}

// The content digest comes from the read: what was read is signed, whatever the file holds later.
TEST_F(CAdESServiceTest, ASourceChangedAfterItWasReadSignsTheBytesRead) {
    QByteArray pdf = samplePdf();
    // 3 << 19 is 1,572,864 bytes, or 1.5 MiB.
    pdf.append(QByteArray(3 << 19, 'p'));  // more than one chunk of the read
    const QString path = dir.filePath("a.pdf");
    // A failed ASSERT_TRUE inside a lambda leaves only the lambda, so the test itself would carry
    // on.
    const auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    write(pdf);
    auto doc = std::make_shared<MultidocDocument>();
    runTask(doc->loadDropFile(DroppedFile{path}));
    // The digest must be there as soon as loading ends, before the file is overwritten below.
    ASSERT_TRUE(doc->content.digest());
    // If signing went back to the file, the unwrapped content would be this short text, or the
    // digest would not match.
    write(QByteArrayLiteral("%PDF-1.4\nchanged\n"));
    const QByteArray once =
        MultidocDocument::joinPieces(runTask(CAdESService(inProcess(signerA())).signCAdES(doc, CAdESField{})));
    EXPECT_EQ(unwrap(keepTestOutput("cades-source-changed-after-reading.pdf.p7m", once)), pdf);
}

// Adds a second signer, then the same one again, and checks signers, certificates and content
// after each step.
TEST_F(CAdESServiceTest, ParallelAddsASignerBesideTheExistingOnes) {
    const QByteArray pdf = samplePdf();
    auto first = document("a.pdf", pdf);
    const QByteArray nested =
        MultidocDocument::joinPieces(runTask(CAdESService(inProcess(signerA())).signCAdES(first, CAdESField{})));

    auto doc = document("a.pdf.p7m", nested, true);
    CAdESField field;
    field.signatureType = CAdESSignatureType::parallel;
    const QByteArray both =
        MultidocDocument::joinPieces(runTask(CAdESService(inProcess(signerB)).signCAdES(doc, field)));
    // Parallel signing adds no level, so the name keeps its single .p7m and gets -signed before
    // the inner extension.
    EXPECT_EQ(doc->signedName, "a-signed.pdf.p7m");

    const cms::Pkcs7 envelope = cms::Pkcs7::fromDer(byteSpan(both));
    ASSERT_EQ(envelope.signersInfo().size(), 2u);
    EXPECT_EQ(envelope.digestAlgorithms().size(), 2u);
    EXPECT_EQ(toByteArray(*envelope.encapsulatedContent()), pdf);  // the content once, not nested
    // The earlier signer first, byte for byte.
    const cms::Pkcs7 before = cms::Pkcs7::fromDer(byteSpan(nested));
    // The earlier signature was made over the encoded signer data, so adding a signer must carry
    // the old entry over without encoding it anew.
    const auto oldSigner = before.signerInfoSet()->children().at(0).encoded();
    const auto firstSigner = envelope.signerInfoSet()->children().at(0).encoded();
    EXPECT_TRUE(std::equal(oldSigner.begin(), oldSigner.end(), firstSigner.begin(), firstSigner.end()));

    const QString path = keepTestOutput("cades-parallel-a-signed.pdf.p7m", both);
    const auto print = runTool("openssl", {"cms", "-cmsout", "-print", "-inform", "DER", "-in", path});
    // openssl prints this label once for each signer identified by issuer and serial number, which
    // gives a count independent of our own parser.
    EXPECT_EQ(print.output.count("d.issuerAndSerialNumber"), 2) << print.output.toStdString();
    // openssl checks every signer of the message.
    EXPECT_EQ(unwrap(path), pdf);

    // A signer the envelope holds already signs beside the others again: the envelope holds each
    // certificate once, however many signers it serves.
    auto again = document("a-signed.pdf.p7m", both, true);
    const QByteArray three =
        MultidocDocument::joinPieces(runTask(CAdESService(inProcess(signerB)).signCAdES(again, field)));
    EXPECT_EQ(cms::Pkcs7::fromDer(byteSpan(three)).signersInfo().size(), 3u);
    const QString threePath = keepTestOutput("cades-parallel-same-signer-again.pdf.p7m", three);
    // The loop variable hides the parsed envelope declared above; here it is a file path.
    for (const QString& envelope : {path, threePath}) {
        SCOPED_TRACE(envelope.toStdString());
        const auto certificates =
            runTool("openssl", {"pkcs7", "-print_certs", "-noout", "-inform", "DER", "-in", envelope});
        // One subject line is printed per certificate: two for the envelope with two signers, and
        // still two for the one with three, since signerB signed twice.
        EXPECT_EQ(certificates.output.count("subject="), 2) << certificates.output.toStdString();
    }
    EXPECT_EQ(unwrap(threePath), pdf);
}

// Envelopes are also stored as PEM or bare base64. Both signing modes must work on the decoded
// DER, or the inner level would be text.
TEST_F(CAdESServiceTest, AnEnvelopeSavedAsBase64IsSignedAsItsDer) {
    const QByteArray pdf = samplePdf();
    const QByteArray der =
        MultidocDocument::joinPieces(runTask(CAdESService(inProcess(signerA())).signCAdES(document("a.pdf", pdf), {})));
    const QByteArray pem = "-----BEGIN CMS-----\r\n" + der.toBase64() + "\r\n-----END CMS-----\r\n";

    // Nested: the inner level is the DER, not the text.
    auto text = document("a.pdf.p7m", pem);
    const QByteArray nested =
        MultidocDocument::joinPieces(runTask(CAdESService(inProcess(signerB)).signCAdES(text, CAdESField{})));
    const QByteArray inner = unwrap(keepTestOutput("cades-nested-on-pem.p7m.p7m", nested));
    EXPECT_EQ(inner, der);
    EXPECT_EQ(unwrap(keepTestOutput("cades-nested-on-pem-level1.p7m", inner)), pdf);

    // Parallel: beside the signer that the analysis read from the text.
    auto beside = document("a.pdf.p7m", der.toBase64());
    // Kept in a variable because begin and end must come from the same array; two calls to
    // toBase64 would give iterators into two different temporaries.
    const QByteArray base64 = der.toBase64();
    auto [analysed, records] = parseAndValidateCadesInIsolate({base64.begin(), base64.end()}, LogLevel::FINE.value());
    ASSERT_TRUE(analysed.document && analysed.document->pkcs7) << analysed.failure.value_or("");
    // Stands in for the analysis step that fills pkcs7 before signing. Without it the parallel
    // request would fall back to nesting.
    beside->pkcs7 = std::make_shared<cms::Pkcs7>(*analysed.document->pkcs7);
    CAdESField field;
    field.signatureType = CAdESSignatureType::parallel;
    const QByteArray both =
        MultidocDocument::joinPieces(runTask(CAdESService(inProcess(signerB)).signCAdES(beside, field)));
    EXPECT_EQ(cms::Pkcs7::fromDer(byteSpan(both)).signersInfo().size(), 2u);
    EXPECT_EQ(unwrap(keepTestOutput("cades-parallel-on-base64.p7m", both)), pdf);
}

// With no envelope to extend, a parallel request gives the nested result and the nested name:
// report.pdf.p7m, without -signed.
TEST_F(CAdESServiceTest, ParallelWithoutAnEnvelopeIsSignedNested) {
    const QByteArray pdf = samplePdf();
    auto doc = document("report.pdf", pdf);
    CAdESField field;
    field.signatureType = CAdESSignatureType::parallel;
    const QByteArray out =
        MultidocDocument::joinPieces(runTask(CAdESService(inProcess(signerA())).signCAdES(doc, field)));
    EXPECT_EQ(doc->signedName, "report.pdf.p7m");
    EXPECT_EQ(unwrap(keepTestOutput("cades-parallel-fallback-report.pdf.p7m", out)), pdf);
}

TEST_F(CAdESServiceTest, TheResultOfAnEarlierSignatureIsWrappedInPlace) {
    // An earlier signature of the run left its result as pieces: the source and its update.
    const QByteArray source = samplePdf();
    const QByteArray update = "% signed earlier in the run\n";
    auto doc = document("report.pdf", source);
    // The name left by the earlier signature. The result is named after the document's own name
    // instead, giving report.pdf.p7m and not report-signed.pdf.p7m.
    doc->setSignedName("report-signed.pdf");
    CAdESField field;
    // Content given in the field takes the place of the document's own bytes as the data to sign.
    field.content = QList<QByteArray>{source, update};
    const QList<QByteArray> pieces = runTask(CAdESService(inProcess(signerA())).signCAdES(doc, field));
    EXPECT_EQ(doc->signedName, "report.pdf.p7m");
    // The header, the two pieces themselves (shared, not copied), the trailer.
    ASSERT_EQ(pieces.size(), 4);
    // Comparing addresses shows that the data is shared. QByteArray copies its data on the first
    // non-const access to a shared array, so source and update are const.
    EXPECT_EQ(pieces[1].constData(), source.constData());
    EXPECT_EQ(pieces[2].constData(), update.constData());
    const QByteArray out = MultidocDocument::joinPieces(pieces);
    EXPECT_EQ(toByteArray(*cms::Pkcs7::fromDer(byteSpan(out)).encapsulatedContent()), source + update);
    EXPECT_EQ(unwrap(keepTestOutput("cades-nested-in-pieces.p7m", out)), source + update);
    EXPECT_EQ(doc->content, samplePdf()) << "the document's own bytes stay as they were";
}

// Runs a table of failures that arise before, during and after the service call. In every case the
// error code must be right and the earlier signedName must survive, so the name may change only
// once signing has succeeded.
TEST_F(CAdESServiceTest, FailuresKeepTheEarlierOutputName) {
    struct Case {
        const char* name;
        // A factory rather than a ready document, so that each row builds its own inside the loop.
        std::function<std::shared_ptr<MultidocDocument>()> make;
        ServiceCalls::SignCades call;
        QString code;
        // When false, the service must not have been called at all: the error has to be found
        // before a signature is requested. Rows with true are not counted, as their callbacks
        // leave the counter alone.
        bool serviceCalled;
    };
    const QByteArray nested = MultidocDocument::joinPieces(
        runTask(CAdESService(inProcess(signerA())).signCAdES(document("a.pdf", samplePdf()), {})));
    // A detached envelope: the signer's CMS as it comes from the service.
    const QByteArray detached = toByteArray(signerA().signDigest(std::vector<std::uint8_t>(32, 7)));
    auto refusing = [](SignerAuth, QString, bool, bool, bool) -> QCoro::Task<QByteArray> {
        throw AuthenticationException("019", "OTP");
        // Never reached, but co_return makes the lambda a coroutine. The exception is then kept in
        // the task and comes out where the task is awaited, as with a real service call, instead
        // of at the call itself. The next callback does the same.
        co_return QByteArray();
    };
    auto timingOut = [](SignerAuth, QString, bool, bool, bool) -> QCoro::Task<QByteArray> {
        throw QLCException("C001", "Timeout2");
        co_return QByteArray();
    };
    // Here the service answers, but with bytes that cannot be parsed as CMS, so the failure comes
    // after the call.
    auto garbage = [](SignerAuth, QString, bool, bool, bool) -> QCoro::Task<QByteArray> {
        co_return QByteArrayLiteral("not a CMS");
    };
    int calls = 0;
    const Case cases[] = {
        {"parallel on a detached envelope", [&] { return document("d.pdf.p7m", detached, true); },
         inProcess(signerA(), &calls), "C.CADES.SIGN", false},
        {"no content", [] { return std::make_shared<MultidocDocument>(); }, inProcess(signerA(), &calls),
         "C.CADES.SIGN", false},
        {"service refuses", [&] { return document("a.pdf.p7m", nested, true); }, refusing, "019", true},
        {"time-out", [&] { return document("a.pdf.p7m", nested, true); }, timingOut, "C001", true},
        {"unreadable answer", [&] { return document("a.pdf.p7m", nested, true); }, garbage, "C.CADES.SIGN", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is shared by the rows, so it starts again at zero for each.
        calls = 0;
        auto doc = c.make();
        doc->setSignedName("earlier-signed.pdf");
        CAdESField field;
        field.signatureType = CAdESSignatureType::parallel;
        try {
            runTask(CAdESService(c.call).signCAdES(doc, field));
            ADD_FAILURE() << "signed";
        } catch (const QLCException& e) {
            // Codes raised by the service, 019 and C001, pass through unchanged, while failures
            // found by the signing code itself are reported as C.CADES.SIGN.
            // AuthenticationException is caught here too, through its base class.
            EXPECT_EQ(e.code, c.code);
        }
        EXPECT_EQ(doc->signedName, "earlier-signed.pdf");
        if (!c.serviceCalled) {
            EXPECT_EQ(calls, 0);
        }
    }
}

}  // namespace
