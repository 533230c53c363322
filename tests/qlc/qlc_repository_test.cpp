/*
 * Drives QlcRepository against the simulator and checks both its answers and the requests that
 * reached each service. The usual path is discoverRealm, which fills the QlcConfig2 registry and
 * ClientEnvironment, then a sign-in by password or by Entra ID code, which tries the enabled
 * clients in order, and at times scan, which stores the services that accepted the user. These
 * steps meet in process-wide singletons, so a case that needs a new registry resets it first, and
 * sim.reset() between cases starts the request record afresh.
 */
#include "qlc/qlc_repository.h"

#include "core/coded_exception.h"
#include "core/logger.h"
#include "core/proxy_settings.h"
#include "qlc/qlc_client2.h"

#include "log_capture.h"
#include "sign_in_support.h"

#include <QSignalSpy>
#include <QUrlQuery>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

const QString kGetSignerV1 = QStringLiteral("/v1/sign/signature/getSigner");
const QString kIdentityToken = QStringLiteral("/ql/v2/signature/identity/token");

// Sets neither a token nor a signature password, so getSigner is sent in its AccountCredentials
// form.
SignerAuth credentials(const QString& user, const QString& password) {
    SignerAuth auth;
    auth.userId = user;
    auth.password = password;
    return auth;
}

class QlcRepositoryTest : public SignInFixture {
protected:
    // The realm has to be set before discovery runs, as it is not passed as an argument. The
    // ASSERT leaves just this helper, so after a failure the calling test still runs on.
    void discoverRealm(const QString& realm) {
        Globals::instance().realmKey = realm;
        runTask(QlcRepository().discovery());
        ASSERT_TRUE(Globals::instance().discoveryOk) << Globals::instance().discoveryErrorMessage.toStdString();
    }

    // For example, ACME1 with the getSigner path gives /svc/ACME1/v1/sign/signature/getSigner, the
    // form in which the simulator records requests and matches faults.
    QString path(const QString& service, const QString& sub) const { return QStringLiteral("/svc/") + service + sub; }

    // The next discoveries answer with these services of the realm "acme" (QLCService objects).
    void answerDiscoveryWith(const Json& services) {
        const Json answer = {{"success", true}, {"environment", {{"quilloras", services}}}};
        sim.injectFault({{"path", "/ZizovAdozev/ql/v2/admin/info"}, {"body", answer.dump()}});
    }
    // A service of the simulator as discovery lists it, with some of its values changed.
    Json service(const QString& key, const Json& changes = Json::object()) const {
        Json s = {{"key", key.toStdString()},
                  {"realm", "acme"},
                  {"layout", "tre"},
                  {"uri", sim.serviceAddress(key).toStdString()},
                  {"verify", sim.verifyAddress().toStdString()}};
        // Overwrites keys that exist and adds new ones. A change to null stays in the object as a
        // null value; it does not remove the key.
        s.update(changes);
        return s;
    }

    Json storedServices() const {
        // Reads the file on disk and not the StoreService in memory, so the tests see what was
        // really written.
        QFile f(home.file(QStringLiteral(".quillora/") + StoreService::storeFileName()));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return Json::parse(f.readAll().toStdString()).value(StoreService::kServices, Json());
    }
};

TEST_F(QlcRepositoryTest, CredentialsSignInMovesOnFromARefusingServiceAndTakesTheAcceptingOnesSettings) {
    discoverRealm("acme");
    QlcConfig2& config = QlcConfig2::instance();
    // ASSERT guards the indexing of both entries further down.
    ASSERT_EQ(config.enabledClients.size(), 2u);
    // Discovery chose the first service of the realm.
    EXPECT_EQ(ClientEnvironment::quilEnv().key, "ACME1");
    EXPECT_EQ(ClientEnvironment::quilEnv().layout, "uno");

    // The user has an account on ACME2 but not on ACME1, so the loop must get past one refusal.
    const QLCGetSignerResponse answer = runTask(QlcRepository().loginAvailable(credentials("lbianchi", "Password2")));
    ASSERT_TRUE(answer.success) << answer.toString().toStdString();
    EXPECT_EQ(answer.userId, "lbianchi");

    const QlcEndpoint a = config.enabledClients[0];
    const QlcEndpoint b = config.enabledClients[1];
    // checked says that a service was asked, enabled that it accepted the user; the refusing one
    // ends with the first alone.
    EXPECT_TRUE(a->checked);
    EXPECT_FALSE(a->enabled);
    EXPECT_TRUE(b->checked);
    EXPECT_TRUE(b->enabled);
    EXPECT_EQ(sim.requests(path("ACME1", kGetSignerV1)).size(), 1u);
    EXPECT_EQ(sim.requests(path("ACME2", kGetSignerV1)).size(), 1u);

    // The accepting service is the one in use, with its own realm, layout and time-outs.
    const QuilloraEnvironment& env = ClientEnvironment::quilEnv();
    // The client in use is built from the environment under a fixed key, so its address shows
    // which service it is, while env.key holds the service's own key.
    EXPECT_EQ(config.qlcClient->key, "quillora");
    EXPECT_EQ(config.qlcClient->uri, sim.serviceAddress("ACME2"));
    EXPECT_EQ(config.verifyClient->uri, sim.verifyAddress());
    EXPECT_EQ(env.key, "ACME2");
    EXPECT_EQ(env.layout, "tre");
    EXPECT_EQ(ClientEnvironment::templateLayout(), LayoutPageType::tre);
    EXPECT_EQ(env.timeoutSession, 900);
    EXPECT_EQ(Globals::instance().realmKey, "acme");
    // No settings document on the service: the built-in one.
    EXPECT_TRUE(GlobalSettings::instance().dash.has_value());

    // The scan finds nothing left to ask and stores the accepting service alone.
    runTask(QlcRepository().scan(credentials("lbianchi", "Password2")));
    EXPECT_EQ(sim.requests(path("ACME1", kGetSignerV1)).size(), 1u);
    EXPECT_EQ(storedServices(), Json::array({("ACME2|" + sim.serviceAddress("ACME2")).toStdString()}));
}

TEST_F(QlcRepositoryTest, TheScanAsksTheServicesNotTriedAndStoresEveryOneThatKnowsTheUser) {
    // The user gets an account on the first service too: the sign-in stops there.
    sim.control("/users", {{"userId", "lbianchi"}, {"services", {"ACME1", "ACME2"}}});
    discoverRealm("acme");
    const QLCGetSignerResponse answer = runTask(QlcRepository().loginAvailable(credentials("lbianchi", "Password2")));
    ASSERT_TRUE(answer.success);
    // The loop ends at the first acceptance and leaves ACME2 unchecked, which gives the scan below
    // something to do.
    EXPECT_TRUE(sim.requests(path("ACME2", kGetSignerV1)).empty());

    runTask(QlcRepository().scan(credentials("lbianchi", "Password2")));
    const Json scanned = sim.requests(path("ACME2", kGetSignerV1));
    ASSERT_EQ(scanned.size(), 1u);
    // The recorded body is text and has to be parsed again before its fields can be read.
    const Json body = Json::parse(scanned[0]["body"].get<std::string>());
    // The scan just needs to learn whether the service knows the user, so it asks for neither
    // permissions nor settings. The flags are the text "false", not booleans.
    EXPECT_EQ(body["SignerRequest"]["perm"], "false");
    EXPECT_EQ(body["SignerRequest"]["settings"], "false");
    // Both entries are stored, in the order of the registry and not in the order in which they
    // were accepted or scanned.
    EXPECT_EQ(storedServices(), Json::array({("ACME1|" + sim.serviceAddress("ACME1")).toStdString(),
                                             ("ACME2|" + sim.serviceAddress("ACME2")).toStdString()}));
}

// Which refusal a sign-in over three services answers with.
TEST_F(QlcRepositoryTest, TheFirstRefusalIsKeptUnlessALaterOneStopsTheLoop) {
    // codes holds one refusal for each service in order, answered the code the sign-in must
    // return, and asked the number of services that must have been called.
    struct Case {
        std::vector<std::string> codes;
        std::string answered;
        size_t asked;
    };
    // In the first row 500 and 501 are not kept as refusals, so the 010 of the third service is
    // answered. In the second row 010 comes first and outlasts 030 and 040. In the last two, 028
    // and 019 replace the earlier 010 and stop the loop; the final row shows it, as its third
    // service is never asked and the count stays at 2.
    const std::vector<Case> cases = {
        {{"500", "501", "010"}, "010", 3},
        {{"010", "030", "040"}, "010", 3},
        {{"010", "028"}, "028", 2},
        {{"010", "019", "040"}, "019", 2},
    };
    const QStringList keys{"ACME1", "ACME2", "QUILLORA"};
    for (const Case& c : cases) {
        sim.reset();
        QStringList stored;
        for (size_t i = 0; i < c.codes.size(); ++i) {
            // The stored key is S0, S1 and so on, while the address leads to the simulator's
            // service; the fault is matched by that path, so the key may differ.
            stored << QStringLiteral("S%1|").arg(i) + sim.serviceAddress(keys[int(i)]);
            sim.injectFault({{"path", path(keys[int(i)], kGetSignerV1).toStdString()},
                             {"errorCode", c.codes[i]},
                             {"errorMessage", "refused " + c.codes[i]}});
        }
        // Replaces the clients of the previous case, whose checked marks would otherwise carry
        // over into this one.
        QlcConfig2::instance().setEnabledServices(stored);
        const QLCGetSignerResponse answer = runTask(QlcRepository().loginAvailable(credentials("mrossi", "Password1")));
        EXPECT_FALSE(answer.success);
        EXPECT_EQ(answer.errorCode, QString::fromStdString(c.answered)) << c.codes[0];
        EXPECT_EQ(answer.errorMessage, QString::fromStdString("refused " + c.answered));
        // No discovery runs in this test, so the total number of requests is the number of
        // services asked.
        EXPECT_EQ(sim.requests().size(), c.asked) << c.codes[0];
    }

    // Without any service there is nothing to try: the empty record.
    QlcConfig2::instance().enabledClients.clear();
    const QLCGetSignerResponse none = runTask(QlcRepository().loginAvailable(credentials("mrossi", "Password1")));
    EXPECT_FALSE(none.success);
    EXPECT_FALSE(none.errorCode.has_value());
    EXPECT_EQ(none.elapsed, -1);
}

TEST_F(QlcRepositoryTest, DiscoveryAddsNewServicesAndGivesStoredOnesTheirPagesButNotANewAddress) {
    QlcConfig2& config = QlcConfig2::instance();
    // The address differs on purpose from the one discovery gives for ACME1, so an overwrite would
    // show.
    config.setEnabledServices({QStringLiteral("ACME1|https://stored.example/ACME1")});
    const QlcEndpoint stored = config.enabledClients[0];
    discoverRealm("acme");

    ASSERT_EQ(config.enabledClients.size(), 2u);
    // The stored endpoint is kept and completed, matched by its key; it is not replaced by the
    // discovered one.
    EXPECT_EQ(config.enabledClients[0], stored);
    EXPECT_EQ(stored->uri, "https://stored.example/ACME1");
    EXPECT_EQ(stored->verify, sim.verifyAddress());
    EXPECT_EQ(stored->recovery, sim.baseAddress() + "/pages/recovery");
    EXPECT_EQ(stored->support, sim.baseAddress() + "/pages/support");
    EXPECT_EQ(stored->guide, sim.baseAddress() + "/pages/guide");
    // A service that was not stored is added as the very endpoint of the available list, not as a
    // copy.
    EXPECT_EQ(config.enabledClients[1], config.availableClients[1]);
    EXPECT_EQ(Signer::instance().oauth.clientId, "00000000-0000-4000-8000-000000000002");
}

TEST_F(QlcRepositoryTest, DiscoveryFailuresAreRecordedAndNameTheProxyWhenItIsManual) {
    const std::string discoveryPath = "/ZizovAdozev/ql/v2/admin/info";
    // code and message are what Globals must hold after the failed discovery; manualProxy selects
    // the stored proxy mode.
    struct Case {
        Json fault;
        bool manualProxy;
        QString code;
        QString message;
    };
    // The first two rows have the same fault and differ in the proxy mode alone: a manual proxy
    // adds .PROXY to the code and leaves the message as it was. In the third row the connection is
    // dropped, so the message carries the transport error C002 while the code is still the one for
    // discovery.
    const std::vector<Case> cases = {
        {{{"path", discoveryPath}, {"errorCode", "500"}}, false, "M.DISCOVERY", "M.DISCOVERY - Json malformed"},
        {{{"path", discoveryPath}, {"errorCode", "500"}}, true, "M.DISCOVERY.PROXY", "M.DISCOVERY - Json malformed"},
        {{{"path", discoveryPath}, {"drop", true}}, true, "M.DISCOVERY.PROXY", "C002 - 000 - NO.RESPONSE"},
    };
    for (const Case& c : cases) {
        sim.reset();
        sim.injectFault(c.fault);
        ProxySettings proxy;
        proxy.mode = c.manualProxy ? ProxyMode::manual : ProxyMode::none;
        proxy.host = QStringLiteral("proxy.invalid");
        ASSERT_EQ(runTask(StoreService::instance().storeProxySettings(proxy)), ProxyStoreResult::saved);
        // Starts as true, so that the false checked below must come from this failed run.
        Globals::instance().discoveryOk = true;
        runTask(QlcRepository().discovery());
        EXPECT_FALSE(Globals::instance().discoveryOk);
        EXPECT_EQ(Globals::instance().discoveryErrorCode, c.code);
        EXPECT_EQ(Globals::instance().discoveryErrorMessage, c.message);
    }

    // A failure inside the step itself: a discovery address the client may not use.
    ASSERT_EQ(runTask(StoreService::instance().storeProxySettings(ProxySettings{})), ProxyStoreResult::saved);
    // The registry must be made again to take up the new address; the old one would keep its
    // working discovery client.
    QlcConfig2::resetInstance();
    ClientEnvironment::quilEnv().discoveryUrl = QStringLiteral("http://plain.example/ZizovAdozev");
    runTask(QlcRepository().discovery());
    EXPECT_FALSE(Globals::instance().discoveryOk);
    EXPECT_EQ(Globals::instance().discoveryErrorCode, "M.DISCOVERY");
    // Just the start is compared, as the rest is the text of the caught error.
    EXPECT_TRUE(Globals::instance().discoveryErrorMessage.startsWith("Error getting environment: "));
}

TEST_F(QlcRepositoryTest, ASignInStandsWithoutAUsableVerificationServiceAndChecksNoCertificate) {
    const QString verifyPath = QStringLiteral("/verify/v1/sign/signature/verifyCertificate");
    // A null, an empty text and a plain http address. The last one points at the simulator's own
    // port, so it is turned down for its scheme and not because nothing listens there.
    const std::vector<Json> verifies = {nullptr, "", ("http://127.0.0.1:" + std::to_string(sim.port()) + "/verify")};
    for (const Json& verify : verifies) {
        SCOPED_TRACE(verify.dump());
        sim.reset();
        // Without this the clients of the previous round would stay in the registry, and a
        // leftover verification client could hide a mistake.
        QlcConfig2::resetInstance();
        answerDiscoveryWith(Json::array({service("ACME2", {{"verify", verify}})}));
        discoverRealm("acme");

        const QLCGetSignerResponse answer =
            runTask(QlcRepository().loginAvailable(credentials("lbianchi", "Password2")));
        // The sign-in must not depend on verification: a service without it is still usable.
        ASSERT_TRUE(answer.success) << answer.toString().toStdString();
        EXPECT_EQ(QlcConfig2::instance().qlcClient->uri, sim.serviceAddress("ACME2"));
        EXPECT_EQ(QlcConfig2::instance().verifyClient, nullptr);

        // A certificate check is not sent and reads as one that could not be made.
        LogCapture lines{LogCapture::Levels::asConfigured};
        const QLCVerifyCertificateResponse checked = runTask(QlcClient2::instance().verifyCertificate("AAAA"));
        EXPECT_FALSE(checked.success);
        EXPECT_TRUE(sim.requests(verifyPath).empty());
        // One warning and nothing SEVERE: a service without verification is an expected state, not
        // an error. The empty search text below matches any line of that level.
        EXPECT_EQ(lines.containing("QLC.VERIFY.CERTIFICATE |NO.VERIFY.SERVICE", LogLevel::WARNING).size(), 1);
        EXPECT_EQ(lines.containing("", LogLevel::SEVERE).size(), 0);
    }
}

TEST_F(QlcRepositoryTest, ADiscoveredServiceThatIsNotHttpsIsSkippedAndTheRestApplied) {
    // The user's last service is the one that cannot be used.
    ClientEnvironment::quilEnv().key = QStringLiteral("ACME1");
    answerDiscoveryWith(Json::array({service("ACME1", {{"uri", "http://127.0.0.1:1/svc/ACME1"}}), service("ACME2"),
                                     service("QUILLORA", {{"layout", "uno"}})}));
    LogCapture lines{LogCapture::Levels::asConfigured};
    discoverRealm("acme");

    QStringList available, enabled;
    for (const QlcEndpoint& e : QlcConfig2::instance().availableClients)
        available << e->key;
    for (const QlcEndpoint& e : QlcConfig2::instance().enabledClients)
        enabled << e->key;
    EXPECT_EQ(available, QStringList({"ACME2", "QUILLORA"}));
    // The registry held no stored services, so each usable discovered one is added, in the same
    // order.
    EXPECT_EQ(enabled, available);
    EXPECT_EQ(ClientEnvironment::quilEnv().key, "ACME2");
    EXPECT_EQ(ClientEnvironment::quilEnv().uri, sim.serviceAddress("ACME2"));
    // The line names the key and the address, so that a skipped service can be found from the log.
    EXPECT_EQ(lines.containing("QLC.DISCOVERY.SKIPPED ACME1|http://127.0.0.1:1/svc/ACME1", LogLevel::WARNING).size(),
              1);
    EXPECT_EQ(lines.containing("", LogLevel::SEVERE).size(), 0);
    EXPECT_TRUE(runTask(QlcRepository().loginAvailable(credentials("lbianchi", "Password2"))).success);
}

TEST_F(QlcRepositoryTest, ZeroTimeOutsFromDiscoveryTakeTheDefaults) {
    // Time-outs travel as text. "0" is a valid text and must be turned into the default, since a
    // call with a limit of zero would have no time to finish.
    answerDiscoveryWith(
        Json::array({service("ACME2", {{"timeoutMin", "0"}, {"timeoutMax", "0"}, {"timeoutSession", "0"}})}));
    discoverRealm("acme");
    const QuilloraEnvironment& env = ClientEnvironment::quilEnv();
    EXPECT_EQ(env.timeoutMin, 30);
    EXPECT_EQ(env.timeoutMax, 60);
    // ACME2 normally gives 900 here, as the password sign-in test shows, so 600 can come only from
    // the default.
    EXPECT_EQ(env.timeoutSession, 600);
    // Calls are given their time: the sign-in goes through.
    const QLCGetSignerResponse answer = runTask(QlcRepository().loginAvailable(credentials("lbianchi", "Password2")));
    EXPECT_TRUE(answer.success) << answer.toString().toStdString();
}

TEST_F(QlcRepositoryTest, ARestoreThatFailsSaysSo) {
    QFile store(home.file(QStringLiteral(".quillora/") + StoreService::storeFileName()));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    // The entry itself is well formed, so the failure below comes from the registry and not from
    // the stored text. The file is closed before StoreService is made again, so its content is on
    // disk when it is read.
    store.write(R"({"quillora.services": ["A|https://a.example/ZizovAdozev"]})");
    store.close();
    // The registry cannot even be made: its discovery address is not one it may use.
    QlcConfig2::resetInstance();
    StoreService::resetInstance();
    // Joins the registry to the new store before init() and initStorage() run, as the stored
    // services reach it during the restore.
    QlcConfig2::connectStore();
    ClientEnvironment::quilEnv().discoveryUrl = QStringLiteral("http://plain.example/ZizovAdozev");
    LogCapture lines{LogCapture::Levels::asConfigured};
    runTask(StoreService::instance().init());
    runTask(StoreService::instance().initStorage());
    EXPECT_EQ(lines.containing("INIT.STORAGE.SERVICES.ERR: ", LogLevel::WARNING).size(), 1);
}

// Starts each test with the realm discovered and a loopback address for the browser to return to.
class EntraIdTest : public QlcRepositoryTest {
protected:
    void SetUp() override {
        discoverRealm("acme");
        Signer::instance().oauth.redirectUri = freeLoopbackRedirect();
    }

    // The user asks for the Entra ID page; the browser comes back to the listener.
    void signInInBrowser(const std::function<QUrl(QUrl)>& tamper = {}) {
        runTask(QlcRepository().openEntraIdAuth());
        ASSERT_EQ(browser.opened.size(), 1);
        ASSERT_TRUE(WebSignIn::instance().isListening());
        // The spy is attached before the browser moves, so the signal cannot slip by before anyone
        // counts it.
        QSignalSpy redirected(&WebSignIn::instance(), &WebSignIn::redirected);
        // As the login does: the response waits in the signer to be exchanged.
        QObject::connect(&WebSignIn::instance(), &WebSignIn::redirected, &WebSignIn::instance(),
                         [](const QMap<QString, QString>& params) { Signer::instance().oauth.receive(params); });
        // takeFirst() empties the list again, so a test that signs in several times finds exactly
        // one opened page each time.
        browse(browser.opened.takeFirst(), tamper);
        // Waits up to ten seconds while events are handled, since the redirect reaches the
        // listener through the event loop.
        ASSERT_TRUE(spinUntil([&] { return redirected.count() == 1; }, 10000));
        EXPECT_TRUE(Signer::instance().oauth.codeReceived);
        EXPECT_FALSE(WebSignIn::instance().isListening());
    }

    // Takes the values from the signer as they stand, so a test can alter the received response
    // first and then exchange it.
    QLCGetSignerResponse exchange() {
        const SignerOauth& o = Signer::instance().oauth;
        return runTask(QlcRepository().tokenAvailable(o.realm, o.clientId, o.code, o.state, o.codeVerifier));
    }
};

TEST_F(EntraIdTest, TheCodeIsExchangedWithItsVerifierAndTheSignedTokenOpensTheSession) {
    signInInBrowser();
    // The recorded target is path and query together; cutting off the path and the question mark
    // leaves the query for QUrlQuery.
    const QUrlQuery sent(sim.requests("/entra/oauth2/v2.0/authorize")[0]["target"]
                             .get<std::string>()
                             .substr(std::string("/entra/oauth2/v2.0/authorize?").size())
                             .c_str());
    EXPECT_EQ(sent.queryItemValue("code_challenge_method"), "S256");
    // The browser carries just the challenge. The verifier stays with the signer until the
    // exchange sends it to the service, as checked further down.
    EXPECT_EQ(sent.queryItemValue("code_challenge"), Signer::instance().oauth.codeChallenge);

    const QLCGetSignerResponse answer = exchange();
    ASSERT_TRUE(answer.success) << answer.toString().toStdString();
    EXPECT_EQ(answer.userId, "lbianchi");
    EXPECT_FALSE(answer.accessToken.accessToken.isEmpty());
    // The first service does not know her; the second exchanged the code.
    const QlcConfig2& config = QlcConfig2::instance();
    EXPECT_TRUE(config.enabledClients[0]->checked);
    EXPECT_FALSE(config.enabledClients[0]->enabled);
    EXPECT_TRUE(config.enabledClients[1]->enabled);
    EXPECT_EQ(ClientEnvironment::quilEnv().key, "ACME2");
    const Json body = Json::parse(sim.requests(path("ACME2", kIdentityToken))[0]["body"].get<std::string>());
    EXPECT_EQ(body["code_verifier"], Signer::instance().oauth.codeVerifier.toStdString());

    // The same response cannot be exchanged twice.
    EXPECT_EQ(exchange().errorCode, "028A");
}

TEST_F(EntraIdTest, AChangedStateIsRefusedBeforeAnyCodeIsSent) {
    // The listener does not take it.
    runTask(QlcRepository().openEntraIdAuth());
    ASSERT_EQ(browser.opened.size(), 1);
    // Fetches the redirect without following it, so that it can be changed before it lands on the
    // listener.
    QUrl back = authorizeRedirect(browser.opened.takeFirst());
    QUrlQuery q(back);
    // Only the state is swapped and the real code is kept, so the refusal can have no cause but
    // the state.
    q.removeQueryItem("state");
    q.addQueryItem("state", "forged");
    back.setQuery(q);
    EXPECT_EQ(land(back), 400);
    EXPECT_FALSE(Signer::instance().oauth.codeReceived);
    // A refused redirect does not end the wait: the genuine one could still arrive.
    EXPECT_TRUE(WebSignIn::instance().isListening());

    // Nor does the exchange, when it comes another way (the command line of a first start).
    Signer::instance().oauth.receive({{"state", "forged"}, {"code", q.queryItemValue("code")}});
    const QLCGetSignerResponse answer = exchange();
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.errorCode, "028A");
    // Neither service sees the code, so the state is compared before the loop over the services
    // begins.
    EXPECT_TRUE(sim.requests(path("ACME1", kIdentityToken)).empty());
    EXPECT_TRUE(sim.requests(path("ACME2", kIdentityToken)).empty());
}

TEST_F(EntraIdTest, TheServiceChecksTheVerifierAgainstTheChallenge) {
    signInInBrowser();
    const SignerOauth& o = Signer::instance().oauth;
    // State and code are the right ones, so the request does reach the service; a fresh random
    // verifier does not hash to the challenge sent earlier, and the service refuses the code.
    const QLCGetSignerResponse answer = runTask(
        QlcRepository().tokenAvailable(o.realm, o.clientId, o.code, o.state, SignerOauth::randomUnreserved(64)));
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.errorMessage, "invalid_grant: PKCE verification failed");
}

// A token that is not the one of an opened session ends the sign-in with "019" at once.
TEST_F(EntraIdTest, AnAcceptedTokenMustVerifyAndCarryAnEmptyJti) {
    // With an account on both services the loop could go on to ACME2; its empty request list below
    // proves that the bad token stopped it at the first.
    sim.control("/users", {{"userId", "lbianchi"}, {"services", {"ACME1", "ACME2"}}});
    // One defect in each row: a null jti, a jti with a value, a lifetime already 60 seconds past,
    // and a foreign signing key.
    const std::vector<Json> tokens = {
        {{"jti", nullptr}},
        {{"jti", "a1b2"}},
        {{"expiresIn", -60}},
        {{"foreignKey", true}},
    };
    for (const Json& options : tokens) {
        sim.reset();
        sim.control("/identity", options);
        signInInBrowser();
        const QLCGetSignerResponse answer = exchange();
        EXPECT_FALSE(answer.success) << options.dump();
        EXPECT_EQ(answer.errorCode, "019") << options.dump();
        EXPECT_EQ(answer.errorMessage, "");
        EXPECT_TRUE(sim.requests(path("ACME2", kIdentityToken)).empty()) << options.dump();
    }
}

TEST_F(EntraIdTest, TheAuthorizePageMustBeAWebAddress) {
    // The closing # would turn anything appended to the address into a fragment, leaving a plain
    // file address. It must be refused before the browser or the listener starts.
    Signer::instance().oauth.authority = QStringLiteral("file:///etc/passwd#");
    runTask(QlcRepository().openEntraIdAuth());
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_FALSE(WebSignIn::instance().isListening());
}

TEST_F(QlcRepositoryTest, PagesOpenOnlyAsWebAddressesWithEncodedQueries) {
    // No recovery address anywhere, and no realm.
    Globals::instance().realmKey.clear();
    SignerSettings::instance().recoveryUrl.clear();
    // Having no address is an ordinary false, unlike an address of the wrong kind, which throws
    // further down.
    EXPECT_FALSE(runTask(QlcRepository().openRecoveryPage()));
    EXPECT_TRUE(browser.opened.isEmpty());

    // The spaces around the address must be trimmed, as the opened addresses below show.
    SignerSettings::instance().recoveryUrl = QStringLiteral(" https://id.example/recover ");
    Signer::instance().auth.userId = QStringLiteral("mrossi");
    SignerSettings::instance().setLanguage(QStringLiteral("it"));
    EXPECT_TRUE(runTask(QlcRepository().openRecoveryPage()));
    // Written in unencoded, this name would end the userid value at the & and add a second lang.
    // Encoded as m%20rossi%26lang%3Dxx it stays a single value.
    Signer::instance().auth.userId = QStringLiteral("m rossi&lang=xx");
    SignerSettings::instance().setLanguage(QStringLiteral("en"));
    EXPECT_TRUE(runTask(QlcRepository().openRecoveryPage()));
    // Without a user the query changes shape: userid is left out and the parameter is called
    // language, not lang.
    Signer::instance().auth.userId.clear();
    EXPECT_TRUE(runTask(QlcRepository().openRecoveryPage()));
    ASSERT_EQ(browser.opened.size(), 3);
    EXPECT_EQ(browser.opened[0].toString(QUrl::FullyEncoded), "https://id.example/recover?userid=mrossi&lang=it");
    EXPECT_EQ(browser.opened[1].toString(QUrl::FullyEncoded),
              "https://id.example/recover?userid=m%20rossi%26lang%3Dxx&lang=en");
    EXPECT_EQ(browser.opened[2].toString(QUrl::FullyEncoded), "https://id.example/recover?language=en");

    // An address that is not a web page is never handed to the system.
    SignerSettings::instance().recoveryUrl = QStringLiteral("javascript:alert(1)");
    EXPECT_THROW(runTask(QlcRepository().openRecoveryPage()), CodedException);
    // The count is still 3, so the exception came before anything was opened.
    EXPECT_EQ(browser.opened.size(), 3);

    ClientEnvironment::quilEnv().support = QStringLiteral("https://help.example/Tickets/tickets.html");
    Signer::instance().email = QStringLiteral("a+b@example.com");
    EXPECT_TRUE(runTask(QlcRepository().openSupportPage()));
    ASSERT_EQ(browser.opened.size(), 4);
    // The plus sign has to become %2B, because many servers read a bare + in a query as a space.
    // This page names its language parameter userLang.
    EXPECT_EQ(browser.opened[3].toString(QUrl::FullyEncoded),
              "https://help.example/Tickets/tickets.html?email=a%2Bb%40example.com&userLang=en");
    // No browser, or no web address: the caller tells the user.
    browser.refuses = true;
    // A browser that refuses gives false and no exception, just as the cleared address does below.
    EXPECT_FALSE(runTask(QlcRepository().openSupportPage()));
    browser.refuses = false;
    ClientEnvironment::quilEnv().support.clear();
    EXPECT_FALSE(runTask(QlcRepository().openSupportPage()));
}

}  // namespace
