// The signing run end to end: the engine's own services, the service client and the simulator,
// with every output checked by pdfsig, qpdf and openssl.

#include "signing_fixture.h"

#include "asn1_checks.h"
#include "pdf_checks.h"
#include "run_loop.h"
#include "simulator.h"
#include "simulator_signer.h"
#include "test_output.h"

#include "qlc/bind_models.h"
#include "qlc/qlc_client2.h"
#include "signatures/analysis/signature_service.h"

#include <QFileInfo>

namespace {

using Json = nlohmann::ordered_json;

// These paths are matched against what the simulator recorded, and two of them also select the
// request a fault is injected into. Change them together with the client's routes: a stale path
// would count zero requests, and the expectations of zero would still hold.
const QString kOpen = QStringLiteral("/svc/QUILLORA/v1/sign/authentication/openSignatureSession");
const QString kClose = QStringLiteral("/svc/QUILLORA/v1/sign/authentication/closeSignatureSession");
const QString kCades = QStringLiteral("/svc/QUILLORA/v1/sign/signature/signCADES");
const QString kStamp = QStringLiteral("/svc/QUILLORA/ql/v2/signature/sign/timestamp");
const QString kStampToken = QStringLiteral("/svc/QUILLORA/ql/v2/signature/oauth2/token");

// mrossi's quotas as each test starts: nothing used, no limits.
const Json kOpenQuotas = {{"timestamp", "enabled"}, {"signNotAfter", ""}, {"tsaNotAfter", ""}, {"signNumber", "0"},
                          {"signMax", "-1"},        {"tsaNumber", "0"},   {"tsaMax", "-1"}};

// The runs go through process-wide singletons (MultidocService, Signer, DocumentsStack), so SetUp
// rebuilds their state for each test and TearDown puts the signing backend back. A test calls
// typeSentOtp(), then run(), and then sets expectedCloses before its first ASSERT on the result,
// so that TearDown still waits when the test returns early.
class SimulatorSigningRun : public WithSuiteSimulator<SigningDocumentsTest> {
protected:
    void SetUp() override {
        SigningDocumentsTest::SetUp();
        sim().reset();
        setQuotas(kOpenQuotas);
        MultidocService& service = MultidocService::instance();
        // Saved before the next line replaces it, since the service outlives the test and later
        // suites would otherwise inherit the real services backend.
        savedSigning = service.signing;
        service.signing = SigningBackend::services();
        useSimulatorSigner(sim());
        // Comes last: the profile request uses the credentials set up by useSimulatorSigner() and
        // brings back the quotas set above.
        signIn();
    }
    void TearDown() override {
        // The wait precedes the teardown because a close still under way could otherwise reach the
        // simulator during the next test and be counted there.
        waitForCloses();
        MultidocService::instance().signing = savedSigning;
        SigningDocumentsTest::TearDown();
    }

    // The service's quotas of mrossi from now on (the client learns them at the next sign-in).
    static void setQuotas(const Json& permissions) {
        sim().control(QStringLiteral("/users"), {{"userId", "mrossi"}, {"permissions", permissions}});
    }

    // The profile fetched and bound as the sign-in leaves it: certificate, OTP device, quotas.
    static void signIn() {
        Signer& signer = Signer::instance();
        const QLCGetSignerResponse profile =
            runTask(QlcClient2::instance().getSigner(QlcConfig2::instance().qlcClient, signer.auth, "true", "false"));
        // A failed ASSERT leaves signIn() but not its caller, so the test goes on with an unbound
        // profile and reports further failures after this one.
        ASSERT_TRUE(profile.success) << profile.toString().toStdString();
        BindModels::bindGetSigner(signer, profile);
        ASSERT_FALSE(signer.certificate.certificates.isEmpty());
    }

    // Has the service send an OTP and types it into the confirmation, as the user does.
    static QString typeSentOtp() {
        // The sending has to finish first: the lookup below needs the session's otpUuid and a code
        // the simulator has already issued for it.
        runTask(SignatureService::instance().prepareAuthentication());
        const QString otp = sentOtp(sim(), QStringLiteral("mrossi"), Signer::instance().session.otpUuid);
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(otp.size(), 6);
        MultidocService::instance().submissionParams.otp = otp;
        return otp;
    }

    static void run() { runTask(MultidocService::instance().processing(), 120000); }

    // Counts since the simulator's record was last cleared, so a loop over cases calls
    // clearRequests() before each round.
    static std::size_t requestsTo(const QString& path) { return sim().requests(path).size(); }

    // The close is started without waiting: its request reaches the service after the run.
    void waitForCloses() {
        // With expectedCloses at 0 this ends at once. A timeout is not reported here; a test that
        // depends on the number of closes has to count them itself.
        spinUntil([&] { return requestsTo(kClose) >= expectedCloses; }, 30000);
        // The predicate is never true, so this spins for the whole 50 ms: the request is counted
        // when the service receives it, and the client still needs the event loop to take in the
        // answer.
        spinUntil([] { return false; }, 50);
    }

    // openssl cms -verify of an envelope against the simulator's CA; its content.
    static QByteArray unwrap(const QString& path) {
        const QString content = path + QStringLiteral(".content");
        // The envelope is raw DER, not S/MIME, and -binary keeps openssl from translating line
        // ends, which would alter the PDF bytes compared later.
        const ToolResult r = runTool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", path, "-CAfile",
                                                 sim().caFile(), "-out", content});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        return readAll(content);
    }

    // openssl ts -verify of a token over data, against the simulator's CA.
    static void expectTokenOver(const QString& tokenPath, const QString& dataPath) {
        // -token_in tells openssl that the file is a bare token and not a whole timestamp
        // response. The digest is recomputed from dataPath, so the token has to cover exactly
        // those bytes.
        const ToolResult r = runTool(
            "openssl", {"ts", "-verify", "-data", dataPath, "-in", tokenPath, "-token_in", "-CAfile", sim().caFile()});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains("Verification: OK")) << r.output.toStdString();
    }

    // A signed PDF that pdfsig and qpdf accept, with signatures valid signatures, that keeps the
    // source bytes as they were.
    static void expectSignedPdf(const QString& path, int signatures, const QByteArray& source) {
        const PdfsigReport report = pdfsig(path);
        // Both counts are compared: the total alone would accept a broken signature, and the valid
        // ones alone would accept an additional invalid one.
        EXPECT_EQ(report.signatures, signatures) << report.text.toStdString();
        EXPECT_EQ(report.valid, signatures) << report.text.toStdString();
        const ToolResult check = qpdfCheck(path);
        EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
        // Signing has to append to the PDF as an incremental update; a rewritten file could pass
        // pdfsig and qpdf but would fail here.
        EXPECT_TRUE(readAll(path).startsWith(source));
    }

    SigningBackend savedSigning;
    // The number of sessions the test's runs have opened and must close. It stays 0 where no
    // session opens or where the test waits for the close itself.
    std::size_t expectedCloses = 0;
};

}  // namespace

TEST_F(SimulatorSigningRun, PadesRunLogsTheProgressInOrderAndSavesAPdfThatPdfsigAccepts) {
    const auto doc = openPdf("contract.pdf");
    // Copied before the run, because signing can replace the document's content with the signed
    // bytes.
    const QByteArray source = *doc->content;
    addField(doc, MySignType::pades);
    const QString target = QDir(out).filePath("contract-signed.pdf");
    dialogs.choose(target);
    const QString otp = typeSentOtp();

    // Capturing starts after the OTP was requested, so the logs hold the run alone and can be
    // compared with exact lists.
    LogCapture logs;
    run();
    expectedCloses = 1;
    waitForCloses();

    EXPECT_EQ(progress().status, SignProgressStatusType::completed) << session().errorCode.toStdString();
    EXPECT_EQ(progressTags(logs), QStringList({"OPEN", "PADES", "COMPLETED", "RELOAD", "STORED.OK"}));
    EXPECT_EQ(runSteps(logs),
              QStringList({"01", "02", "03", "04", "05", "06", "09", "10", "11", "14", "15", "16", "17", "18", "19"}));
    EXPECT_TRUE(session().ok);
    // The save consumed the result: the document no longer counts as signed but unsaved, and its
    // field is no longer pending.
    EXPECT_FALSE(doc->isSignedUnsaved);
    EXPECT_TRUE(FieldsService::instance().fieldsToSign().empty());
    expectSignedPdf(keepTestOutput("signing_simulator_pades.pdf", readAll(target)), 1, source);

    // One session, opened with the typed OTP and closed by its id; the OTP is in no log line and
    // is gone once the run has ended.
    const Json opened = sim().requests(kOpen);
    // ASSERT, since the next line indexes the first request.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0]["body"].get<std::string>().find(otp.toStdString()), std::string::npos);
    // A PAdES signature is also obtained through the CAdES endpoint, so one PAdES field makes one
    // request here.
    EXPECT_EQ(requestsTo(kCades), 1u);
    EXPECT_TRUE(Signer::instance().auth.signaturePassword.isEmpty());
    EXPECT_TRUE(MultidocService::instance().submissionParams.otp.isEmpty());
    for (const LogRecord& r : logs.records)
        EXPECT_FALSE(r.message.contains(otp) || r.error.value_or(QString()).contains(otp)) << r.message.toStdString();
}

namespace {

// One way of stamping the original. The name becomes part of the test name and of the kept file
// names, so it must be unique and hold just letters, digits and underscores. padesTimestamp asks
// for a second timestamp, inside the PAdES signature.
struct StampCase {
    const char* name;
    TimestampMode mode;
    const char* stampName;
    bool padesTimestamp;
};

// The base is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class SimulatorStampedEnvelope : public SimulatorSigningRun, public ::testing::WithParamInterface<StampCase> {};

}  // namespace

TEST_P(SimulatorStampedEnvelope, TimestampComesFromTheOriginalAndTheEnvelopeWrapsTheSignedPdf) {
    const StampCase& c = GetParam();
    const auto doc = openPdf("contract.pdf");
    const QByteArray source = *doc->content;
    const QString sourcePath = QDir(docs).filePath("contract.pdf");
    addField(doc, MySignType::timestamp)->fieldSettings.timestampMode = c.mode;
    addField(doc, MySignType::pades)->fieldSettings.tspRequested = c.padesTimestamp;
    addField(doc, MySignType::cades);
    // A folder this time, as the run saves two results, the stamp and the envelope; a run with a
    // single result is given a file path.
    dialogs.choose(out);
    typeSentOtp();

    LogCapture logs;
    run();
    expectedCloses = 1;

    ASSERT_EQ(progress().status, SignProgressStatusType::completed) << session().errorCode.toStdString();
    EXPECT_EQ(progressTags(logs),
              QStringList({"OPEN", "TIMESTAMP", "PADES", "CADES", "COMPLETED", "RELOAD", "STORED.OK"}));
    // PAdES and CAdES take one signature each, hence 2. The timestamp field takes one stamp and a
    // timestamped PAdES another, so the attached case ends at 2 and the detached one at 1.
    EXPECT_EQ(Signer::instance().perm.signNumber, "2");
    EXPECT_EQ(Signer::instance().perm.tsaNumber, c.padesTimestamp ? "2" : "1");
    const QString tag = QString::fromLatin1(c.name);

    // The envelope holds the PAdES result of the same run, which keeps the source bytes.
    const QString envelope = keepTestOutput("signing_simulator_" + tag + "_contract.pdf.p7m",
                                            readAll(QDir(out).filePath("contract.pdf.p7m")));
    const QByteArray inner = unwrap(envelope);
    // One signature and the source as prefix show that the envelope was built around the signed
    // PDF; wrapping the original would give zero signatures.
    expectSignedPdf(keepTestOutput("signing_simulator_" + tag + "_inner.pdf", inner), 1, source);

    const QString stamp =
        keepTestOutput("signing_simulator_" + tag + "_" + c.stampName, readAll(QDir(out).filePath(c.stampName)));
    const QString tokenPath = testOutputPath("signing_simulator_" + tag + "_token.tst");
    if (c.mode == TimestampMode::attached) {
        // ContentInfo, contentType, [0], TimeStampedData, version, content, evidence [0],
        // TimeStampAndCRL, its token.
        const QByteArray tsd = readAll(stamp);
        const std::vector<Asn1Line> lines = asn1parse(stamp);
        // The highest index read below is 8, the token; asking for at least ten lines also
        // requires something inside it.
        ASSERT_GT(lines.size(), 9u);
        // openssl prints the dotted number or the name, depending on whether its object table
        // knows the type.
        EXPECT_TRUE(lines[1].text.contains("1.2.840.113549.1.9.16.1.31") ||
                    lines[1].text.contains("id-ct-timestampedData"))
            << lines[1].text.toStdString();
        ASSERT_TRUE(lines[5].text.contains("OCTET STRING")) << lines[5].text.toStdString();
        // The content is located from its end, which avoids working out the header size. With
        // offset 50, length 1004 (header included) and a source of 1000 bytes, it starts at 50 +
        // 1004 - 1000 = 54.
        EXPECT_EQ(tsd.mid(lines[5].offset + lines[5].length - source.size(), source.size()), source);
        // Cuts out the token with its own header and stores it at tokenPath, where the shared
        // check after the branches reads it.
        keepTestOutput(QFileInfo(tokenPath).fileName(), tsd.mid(lines[8].offset, lines[8].length));
    } else {
        const QString unzipped = testOutputPath("signing_simulator_" + tag + "_unzipped");
        // Files left by an earlier execution are removed, so the reads below cannot succeed on
        // stale output.
        QDir(unzipped).removeRecursively();
        const ToolResult r = runTool("unzip", {"-o", "-q", stamp, "-d", unzipped});
        ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
        EXPECT_EQ(readAll(QDir(unzipped).filePath("contract.pdf")), source);
        // Despite the .tsr suffix the entry is a bare token, which is why the same -token_in check
        // fits both modes.
        keepTestOutput(QFileInfo(tokenPath).fileName(), readAll(QDir(unzipped).filePath("contract.pdf.tsr")));
    }
    // Checked against the file in docs, which proves that the stamp covers the original and not
    // the PDF signed later in the same run.
    expectTokenOver(tokenPath, sourcePath);
}

INSTANTIATE_TEST_SUITE_P(Modes, SimulatorStampedEnvelope,
                         ::testing::Values(StampCase{"attached", TimestampMode::attached, "contract.pdf.tsd", true},
                                           StampCase{"detached", TimestampMode::detached, "contract.pdf-detached.zip",
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The quota is enforced twice: by the client, from the counts in the profile, before it contacts
// the timestamp service, and by the service itself when a stamp is requested. Each case trips one
// of the two.
TEST_F(SimulatorSigningRun, TimestampQuotaOfTheProfileAndOfTheService) {
    struct Case {
        const char* name;
        Json atSignIn;                   // the quotas the profile brings
        std::optional<Json> afterwards;  // the service's count moves on after the sign-in
        int fields;
        const char* code;
        const char* trace;
        std::size_t stampRequests;
    };
    // 99 used of 100 leaves 1 usable, while the case asks for 2 stamps.
    Json almost = kOpenQuotas;
    almost["tsaNumber"] = "99";
    almost["tsaMax"] = "100";
    Json one = kOpenQuotas;
    one["tsaMax"] = "1";
    // The client signs in with 0 used of 1 and lets the request through; by then the service
    // stands at 1 of 1 and refuses it.
    Json used = one;
    used["tsaNumber"] = "1";
    const Case cases[] = {
        {"profile allows fewer than asked", almost, std::nullopt, 2, "C.TS.SIGN",
         "|EXC.QLE: C.TS.SIGN-Timestamp not allowed or not enough: requested 2, usable 1", 0},
        {"service used up meanwhile", one, used, 1, "031", "|EXC.QLE: 031-Quota esaurita", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one fixture, so documents, progress and recorded requests of the
        // previous round have to go first. The sign-in then has to fall between the two
        // setQuotas() calls, or the client would already know the later count.
        clean();
        progress() = SignProgressStatus();
        sim().clearRequests();
        setQuotas(c.atSignIn);
        useSimulatorSigner(sim());
        signIn();
        if (c.afterwards)
            setQuotas(*c.afterwards);
        for (int i = 0; i < c.fields; ++i)
            addField(openPdf(QStringLiteral("stamp%1.pdf").arg(i)), MySignType::timestamp);
        typeSentOtp();

        LogCapture logs;
        run();
        // Waits here because expectedCloses stays 0 and the count restarts each round; a late
        // close would otherwise be credited to the next one.
        spinUntil([] { return requestsTo(kClose) >= 1; }, 30000);

        EXPECT_EQ(progress().status, SignProgressStatusType::failed);
        EXPECT_EQ(session().errorCode, c.code);
        const LogRecord* trace = runTrace(logs);
        ASSERT_NE(trace, nullptr);
        EXPECT_TRUE(trace->message.contains(c.trace)) << trace->message.toStdString();
        EXPECT_EQ(requestsTo(kStamp), c.stampRequests);
        if (c.stampRequests == 0) {
            // The client's own refusal comes before even the access token for the timestamp
            // service is requested.
            EXPECT_EQ(requestsTo(kStampToken), 0u);
        }
        EXPECT_EQ(DocumentsStack::instance().numDoc(), c.fields + 1);
        // A failed run leaves its fields pending, so the user can try again without placing them
        // anew.
        EXPECT_EQ(FieldsService::instance().fieldsToSign().size(), std::size_t(c.fields));
    }
}

TEST_F(SimulatorSigningRun, RefusalOnTheSecondDocumentThenTheRetrySignsAndSavesBoth) {
    const auto first = openPdf("a.pdf");
    const auto second = openPdf("b.pdf");
    const QByteArray sourceA = *first->content;
    const QByteArray sourceB = *second->content;
    addField(first, MySignType::pades);
    addField(second, MySignType::pades);
    addField(second, MySignType::cades);
    // The service signs one signature more, then refuses with its quota code.
    Json quotas = kOpenQuotas;
    quotas["signMax"] = "1";
    // There is no new sign-in after this, so the client still believes there is no limit and the
    // refusal has to come from the service.
    setQuotas(quotas);
    typeSentOtp();
    // The close of the failed run answers late, while the retry runs.
    sim().injectFault({{"path", kClose.toStdString()}, {"delayMs", 1500}, {"times", 1}});

    run();

    EXPECT_EQ(progress().status, SignProgressStatusType::failed);
    EXPECT_EQ(session().errorCode, "031");
    // The first request signs a, the second is refused for b's PAdES; b's CAdES is never
    // requested, as it depends on that PDF.
    EXPECT_EQ(requestsTo(kCades), 2u);
    // a's field stays pending too, although its signature exists, until a run completes.
    EXPECT_EQ(FieldsService::instance().fieldsToSign().size(), 3u);
    EXPECT_TRUE(first->isSignedUnsaved);
    EXPECT_EQ(first->signedName, "a-signed.pdf");
    // After a failed run the document still shows its source; the signed bytes are just in the
    // temporary file checked next.
    EXPECT_EQ(first->content, sourceA);
    expectSignedPdf(keepTestOutput("signing_simulator_refused_a_kept.pdf", readAll(first->temporaryPath)), 1, sourceA);
    EXPECT_FALSE(second->isSignedUnsaved);
    EXPECT_TRUE(second->signedName.isEmpty());
    EXPECT_TRUE(second->temporaryPath.isEmpty());
    // Saving belongs to a completed run, so no dialog may have been opened.
    EXPECT_TRUE(dialogs.calls.empty());

    // The retry, with the quota raised and a new OTP: a's signature from the failed run is kept,
    // not made again; the envelope wraps the PDF signed in this run.
    quotas["signNumber"] = "1";
    quotas["signMax"] = "-1";
    setQuotas(quotas);
    typeSentOtp();
    // Holds the retry in its signing step for 2000 ms, longer than the 1500 ms delay of the first
    // close, so that the late answer arrives while the second session is in use.
    sim().injectFault({{"path", kCades.toStdString()}, {"delayMs", 2000}, {"times", 1}});
    dialogs.choose(out);

    run();
    expectedCloses = 2;
    waitForCloses();

    ASSERT_EQ(progress().status, SignProgressStatusType::completed) << session().errorCode.toStdString();
    EXPECT_TRUE(FieldsService::instance().fieldsToSign().empty());
    EXPECT_FALSE(first->isSignedUnsaved);
    EXPECT_FALSE(second->isSignedUnsaved);
    expectSignedPdf(keepTestOutput("signing_simulator_retry_a-signed.pdf", readAll(QDir(out).filePath("a-signed.pdf"))),
                    1, sourceA);
    const QByteArray inner =
        unwrap(keepTestOutput("signing_simulator_retry_b.pdf.p7m", readAll(QDir(out).filePath("b.pdf.p7m"))));
    expectSignedPdf(keepTestOutput("signing_simulator_retry_b_inner.pdf", inner), 1, sourceB);
    // Each run closed its own session: the late answer of the first did not drop the second's id.
    const Json closes = sim().requests(kClose);
    ASSERT_EQ(closes.size(), 2u);
    // The body carries the session id, so equal bodies would mean that one session was closed
    // twice and the other left open.
    EXPECT_NE(closes[0]["body"], closes[1]["body"]);
    EXPECT_EQ(requestsTo(kOpen), 2u);
}

TEST_F(SimulatorSigningRun, CancelledSaveKeepsTheSignedResultAndUndoRestoresTheSource) {
    const auto doc = openPdf("contract.pdf");
    const QByteArray source = *doc->content;
    addField(doc, MySignType::pades);
    dialogs.cancel();
    typeSentOtp();

    run();
    expectedCloses = 1;

    // Cancelling the dialog does not fail the run: signing is done, and just the saving is still
    // open.
    EXPECT_EQ(progress().status, SignProgressStatusType::completed) << session().errorCode.toStdString();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_TRUE(doc->isSignedUnsaved);
    EXPECT_EQ(doc->signedName, "contract-signed.pdf");
    ASSERT_TRUE(QFileInfo::exists(doc->temporaryPath));
    // Unlike after a failed run, the document now shows the signed bytes, which is what
    // undoSigned() has to reverse.
    EXPECT_EQ(doc->content, readAll(doc->temporaryPath));
    expectSignedPdf(keepTestOutput("signing_simulator_unsaved.pdf", *doc->content), 1, source);
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());

    // Copied first, since undoing may clear the document's path while the deletion of the file
    // still has to be checked.
    const QString temporary = doc->temporaryPath;
    runTask(MultidocService::instance().undoSigned());
    EXPECT_FALSE(doc->isSignedUnsaved);
    EXPECT_EQ(doc->content, source);
    EXPECT_TRUE(doc->signedName.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temporary));
}

TEST_F(SimulatorSigningRun, OtpTheServiceCannotAcceptEndsTheRunBeforeAnySignature) {
    struct Case {
        const char* name;
        std::function<QString(const QString& sent)> typed;
        std::size_t openRequests;
    };
    // Five characters are rejected by the client with no request. The other code has the right
    // length but its last digit swapped, 123457 to 123450 or 123450 to 123451, so it always
    // differs from the one sent and is refused by the service at the opening.
    const Case cases[] = {
        {"five characters", [](const QString& sent) { return sent.left(5); }, 0},
        {"not the one sent",
         [](const QString& sent) { return sent.left(5) + (sent.endsWith('0') ? QLatin1Char('1') : QLatin1Char('0')); },
         1},
    };
    const auto doc = openPdf("contract.pdf");
    addField(doc, MySignType::pades);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim().clearRequests();
        // Each round starts from a fresh session, so nothing of the previous round's refused
        // authentication carries over.
        Signer::instance().session.init();
        const QString sent = typeSentOtp();
        // Replaces the correct code that typeSentOtp() has just entered.
        MultidocService::instance().submissionParams.otp = c.typed(sent);

        run();

        EXPECT_EQ(progress().status, SignProgressStatusType::failed);
        EXPECT_FALSE(session().ok);
        EXPECT_EQ(session().errorCode, "019");
        EXPECT_EQ(requestsTo(kOpen), c.openRequests);
        EXPECT_EQ(requestsTo(kCades), 0u);
        // No session was opened, so there is none to close, and expectedCloses rightly stays 0.
        EXPECT_EQ(requestsTo(kClose), 0u);
        EXPECT_FALSE(doc->isSignedUnsaved);
        // The field survives the failure, which lets the next round use the same document.
        EXPECT_EQ(FieldsService::instance().fieldsToSign().size(), 1u);
        EXPECT_TRUE(Signer::instance().auth.signaturePassword.isEmpty());
    }
}

TEST_F(SimulatorSigningRun, XadesRunSavesAnXmlThatXmlsecAccepts) {
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Fattura><Numero>17</Numero></Fattura>\n";
    writeFile(QDir(docs).filePath("invoice.xml"), xml);
    const auto doc = open(docs, "invoice.xml");
    addField(doc, MySignType::xades);
    const QString target = QDir(out).filePath("invoice-signed.xml");
    dialogs.choose(target);
    typeSentOtp();

    LogCapture logs;
    run();
    expectedCloses = 1;

    ASSERT_EQ(progress().status, SignProgressStatusType::completed) << session().errorCode.toStdString();
    EXPECT_EQ(progressTags(logs), QStringList({"OPEN", "XADES", "COMPLETED", "RELOAD", "STORED.OK"}));
    const QString kept = keepTestOutput("signing_simulator_invoice-signed.xml", readAll(target));
    // Restricting key data to x509 makes xmlsec take the key from the certificate in the
    // signature, and that certificate has to chain to the simulator's CA; a bare key value in the
    // file would not be accepted.
    const ToolResult verify =
        runTool("xmlsec1", {"--verify", "--trusted-pem", sim().caFile(), "--enabled-key-data", "x509", kept});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
    // The signature could verify over changed content, so the original element is looked for as
    // well.
    EXPECT_TRUE(readAll(kept).contains("<Numero>17</Numero>"));
}
