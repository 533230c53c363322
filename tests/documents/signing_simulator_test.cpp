// The signing run end to end: the engine's own services, the service client and the simulator,
// with every output checked by pdfsig, qpdf and openssl.

#include "signing_fixture.h"

#include "pdf_checks.h"
#include "run_loop.h"
#include "simulator.h"
#include "simulator_signer.h"
#include "test_output.h"

#include "core/bind_models.h"
#include "qlc/qlc_client2.h"
#include "signatures/signature_service.h"

#include <QFileInfo>

namespace {

using Json = nlohmann::ordered_json;

const QString kOpen = QStringLiteral("/svc/QUILLORA/v1/sign/authentication/openSignatureSession");
const QString kClose = QStringLiteral("/svc/QUILLORA/v1/sign/authentication/closeSignatureSession");
const QString kCades = QStringLiteral("/svc/QUILLORA/v1/sign/signature/signCADES");
const QString kStamp = QStringLiteral("/svc/QUILLORA/ql/v2/signature/sign/timestamp");

// mrossi's quotas as each test starts: nothing used, no limits.
const Json kOpenQuotas = {{"timestamp", "enabled"}, {"signNotAfter", ""}, {"tsaNotAfter", ""}, {"signNumber", "0"},
                          {"signMax", "-1"},        {"tsaNumber", "0"},   {"tsaMax", "-1"}};

class SimulatorSigningRun : public WithSuiteSimulator<SigningDocumentsTest> {
protected:
    void SetUp() override {
        SigningDocumentsTest::SetUp();
        sim().reset();
        setQuotas(kOpenQuotas);
        MultidocService& service = MultidocService::instance();
        savedSigning = service.signing;
        service.signing = SigningBackend::services();
        useSimulatorSigner(sim());
        signIn();
    }
    void TearDown() override {
        waitForCloses();
        MultidocService::instance().signing = savedSigning;
        resetSimulatorSigner();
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
        ASSERT_TRUE(profile.success) << profile.toString().toStdString();
        BindModels::bindGetSigner(signer, profile);
        ASSERT_FALSE(signer.certificate.certificates.isEmpty());
    }

    // Has the service send an OTP and types it into the confirmation, as the user does.
    static QString typeSentOtp() {
        runTask(SignatureService::instance().prepareAuthentication());
        const QString otp = sentOtp(sim(), QStringLiteral("mrossi"), Signer::instance().session.otpUuid);
        EXPECT_EQ(otp.size(), 6);
        MultidocService::instance().submissionParams.otp = otp;
        return otp;
    }

    static void run() { runTask(MultidocService::instance().processing(), 120000); }

    static std::size_t requestsTo(const QString& path) { return sim().requests(path).size(); }

    // The close is started without waiting: its request reaches the service after the run.
    void waitForCloses() {
        spinUntil([&] { return requestsTo(kClose) >= expectedCloses; }, 30000);
        spinUntil([] { return false; }, 50);
    }

    // openssl cms -verify of an envelope against the simulator's CA; its content.
    static QByteArray unwrap(const QString& path) {
        const QString content = path + QStringLiteral(".content");
        const ToolResult r = runTool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", path, "-CAfile",
                                                 sim().caFile(), "-out", content});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        return readAll(content);
    }

    // openssl ts -verify of a token over data, against the simulator's CA.
    static void expectTokenOver(const QString& tokenPath, const QString& dataPath) {
        const ToolResult r = runTool(
            "openssl", {"ts", "-verify", "-data", dataPath, "-in", tokenPath, "-token_in", "-CAfile", sim().caFile()});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains("Verification: OK")) << r.output.toStdString();
    }

    // A signed PDF that pdfsig and qpdf accept, with signatures valid signatures, that keeps the
    // source bytes as they were.
    static void expectSignedPdf(const QString& path, int signatures, const QByteArray& source) {
        const PdfsigReport report = pdfsig(path);
        EXPECT_EQ(report.signatures, signatures) << report.text.toStdString();
        EXPECT_EQ(report.valid, signatures) << report.text.toStdString();
        const ToolResult check = qpdfCheck(path);
        EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
        EXPECT_TRUE(readAll(path).startsWith(source));
    }

    SigningBackend savedSigning;
    std::size_t expectedCloses = 0;
};

}  // namespace

TEST_F(SimulatorSigningRun, PadesRunLogsTheProgressInOrderAndSavesAPdfThatPdfsigAccepts) {
    const auto doc = openPdf("contract.pdf");
    const QByteArray source = *doc->content;
    addField(doc, MySignType::pades);
    const QString target = QDir(out).filePath("contract-signed.pdf");
    dialogs.choose(target);
    const QString otp = typeSentOtp();

    LogCapture logs;
    run();
    expectedCloses = 1;
    waitForCloses();

    EXPECT_EQ(progress().status, SignProgressStatusType::completed) << session().errorCode.toStdString();
    EXPECT_EQ(progressTags(logs), QStringList({"OPEN", "PADES", "COMPLETED", "RELOAD", "STORED.OK"}));
    EXPECT_EQ(runSteps(logs),
              QStringList({"01", "02", "03", "04", "05", "06", "09", "10", "11", "14", "15", "16", "17", "18", "19"}));
    EXPECT_TRUE(session().ok);
    EXPECT_FALSE(doc->isSignedUnsaved);
    EXPECT_TRUE(FieldsService::instance().fieldsToSign().empty());
    expectSignedPdf(keepTestOutput("signing_simulator_pades.pdf", readAll(target)), 1, source);

    // One session, opened with the typed OTP and closed by its id; the OTP is in no log line and
    // is gone once the run has ended.
    const Json opened = sim().requests(kOpen);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0]["body"].get<std::string>().find(otp.toStdString()), std::string::npos);
    EXPECT_EQ(requestsTo(kCades), 1u);
    EXPECT_TRUE(Signer::instance().auth.signaturePassword.isEmpty());
    EXPECT_TRUE(MultidocService::instance().submissionParams.otp.isEmpty());
    for (const LogRecord& r : logs.records)
        EXPECT_FALSE(r.message.contains(otp) || r.error.value_or(QString()).contains(otp)) << r.message.toStdString();
}
