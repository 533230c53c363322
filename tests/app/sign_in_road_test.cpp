// The whole road of one user against the simulator over verified TLS: discovery, a refusing and
// an accepting service of one realm, the scan, the OTP, a signature session, a CAdES signature and
// a timestamp checked by openssl, the session closed, the forced logout of an expired session,
// and the Entra ID sign-in with its PKCE and state checks.

#include "app/startup.h"
#include "core/coded_exception.h"
#include "core/logger.h"
#include "core/logout_service.h"
#include "qlc/bind_models.h"
#include "qlc/qlc_client2.h"
#include "qlc/qlc_repository.h"

#include "fake_window_service.h"
#include "log_capture.h"
#include "run_tool.h"
#include "sign_in_support.h"
#include "test_output.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>

using Json = nlohmann::ordered_json;

namespace {

// Log messages of the whole test; the listener goes with the fixture, also when a test stops early.
class SignInRoad : public SignInFixture {
protected:
    LogCapture log{LogCapture::Levels::asConfigured};
};

TEST_F(SignInRoad, FromDiscoveryToASignedDigestAndBackOut) {
    QlcRepository repository;
    QlcClient2& client = QlcClient2::instance();

    // Discovery lists the realm's two services, A and B.
    Globals::instance().realmKey = QStringLiteral("acme");
    runTask(repository.discovery());
    ASSERT_TRUE(Globals::instance().discoveryOk);
    QStringList keys;
    for (const QlcEndpoint& e : QlcConfig2::instance().enabledClients)
        keys << e->key;
    ASSERT_EQ(keys, QStringList({"ACME1", "ACME2"}));

    // A refuses with "010", B accepts.
    SignerAuth auth;
    auth.userId = QStringLiteral("lbianchi");
    auth.password = QStringLiteral("Password2");
    const QLCGetSignerResponse profile = runTask(repository.loginAvailable(auth));
    ASSERT_TRUE(profile.success) << profile.toString().toStdString();
    EXPECT_EQ(log.messages().filter(QRegularExpression("^LOGIN\\.AVAILABLE: lbianchi\\|.*\\|ACME1\\|010-")).size(), 1)
        << log.messages().join('\n').toStdString();
    // The settings the service keeps for her are read from its answer, and nothing failed.
    EXPECT_EQ(
        log.messages().filter(QRegularExpression("^LOGIN\\.AVAILABLE: lbianchi\\|.*\\|SETTINGS\\.SERVER\\|")).size(), 1)
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.containing(QString(), LogLevel::SEVERE), QStringList());
    Signer& signer = Signer::instance();
    BindModels::bindGetSigner(signer, profile);
    signer.auth = auth;

    // The scan stores "B|...".
    runTask(repository.scan(auth));
    QFile store(home.file(QStringLiteral(".quillora/") + StoreService::storeFileName()));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_EQ(Json::parse(store.readAll().toStdString())[StoreService::kServices],
              Json::array({("ACME2|" + sim.serviceAddress("ACME2")).toStdString()}));

    // The OTP and its label arrive.
    const QLCSendMeOTPResponse sent = runTask(client.sendOTP(auth, signer.session));
    ASSERT_TRUE(sent.success) << sent.toString().toStdString();
    ASSERT_TRUE(sent.uuid.has_value());
    EXPECT_EQ(signer.session.otpUuid, *sent.uuid);
    EXPECT_TRUE(QRegularExpression("^[A-Z]{3} - ").match(signer.session.otpLabel).hasMatch())
        << signer.session.otpLabel.toStdString();
    QString otp;
    const Json otps = sim.control("/otps", {{"user", "lbianchi"}});
    for (const Json& o : otps["otps"])
        if (o["uuid"] == sent.uuid->toStdString())
            otp = QString::fromStdString(o["otp"].get<std::string>());
    ASSERT_FALSE(otp.isEmpty()) << otps.dump();
    auth.signaturePassword = otp;

    // A session opens.
    const QLCOpenSessionResponse opened = runTask(client.openSession(auth));
    ASSERT_TRUE(opened.success) << opened.toString().toStdString();
    signer.session.setSessionId(opened.sessionId);

    // signCADES answers a detached CMS over the digest sent, which openssl verifies against the
    // document and the simulator's CA.
    const QByteArray document = "Quillora: a document signed on the whole road.\n";
    const QByteArray digest = QCryptographicHash::hash(document, QCryptographicHash::Sha256);
    const QByteArray cms = runTask(client.signCADES(auth, QString::fromLatin1(digest.toBase64()), false, false, false));
    const QString content = keepTestOutput("sign-in-road.txt", document);
    const QString p7s = keepTestOutput("sign-in-road.p7s", cms);
    const ToolResult cmsCheck =
        runTool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", p7s, "-content", content, "-CAfile",
                            sim.caFile(), "-purpose", "any", "-out", "/dev/null"});
    EXPECT_EQ(cmsCheck.exitCode, 0) << cmsCheck.output.toStdString();

    // signTimestamp answers a token that openssl verifies for that digest.
    const QByteArray token = runTask(client.signTimestamp(auth, QString::fromLatin1(digest.toBase64())));
    const QString tst = keepTestOutput("sign-in-road.tst", token);
    const ToolResult tsCheck = runTool("openssl", {"ts", "-verify", "-digest", QString::fromLatin1(digest.toHex()),
                                                   "-in", tst, "-token_in", "-CAfile", sim.caFile()});
    EXPECT_EQ(tsCheck.exitCode, 0) << tsCheck.output.toStdString();
    EXPECT_TRUE(tsCheck.output.contains("Verification: OK")) << tsCheck.output.toStdString();

    // The session closes.
    const QLCResponse closed = runTask(client.closeSession(auth, signer.session));
    EXPECT_TRUE(closed.success);
    EXPECT_EQ(sim.requests(QStringLiteral("/svc/ACME2/v1/sign/authentication/closeSignatureSession")).size(), 1u);

    // An expired session ("032...") logs the user out.
    QSignalSpy logout(&LogoutService::instance(), &LogoutService::forcedLogout);
    sim.injectFault({{"path", "/svc/ACME2/v1/sign/signature/signCADES"},
                     {"errorCode", "032"},
                     {"errorMessage", "Sessione scaduta"}});
    try {
        runTask(client.signCADES(auth, QString::fromLatin1(digest.toBase64()), false, false, false));
        ADD_FAILURE() << "an expired session signed";
    } catch (const AuthenticationException& e) {
        EXPECT_EQ(e.code, "032");
    }
    ASSERT_EQ(logout.count(), 1);
    EXPECT_EQ(logout.at(0).at(0).toString(), "BE.032");
}

TEST_F(SignInRoad, EntraIdByTheLoopbackAndByTheCommandLine) {
    QlcRepository repository;
    Globals::instance().realmKey = QStringLiteral("acme");
    runTask(repository.discovery());
    SignerOauth& oauth = Signer::instance().oauth;
    oauth.redirectUri = freeLoopbackRedirect();
    // As the login does: the response waits in the signer to be exchanged.
    QObject::connect(&WebSignIn::instance(), &WebSignIn::redirected, &WebSignIn::instance(),
                     [&oauth](const QMap<QString, QString>& params) { oauth.receive(params); });

    // Loopback: the listener takes the redirect, the service checks the verifier (S256).
    runTask(repository.openEntraIdAuth());
    ASSERT_EQ(browser.opened.size(), 1);
    browse(browser.opened.takeFirst());
    ASSERT_TRUE(spinUntil([&] { return oauth.codeReceived; }, 10000));
    const QLCGetSignerResponse accepted =
        runTask(repository.tokenAvailable(oauth.realm, oauth.clientId, oauth.code, oauth.state, oauth.codeVerifier));
    ASSERT_TRUE(accepted.success) << accepted.toString().toStdString();
    EXPECT_EQ(accepted.userId, "lbianchi");
    const Json exchanged =
        Json::parse(sim.requests("/svc/ACME2/ql/v2/signature/identity/token")[0]["body"].get<std::string>());
    EXPECT_EQ(exchanged["code_verifier"], oauth.codeVerifier.toStdString());

    // Command line: the browser's answer reaches the running program as the arguments a later
    // start forwards. With its state changed it is dropped before anything is kept or sent.
    sim.clearRequests();
    oauth.codeReceived = false;
    runTask(repository.openEntraIdAuth());
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrlQuery back(authorizeRedirect(browser.opened.takeFirst()));
    FakeWindowService window;
    Startup::onForwardedArguments(
        {"state=" + back.queryItemValue("state") + "x", "code=" + back.queryItemValue("code")}, window);
    EXPECT_FALSE(oauth.codeReceived);
    EXPECT_TRUE(sim.requests("/svc/ACME1/ql/v2/signature/identity/token").empty());
    EXPECT_TRUE(sim.requests("/svc/ACME2/ql/v2/signature/identity/token").empty());
    // As it came, it is exchanged.
    Startup::onForwardedArguments({"state=" + back.queryItemValue("state"), "code=" + back.queryItemValue("code")},
                                  window);
    ASSERT_TRUE(oauth.codeReceived);
    const QLCGetSignerResponse second =
        runTask(repository.tokenAvailable(oauth.realm, oauth.clientId, oauth.code, oauth.state, oauth.codeVerifier));
    EXPECT_TRUE(second.success) << second.toString().toStdString();
}

}  // namespace
