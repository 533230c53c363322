/*
 * Runs the signature analysis over PDFs and signed envelopes built on the spot, and checks the
 * records it stores, the verdicts they give and the certificates it asks about. A fake verifier
 * installed before each test answers in place of the real service and notes every question. A test
 * wraps bytes in a document, runs the analysis task to its end, then reads the stored entry by the
 * document's key. Entries and the certificate cache live in a shared singleton, so the number of
 * questions shows what was cached. A signature's own check and its certificate's verdict are
 * stored apart and combined only by checkResult.
 */
#include "signatures/analysis/signature_service.h"

#include "core/locale_service.h"
#include "core/models/multidoc_document.h"
#include "signatures/analysis/documents_signatures.h"
#include "signatures/cms/pkcs.h"
#include "signatures/cms/pkcs7.h"

#include "analysis_fixtures.h"
#include "clean_state.h"
#include "crafted_updates.h"
#include "fake_file_dialogs.h"
#include "run_loop.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <algorithm>
#include <set>

namespace {

// The content signed in the envelope tests. It starts with an upper-case C, which the test on the
// carried digest overwrites with a lower-case c to change exactly one byte.
const QByteArray kDocument = "Contratto di prova.\n";

// A verification service that judges every certificate good and names it by its common name.
struct FakeService {
    // Every question in the order it came, repeats included, so its size tells whether a verdict
    // was reused or asked for again.
    std::vector<QString> asked;
    // When false, every question fails as if the service could not be reached, whatever the
    // certificate.
    bool answer = true;
    // Certificates (base64 DER) the service does not know.
    std::set<QString> unknown;

    // The returned function keeps a pointer to this object, so the object must stay in place for
    // as long as the function is installed. It takes the base64 text by value, which gives the
    // coroutine its own copy.
    SignatureService::CertificateVerifier verifier() {
        return [this](QString base64) -> QCoro::Task<QLCVerifyCertificateResponse> {
            // Recorded before the failure branch, so questions that fail are counted too.
            asked.push_back(base64);
            QLCVerifyCertificateResponse r;
            if (!answer || unknown.contains(base64)) {
                r.fail(QStringLiteral("C002"), QStringLiteral("unreachable"));
                co_return r;
            }
            // The decoded bytes need a name of their own: the span below only points into them.
            const QByteArray der = QByteArray::fromBase64(base64.toLatin1());
            const auto cert = cms::X509::fromDer(
                std::span(reinterpret_cast<const std::uint8_t*>(der.data()), static_cast<std::size_t>(der.size())));
            // A chain of a single entry, with all three status fields set to their good values.
            CertChain e;
            e.status = QStringLiteral("PASSED");
            e.revocation = QStringLiteral("GOOD");
            e.validity = QStringLiteral("VALID");
            e.serialNumber = QString::fromStdString(cert.serialNumber().toString());
            // Built from the serial number so that a test can tell which certificate an answer
            // belongs to: serial 4660 gives "SSN-4660".
            e.subjectSerialNumber = QStringLiteral("SSN-") + *e.serialNumber;
            e.commonName = QString::fromStdString(cms::nameValueText(cert.subject(), "2.5.4.3").value_or(""));
            e.givenName = QString();
            r.trustChain.append(e);
            co_return r;
        };
    }
};

// GoogleTest builds a new fixture for each test, so the list of questions starts empty and the
// switches of the fake service are back at their defaults.
class SignatureAnalysis : public CleanStateTest {
protected:
    // The installed function points at this fixture's service, so a test can change the answers
    // afterwards, up to the moment it runs the analysis.
    void SetUp() override { SignatureService::instance().setCertificateVerifier(service.verifier()); }
    // Returns a reference into the shared store, not a copy. Analysing the same document again
    // replaces its entry, so call this again afterwards instead of keeping the old reference.
    const DocumentSignatures& results(const std::shared_ptr<MultidocDocument>& d) {
        const DocumentSignatures* found = DocumentsSignatures::instance().find(d->key);
        // Throwing ends the test with a clear failure where a null pointer would otherwise be
        // dereferenced.
        if (!found)
            throw std::runtime_error("no results");
        return *found;
    }

    FakeService service;
};

}  // namespace

TEST_F(SignatureAnalysis, PdfSignaturesBecomeRecordsAndEachCertificateIsAskedOnce) {
    const TestCmsSigner signer("Anna Bianchi");
    const auto once = signWithWriter(makeSamplePdf(2), visibleField("Signature1", 2, 50, 60), signer);
    // The second signature is added to the output of the first, so the first one no longer reaches
    // the end of the file and must still read as intact.
    const auto twice = signWithWriter(once, visibleField("Signature2", 1, 300, 500), signer);
    auto pdf = analysisDocument("two.pdf", twice);

    runTask(SignatureService::instance().analyze(pdf));
    EXPECT_TRUE(pdf->isAnalyzed);
    const DocumentSignatures& entry = results(pdf);
    ASSERT_EQ(entry.signatures.size(), 2u);
    const DocumentSignature& a = *entry.signatures[0];
    EXPECT_EQ(a.signatureType.type, MySignType::pades);
    EXPECT_FALSE(a.signatureType.hasTimestamp);
    EXPECT_EQ(a.id, "Signature1");
    EXPECT_EQ(a.signingDate, "2026-01-01T00:00:00");
    // PDF signatures have no envelope level and carry -1; envelope levels count from 1.
    EXPECT_EQ(a.level, -1);
    EXPECT_TRUE(a.verification.analysed);
    EXPECT_TRUE(a.verification.valid);
    ASSERT_EQ(a.appearance.squares.size(), 1u);
    // Pages count from 1: the field was put on page 2 of a two-page file.
    EXPECT_EQ(a.appearance.squares[0].page, 2);
    EXPECT_DOUBLE_EQ(a.appearance.squares[0].right, 200);
    EXPECT_EQ(a.timestampDate, "");
    EXPECT_EQ(a.tsaSerialNumber, "");
    EXPECT_EQ(entry.signatures[1]->id, "Signature2");

    // One certificate signed both: asked once, both read the same verdict.
    ASSERT_EQ(service.asked.size(), 1u);
    // Two signatures but one cached certificate: the cache is per certificate, not per signature.
    ASSERT_EQ(DocumentsSignatures::instance().certificateCache.size(), 1u);
    const Cert& cert = DocumentsSignatures::instance().certificateCache[0];
    EXPECT_EQ(cert.serialNumber, a.serialNumber);
    EXPECT_EQ(cert.subjectSerialNumber, "SSN-" + a.serialNumber);
    for (const auto& s : entry.signatures) {
        EXPECT_EQ(s->getSignerName(), "Anna Bianchi");
        // "S" needs both halves: a signature that verifies and a certificate the service judged
        // good.
        EXPECT_EQ(s->verification.checkResult(s->getCert()), "S");
    }

    // Analysing again replaces the entry and asks nothing more.
    runTask(SignatureService::instance().analyze(pdf));
    // The store is keyed by document, so a second run must not leave two entries for one file.
    EXPECT_EQ(DocumentsSignatures::instance().documentSignatures.size(), 1u);
    EXPECT_EQ(service.asked.size(), 1u);
}

TEST_F(SignatureAnalysis, ASignatureOfADocumentChangedLaterReadsUnclear) {
    const TestCmsSigner signer("Anna Bianchi");
    const auto once = signWithWriter(makeSamplePdf(1), visibleField("Signature1", 1, 50, 60), signer);
    // The new page content fills a 612 by 792 rectangle in red, hiding what was signed. It is
    // added after the signature, whose own bytes stay as they were.
    auto changed = analysisDocument("changed.pdf", withPageContent(once, 1, "1 0 0 rg 0 0 612 792 re f"));
    auto whole = analysisDocument("whole.pdf", once);
    runTask(SignatureService::instance().analyze(changed));
    runTask(SignatureService::instance().analyze(whole));
    const DocumentSignature& c = *results(changed).signatures.at(0);
    const DocumentSignature& w = *results(whole).signatures.at(0);
    // The signature still verifies over the bytes it covers; only the later change turns the
    // verdict to "U". The same certificate gives "S" on the unchanged file below, so the
    // certificate is not the cause.
    EXPECT_TRUE(c.verification.valid);
    EXPECT_FALSE(c.coversWholeFile);
    EXPECT_EQ(c.verification.checkResult(c.getCert()), "U");
    EXPECT_TRUE(w.coversWholeFile);
    EXPECT_EQ(w.verification.checkResult(w.getCert()), "S");
    EXPECT_FALSE(c.changeReason.isEmpty());
    // A page replaced by a well-formed update is a change but not damage; the two texts are kept
    // apart for this reason.
    EXPECT_TRUE(c.damage.isEmpty());
    EXPECT_TRUE(w.changeReason.isEmpty());
}

// A shadow attack: the overlay's cross-reference entry points at another object. The record says
// what changed and that the file is damaged, for the details to show beside the verdict.
TEST_F(SignatureAnalysis, AnUpdateWhoseCrossReferenceLiesReadsUnclearAndDamaged) {
    const TestCmsSigner signer("Anna Bianchi");
    const auto once = signWithWriter(pdfWithOverlay(), visibleField("Signature1", 1, 50, 60), signer);
    // Only the cross-reference data added after signing is crafted, so the signature itself must
    // still verify.
    auto shadow = analysisDocument("shadow.pdf", withCraftedXref(once, CraftedXref::OtherObject));
    runTask(SignatureService::instance().analyze(shadow));
    const DocumentSignature& s = *results(shadow).signatures.at(0);
    EXPECT_TRUE(s.verification.valid);
    EXPECT_EQ(s.verification.checkResult(s.getCert()), "U");
    EXPECT_TRUE(s.changeReason.contains(QStringLiteral("cross-reference entry of object")))
        << s.changeReason.toStdString();
    // Here the wrong entry is both the change and the damage, so both fields carry the same text.
    EXPECT_EQ(s.damage, s.changeReason);
}

TEST_F(SignatureAnalysis, ATimestampWithAMalformedCertificateFailsOnlyThatTimestamp) {
    const TestCmsSigner signer("Anna Bianchi");
    const auto once = signWithWriter(makeSamplePdf(1), visibleField("Signature1", 1, 50, 60), signer);
    // The TSA certificate's serial number is no INTEGER: its key still verifies the token.
    TransformingSigner broken(signer, [](const std::vector<std::uint8_t>& cms) {
        // The token is made over this very signature value, so it matches what it stamps and only
        // the certificate inside it is at fault.
        const auto token = TestTsa::instance().token(TestTsa::signatureValue(cms), 0x401);
        // In a DER certificate with two four-byte headers and a five-byte version field, the
        // serial number's tag sits at 4 + 4 + 5 = 13. Writing 0x04 there turns the INTEGER (0x02)
        // into an OCTET STRING of the same length, so nothing after it moves.
        return TestTsa::withToken(cms, TestTsa::withTsaCertificateByte(token, 13, 0x04));
    });
    auto pdf = analysisDocument(
        "tsa-cert.pdf",
        pdf::SignatureWriter::sign(pdf::PdfDocument::open(once), visibleField("Signature2", 1, 300, 500), broken));
    runTask(SignatureService::instance().analyze(pdf));
    const auto& found = results(pdf).signatures;
    ASSERT_EQ(found.size(), 2u);
    // The earlier signature must come through untouched: a parsing error in one token may not cost
    // the document its other results.
    EXPECT_EQ(found[0]->verification.checkResult(found[0]->getCert()), "S");
    const DocumentSignature& stamped = *found[1];
    EXPECT_TRUE(stamped.verification.valid);
    EXPECT_TRUE(stamped.signatureType.hasTimestamp);
    // The serial number cannot be read, so it stays empty and the timestamp fails, while the
    // signature it belongs to still verifies.
    EXPECT_EQ(stamped.tsaSerialNumber, "");
    EXPECT_FALSE(stamped.timestampVerification.valid);
    EXPECT_EQ(stamped.timestampVerification.checkResult(stamped.getTimestampCert()), "F");
}

TEST_F(SignatureAnalysis, PdfsigSignaturesShowTheirFieldDateAndSigner) {
    // Two seconds of slack on each side of the signing keep rounding from failing the date checks.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    const auto once = NssSigner::instance().sign(makeSamplePdf(2), "First");
    auto pdf = analysisDocument("pdfsig.pdf", NssSigner::instance().sign(once, "Second"));
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(2);

    runTask(SignatureService::instance().analyze(pdf));
    const DocumentSignatures& entry = results(pdf);
    ASSERT_EQ(entry.signatures.size(), 2u);
    const char* ids[] = {"First", "Second"};
    for (std::size_t i = 0; i < 2; ++i) {
        const DocumentSignature& s = *entry.signatures[i];
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(s.id, ids[i]);
        // The test signer's serial number 0x1234, shown in decimal.
        EXPECT_EQ(s.serialNumber, "4660");
        EXPECT_TRUE(s.verification.valid);
        ASSERT_EQ(s.appearance.squares.size(), 1u);
        EXPECT_EQ(s.appearance.squares[0].page, 1);
        QDateTime signedAt = QDateTime::fromString(s.signingDate, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        // The text names no zone, so it is parsed as local time. Setting the zone keeps the clock
        // reading and declares it UTC, which is what the limits are in.
        signedAt.setTimeZone(QTimeZone::utc());
        // The date has whole seconds only, so the lower limit drops its milliseconds. With a limit
        // of 10:00:05.700, a signature made at 10:00:05.900 reads 10:00:05 and would otherwise
        // seem too early.
        EXPECT_GE(signedAt, before.addMSecs(-before.time().msec())) << s.signingDate.toStdString();
        EXPECT_LE(signedAt, after) << s.signingDate.toStdString();
        EXPECT_EQ(s.getSignerName(), "Mario Rossi");
    }
    EXPECT_EQ(service.asked.size(), 1u);
}

TEST_F(SignatureAnalysis, DocumentsWithoutSignaturesStoreNothingAndEndAnalysed) {
    const std::string notPdf = "%PDF-1.7 but nothing more";
    // Three ways to have no signatures: a sound PDF without any, a file with little more than a
    // PDF header, and a file that is neither PDF nor envelope.
    for (auto d : {analysisDocument("plain.pdf", makeSamplePdf(1)),
                   analysisDocument("broken.pdf", {notPdf.begin(), notPdf.end()}),
                   analysisDocument("data.xml", asBytes("<a/>"))}) {
        SCOPED_TRACE(d->fileName.toStdString());
        runTask(SignatureService::instance().analyze(d));
        // The flag means that the analysis has ended, not that it found something, so it is set
        // for the unreadable file as well.
        EXPECT_TRUE(d->isAnalyzed);
        EXPECT_EQ(DocumentsSignatures::instance().find(d->key), nullptr);
    }
    EXPECT_TRUE(service.asked.empty());
}

TEST_F(SignatureAnalysis, EnvelopeLevelsGetTheirIdsAndTheOuterEnvelopeIsKept) {
    const auto inner = p7m(kDocument, {"signer"});
    // The inner envelope is the content of the outer one. Level 1 is the outermost, so the single
    // signer of the inner envelope ends up at level 2.
    const auto nested = p7m(asQByteArray(inner), {"v1", "signer"});  // two signers at level 1
    auto d = analysisDocument("contratto.txt.p7m.p7m", nested);
    const qint64 before = QDateTime::currentSecsSinceEpoch() - 2;

    runTask(SignatureService::instance().analyze(d));
    EXPECT_TRUE(d->isAnalyzed);
    EXPECT_EQ(d->p7mLevels, 2);
    ASSERT_TRUE(d->pkcs7);
    // Two signers identify the outer envelope; the inner one has only one.
    EXPECT_EQ(d->pkcs7->signersInfo().size(), 2u);
    const DocumentSignatures& entry = results(d);
    ASSERT_EQ(entry.signatures.size(), 3u);
    // The numbering runs on across levels instead of starting again: the two outer signers take 1
    // and 2, the inner one takes 3.
    const std::pair<const char*, int> expected[] = {{"Signature1", 1}, {"Signature2", 1}, {"Signature3", 2}};
    for (std::size_t i = 0; i < 3; ++i) {
        const DocumentSignature& s = *entry.signatures[i];
        EXPECT_EQ(s.id, expected[i].first);
        EXPECT_EQ(s.level, expected[i].second);
        EXPECT_EQ(s.signatureType.type, MySignType::cades);
        EXPECT_TRUE(s.appearance.squares.empty());
        EXPECT_TRUE(s.verification.valid);
        const QDateTime signedAt = QDateTime::fromString(s.signingDate, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        // Adding the offset undoes the parsing as local time. In a zone one hour ahead, the text
        // 12:00 parses to 11:00 UTC, and adding 3600 seconds gives 12:00 UTC again.
        EXPECT_GE(signedAt.toSecsSinceEpoch() + signedAt.offsetFromUtc(), before) << s.signingDate.toStdString();
    }
    EXPECT_EQ(entry.signatures[0]->serialNumber, "153");
    EXPECT_EQ(entry.signatures[1]->serialNumber, "4660");
    // Two distinct certificates: v1 and signer (asked at level 1, known at level 2).
    EXPECT_EQ(service.asked.size(), 2u);

    // The level's content goes where the user chooses; cancelling writes nothing.
    QTemporaryDir dir;
    const QString chosen = dir.filePath("chosen.txt.p7m");
    FakeFileDialogs dialogs;
    dialogs.answer = chosen;
    // The content of level 1 is the whole inner envelope, so the bytes written must equal it
    // exactly.
    runTask(SignatureService::instance().extractCadesContent(d, 1));
    dialogs.answer.clear();  // cancelled
    runTask(SignatureService::instance().extractCadesContent(d, 2));
    const QString title = LocaleService::instance().translate("verify.p7m.preview.extract.folder");
    // The proposed name loses one .p7m for each level taken off. The dialog is shown for the
    // cancelled extraction too.
    EXPECT_EQ(dialogs.shown, QStringList({title + " | contratto.txt.p7m", title + " | contratto.txt"}));
    QFile written(chosen);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), asQByteArray(inner));
    // The chosen file is the only one in the folder, so the cancelled extraction left nothing
    // there, not even an empty file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chosen.txt.p7m"});
}

// A .p7m read from its file is checked against the digest its read carried over the content: the
// content as it lies in the file, so that one changed byte there still fails the signature.
TEST_F(SignatureAnalysis, AnEnvelopeReadFromItsFileIsCheckedOnTheDigestItsReadCarried) {
    const QByteArray envelope = asQByteArray(p7m(kDocument, {"signer"}));
    // Finds where the content lies inside the envelope. This needs the content to be stored there
    // in one unbroken run; the position is above 0 because the envelope's own headers come first.
    const qsizetype at = envelope.indexOf(kDocument);
    ASSERT_GT(at, 0);
    QByteArray changed = envelope;
    // Same length, one byte different: the structure still parses and only the digest can notice.
    changed[at] = 'c';
    QTemporaryDir dir;
    for (const auto& [bytes, valid] : {std::pair{envelope, true}, std::pair{changed, false}}) {
        SCOPED_TRACE(valid ? "as signed" : "one byte changed");
        const QString path = dir.filePath(valid ? "signed.txt.p7m" : "changed.txt.p7m");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        auto read = readHashed(path);
        ASSERT_TRUE(read && read->digest);
        // Compares addresses, not values: the digest must begin at the content inside the very
        // buffer that was read. This has to come before the move below, which takes the buffer
        // away.
        EXPECT_EQ(read->digest->start(), reinterpret_cast<const std::uint8_t*>(read->bytes.constData() + at));
        auto d = analysisDocument(QFileInfo(path).fileName(), {});
        // The document is created empty and then given the read result, so that the digest travels
        // with the bytes. Its size has to be set by hand afterwards.
        d->content.assign(std::move(*read));
        d->size = d->content->size();
        runTask(SignatureService::instance().analyze(d));
        const DocumentSignatures& entry = results(d);
        // The changed envelope still gives a record, one that reads as invalid, instead of being
        // dropped as unreadable.
        ASSERT_EQ(entry.signatures.size(), 1u);
        EXPECT_EQ(entry.signatures[0]->verification.valid, valid);
    }
}

TEST_F(SignatureAnalysis, AnUnreadableEnvelopeLogsItsTraceAndStoresNothing) {
    std::vector<LogRecord> records;
    // The listener writes into a local vector, so it must be removed before that vector goes out
    // of scope.
    const auto id = Logging::listen([&](const LogRecord& r) { records.push_back(r); });
    auto d = analysisDocument("broken.txt.p7m", asBytes("not an envelope"));
    runTask(SignatureService::instance().analyze(d));
    Logging::unlisten(id);
    EXPECT_TRUE(d->isAnalyzed);
    EXPECT_EQ(DocumentsSignatures::instance().find(d->key), nullptr);
    EXPECT_FALSE(d->pkcs7);
    // Searches all the records, since others may be logged around the expected one.
    const bool traced = std::any_of(records.begin(), records.end(), [](const LogRecord& r) {
        return r.level == LogLevel::SEVERE && r.message.startsWith("VERIFY.CADES broken.txt.p7m|0|EXC.EXC: ");
    });
    EXPECT_TRUE(traced);
    // The worker's own records come back in the program's log.
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [](const LogRecord& r) { return r.message.startsWith("P7M.PARSE.ERROR: "); }));
}

TEST_F(SignatureAnalysis, AFailedCheckIsCachedAsIndeterminate) {
    // Makes the service fail for every certificate, as when it cannot be reached.
    service.answer = false;
    auto d = analysisDocument("once.txt.p7m", p7m(kDocument, {"signer"}));
    runTask(SignatureService::instance().analyze(d));
    ASSERT_EQ(DocumentsSignatures::instance().certificateCache.size(), 1u);
    const Cert& cert = DocumentsSignatures::instance().certificateCache[0];
    // A failed question still leaves a cache entry, with a one-element chain standing for the
    // missing answer. That entry is what keeps the second analysis from asking again.
    ASSERT_EQ(cert.trustChain.size(), 1);
    EXPECT_EQ(cert.trustChain[0].status, "INDETERMINATE");
    EXPECT_EQ(cert.trustChain[0].statusDetail, "NO_CERTIFICATE_CHAIN_FOUND");
    EXPECT_FALSE(cert.subjectSerialNumber);
    const DocumentSignature& s = *results(d).signatures[0];
    // The two checks differ on purpose: the certificate alone is undecided, "U", while the
    // signature that relies on it reads "F".
    EXPECT_EQ(s.verification.checkResult(s.getCert()), "F");
    EXPECT_EQ(SignatureVerification::checkValidity(s.getCert()), "U");
    // Not asked again in this run.
    runTask(SignatureService::instance().analyze(d));
    EXPECT_EQ(service.asked.size(), 1u);
}

TEST_F(SignatureAnalysis, TimestampsShowTheirTokenAndTheirAuthorityIsAskedOnce) {
    const TestTsa& tsa = TestTsa::instance();
    const auto plain = p7m(kDocument, {"signer"});
    auto own = analysisDocument("own.txt.p7m", tsa.stamp(plain, 0x301));
    const auto other = p7m("altro\n", {"v1"});
    // A token that is sound in itself but made over another envelope's signature value, so it does
    // not belong to the signature it is attached to. The other envelope only supplies that value
    // and is never analysed.
    auto copied =
        analysisDocument("copied.txt.p7m", TestTsa::withToken(plain, tsa.token(TestTsa::signatureValue(other), 0x302)));
    const TestCmsSigner signer("Anna Bianchi");
    StampingSigner stamping(signer, 0x303);
    auto pdf =
        analysisDocument("stamped.pdf", pdf::SignatureWriter::sign(pdf::PdfDocument::open(makeSamplePdf(1)),
                                                                   visibleField("Signature1", 1, 50, 60), stamping));

    for (const auto& d : {own, copied, pdf})
        runTask(SignatureService::instance().analyze(d));
    const DocumentSignature& a = *results(own).signatures[0];
    const DocumentSignature& b = *results(copied).signatures[0];
    const DocumentSignature& p = *results(pdf).signatures[0];
    for (const DocumentSignature* s : {&a, &b, &p}) {
        SCOPED_TRACE(s->id.toStdString());
        EXPECT_TRUE(s->signatureType.hasTimestamp);
        // Even the copied token shows its authority: reading the token's data does not depend on
        // its matching the signature.
        EXPECT_EQ(s->tsaSerialNumber, "1882");
        EXPECT_FALSE(s->timestampDate.isEmpty());
        EXPECT_EQ(s->getTimestampCert().serialNumber, "1882");
    }
    // An envelope signature shows the token's time, a PDF signature keeps its own date.
    EXPECT_EQ(a.signingDate, a.timestampDate);
    EXPECT_EQ(p.signingDate, "2026-01-01T00:00:00");
    EXPECT_NE(p.timestampDate, p.signingDate);
    // The copied token reads as failed; the others as verified.
    EXPECT_EQ(a.timestampVerification.checkResult(a.getTimestampCert()), "S");
    EXPECT_EQ(p.timestampVerification.checkResult(p.getTimestampCert()), "S");
    EXPECT_EQ(b.timestampVerification.checkResult(b.getTimestampCert()), "F");
    // A failed timestamp does not pull down the signature it is attached to; the two verdicts are
    // separate.
    EXPECT_EQ(b.verification.checkResult(b.getCert()), "S");
    // signer, the authority, Anna Bianchi: each asked once.
    EXPECT_EQ(service.asked.size(), 3u);
}

TEST_F(SignatureAnalysis, ASignerNamedByKeyIdentifierIsAskedAboutWithTheCertificateThatVerifiedIt) {
    // The extra option makes the signer entry refer to its certificate by key identifier instead
    // of by issuer and serial number.
    auto d = analysisDocument("keyid.txt.p7m", p7m(kDocument, {"signer"}, {"-keyid"}));
    runTask(SignatureService::instance().analyze(d));
    const DocumentSignature& s = *results(d).signatures[0];
    // With no serial number in the signer entry the record shows "0", so the certificate cannot be
    // looked up by serial number and must come from the verification itself.
    EXPECT_EQ(s.serialNumber, "0");
    EXPECT_TRUE(s.verification.valid);
    const OpensslTool& t = TestPki::instance().tool();
    // Compares the full certificate, not just the number of questions: asking about the wrong one
    // would also count as one.
    EXPECT_EQ(service.asked,
              std::vector<QString>{QString::fromLatin1(asQByteArray(t.certificateDer("signer.pem")).toBase64())});
    EXPECT_EQ(s.verification.checkResult(s.getCert()), "S");
    EXPECT_EQ(s.getSignerName(), "Mario Rossi");
}

// A self-made certificate with the serial number and issuer Name of the test PKI's "signer"
// (Mario Rossi, 0x1234 from "Test CA") but another key, under a self-made CA of the same name.
void issueLookAlike() {
    // The files are made once per run. Making them again would give new keys, and so a different
    // certificate under the same file name.
    static bool issued = false;
    if (issued)
        return;
    const OpensslTool& t = TestPki::instance().tool();
    t.run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "fakeca.key", "-out", "fakeca.pem", "-subj",
           "/C=IT/O=Quillora Test/CN=Test CA", "-days", "3650", "-sha256"});
    t.run({"req", "-new", "-nodes", "-newkey", "rsa:2048", "-keyout", "lookalike.key", "-out", "lookalike.csr", "-subj",
           "/C=IT/GN=Mario/SN=Rossi/serialNumber=TINIT-RSSMRA80A01H501U/CN=Mario Rossi"});
    // 0x1234 is 4660, the real signer's serial number. Issuer name and serial number together are
    // then the same for both certificates, so a cache keyed on them would mix the two up.
    t.run({"x509", "-req", "-in", "lookalike.csr", "-CA", "fakeca.pem", "-CAkey", "fakeca.key", "-set_serial", "0x1234",
           "-days", "365", "-sha256", "-out", "lookalike.pem"});
    // Set last, so that an exception in one of the steps above leaves the next call to start over.
    issued = true;
}

TEST_F(SignatureAnalysis, ALookAlikeCertificateGetsItsOwnVerdictNeverTheRealOne) {
    // Must come first: the certificate and key files have to exist before the envelopes below can
    // be signed with them.
    issueLookAlike();
    const OpensslTool& t = TestPki::instance().tool();
    // The service refuses only the look-alike, so a good verdict on it could only have come from
    // the real certificate.
    service.unknown.insert(QString::fromLatin1(asQByteArray(t.certificateDer("lookalike.pem")).toBase64()));
    // The real signer and the look-alike in one envelope, and the look-alike alone in another file.
    auto both = analysisDocument("both.txt.p7m", p7m(kDocument, {"signer", "lookalike"}, {"-certfile", "fakeca.pem"}));
    auto alone = analysisDocument("alone.txt.p7m", p7m(kDocument, {"lookalike"}, {"-certfile", "fakeca.pem"}));
    keepTestOutput("analysis-lookalike.p7m", *both->content);

    // This envelope puts both certificates in the cache. The second file then shows that the
    // look-alike finds its own entry there and not the real one.
    runTask(SignatureService::instance().analyze(both));
    runTask(SignatureService::instance().analyze(alone));
    // A SET keeps its signers in DER order: find each by the certificate its record shows.
    auto keyOf = [&](const char* pem) {
        // The record's key is the SHA-256 of the whole certificate in hexadecimal, which differs
        // for the two even though names and serial numbers agree.
        return QString::fromLatin1(
            QCryptographicHash::hash(asQByteArray(t.certificateDer(pem)), QCryptographicHash::Sha256).toHex());
    };
    const auto& signers = results(both).signatures;
    ASSERT_EQ(signers.size(), 2u);
    const bool realFirst = signers[0]->certKey == keyOf("signer.pem");
    const DocumentSignature& real = *signers[realFirst ? 0 : 1];
    const DocumentSignature& fake = *signers[realFirst ? 1 : 0];
    const DocumentSignature& fakeAlone = *results(alone).signatures.at(0);
    EXPECT_EQ(real.certKey, keyOf("signer.pem"));
    EXPECT_EQ(fake.certKey, keyOf("lookalike.pem"));
    EXPECT_EQ(real.serialNumber, "4660");
    EXPECT_EQ(fake.serialNumber, "4660");
    // Both verify with their own keys: only the service can tell them apart.
    EXPECT_TRUE(real.verification.valid);
    EXPECT_TRUE(fake.verification.valid);
    EXPECT_EQ(fake.certKey, fakeAlone.certKey);
    EXPECT_EQ(real.verification.checkResult(real.getCert()), "S");
    EXPECT_EQ(real.getSignerName(), "Mario Rossi");
    for (const DocumentSignature* s : {&fake, &fakeAlone}) {
        EXPECT_EQ(s->verification.checkResult(s->getCert()), "F");
        // The service gave no answer for this certificate, so no signer name is shown, although
        // the certificate itself says Mario Rossi.
        EXPECT_EQ(s->getSignerName(), "");
    }
    // Three signatures but two certificates: the look-alike in the second file is answered from
    // the cache.
    EXPECT_EQ(service.asked.size(), 2u);
}

TEST_F(SignatureAnalysis, AnEnvelopeSignedOverSha1ReadsFailedThoughLabelledRsaEncryption) {
    auto d = analysisDocument("sha1.txt.p7m", p7m(kDocument, {"signer"}, {"-md", "sha1"}));
    runTask(SignatureService::instance().analyze(d));
    const DocumentSignature& s = *results(d).signatures.at(0);
    // The check did run and decided against the signature; it was not skipped. The fake service
    // judges the certificate good, so "F" comes from the signature alone.
    EXPECT_TRUE(s.verification.analysed);
    EXPECT_FALSE(s.verification.valid);
    EXPECT_EQ(s.verification.checkResult(s.getCert()), "F");
}

TEST_F(SignatureAnalysis, APdfSignatureWithoutDateOrPlaceTakesItsSignersDateAndNoSquare) {
    const TestCmsSigner signer("Anna Bianchi");
    WriterCmsSigner plain(signer);
    StampingSigner stamping(signer, 0x321);
    const qint64 before = QDateTime::currentSecsSinceEpoch() - 2;
    // Starts from a file that already holds the records "Unplaced" and "Empty"; the two signatures
    // added here follow them, which fixes the order checked below.
    const auto once = signWithoutDate(pdfWithUnplacedAndEmptySignatures(), visibleField("Undated", 1, 50, 60), plain);
    const auto twice = signWithoutDate(once, visibleField("Stamped", 1, 300, 500), stamping);
    auto d = analysisDocument("undated.pdf", twice);

    runTask(SignatureService::instance().analyze(d));
    const DocumentSignatures& entry = results(d);
    ASSERT_EQ(entry.signatures.size(), 4u);
    const DocumentSignature& unplaced = *entry.signatures[0];
    EXPECT_EQ(unplaced.id, "Unplaced");
    EXPECT_EQ(unplaced.signingDate, "2026-01-01T00:00:00");
    EXPECT_TRUE(unplaced.appearance.squares.empty());
    EXPECT_EQ(unplaced.verification.checkResult(unplaced.getCert()), "F");
    EXPECT_EQ(entry.signatures[1]->id, "Empty");
    // With no date of its own and none to take from a signer, the date stays empty instead of
    // being made up.
    EXPECT_EQ(entry.signatures[1]->signingDate, "");
    EXPECT_EQ(entry.signatures[1]->appearance.squares.size(), 1u);
    // Without "M": the signed signing time, or the time of a timestamp that verified.
    const DocumentSignature& undated = *entry.signatures[2];
    EXPECT_TRUE(undated.verification.valid);
    const QDateTime signedAt = QDateTime::fromString(undated.signingDate, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    ASSERT_TRUE(signedAt.isValid()) << undated.signingDate.toStdString();
    EXPECT_GE(signedAt.toSecsSinceEpoch() + signedAt.offsetFromUtc(), before);
    const DocumentSignature& stamped = *entry.signatures[3];
    EXPECT_EQ(stamped.timestampVerification.checkResult(stamped.getTimestampCert()), "S");
    EXPECT_FALSE(stamped.signingDate.isEmpty());
    // The timestamp verified, so its time is the one shown.
    EXPECT_EQ(stamped.signingDate, stamped.timestampDate);
}

TEST_F(SignatureAnalysis, AnEnvelopeDateComesFromATimestampOnlyWhenItVerified) {
    const TestTsa& tsa = TestTsa::instance();
    // Stamped a second before the signer signs, so that the two dates differ.
    const auto foreign = tsa.token(TestTsa::signatureValue(p7m("altro\n", {"v1"})), 0x331);
    // Dates are shown in whole seconds, so the pause must be longer than one second for the two
    // texts to be sure to differ.
    QThread::msleep(1100);
    const auto plain = p7m(kDocument, {"signer"});
    auto copied = analysisDocument("copied.txt.p7m", TestTsa::withToken(plain, foreign));
    auto broken = foreign;
    // Flips one bit in the last byte, which keeps the token's length and leaves its structure
    // readable while its check fails.
    broken.back() ^= 0x01;
    // Without signed attributes the envelope carries no signing time, so the broken token is the
    // only possible source of a date.
    auto noAttributes =
        analysisDocument("noattr.txt.p7m", TestTsa::withToken(p7m(kDocument, {"signer"}, {"-noattr"}), broken));

    // The expected date is read straight from the envelope, so the test compares with the signer's
    // own statement and not with the clock.
    const auto signingTime = cms::Pkcs7::fromDer(plain).signersInfo().at(0).signingTime();
    ASSERT_TRUE(signingTime);
    const QString signedAt = QDateTime::fromMSecsSinceEpoch(signingTime->time_since_epoch().count(), QTimeZone::utc())
                                 .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    for (const auto& d : {copied, noAttributes})
        runTask(SignatureService::instance().analyze(d));
    const DocumentSignature& a = *results(copied).signatures[0];
    EXPECT_EQ(a.timestampVerification.checkResult(a.getTimestampCert()), "F");
    // The failed token's time is still shown as the timestamp's date; it is only kept from
    // becoming the signing date.
    EXPECT_FALSE(a.timestampDate.isEmpty());
    EXPECT_NE(a.timestampDate, signedAt);
    EXPECT_EQ(a.signingDate, signedAt);
    // No signing time and a token that does not verify: no date at all.
    const DocumentSignature& b = *results(noAttributes).signatures[0];
    EXPECT_TRUE(b.signatureType.hasTimestamp);
    EXPECT_EQ(b.signingDate, "");
}
