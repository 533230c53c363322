/*
 * Checks how a proxy is chosen for an address, how its credentials are found, and that real
 * requests then take that road. The first tests work on the override classes alone, with hand-made
 * variables and host answers. The ProxyRoad tests store settings through ProxyConfigurator, post
 * an info call over TLS to a simulator and read from local CONNECT proxies which targets and
 * credentials arrived. The configurator, the network client and the process environment are shared
 * state, so the fixture clears the proxy variables before each test, and settings must be
 * configured before the call they are meant to affect.
 */
#include "qlc/proxy_configurator.h"

#include "core/client_environment.h"
#include "core/coded_exception.h"
#include "core/environment_properties.h"
#include "core/logger.h"
#include "core/secure_store.h"
#include "core/store_service.h"
#include "qlc/qlc_client_config2.h"
#include "qlc/qlc_network.h"

#include "clean_state.h"
#include "connect_proxy.h"
#include "fake_native_host.h"
#include "run_loop.h"
#include "simulator.h"
#include "test_home.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using nlohmann::ordered_json;

namespace {

const QByteArray kInfoBody =
    R"({"realm":"default","quillora":"true","tarvelin":"true","apps":"true","version":"1","revision":"dev","experience":"v2"})";
// Resolves nowhere: only a proxy can reach it (the proxy sends every tunnel to 127.0.0.1).
const QString kProxiedName = QStringLiteral("sim.quillora.test");

// Builds on an empty environment, so variables of the machine running the tests cannot affect the
// result.
QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> values) {
    QProcessEnvironment env;
    for (const auto& [name, value] : values)
        env.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return env;
}

// Sets proxy variables for one test and restores the previous values.
class ProxyVariables {
public:
    ProxyVariables() {
        for (const char* name : kNames) {
            // Whether the variable was set is kept apart from its value, since qgetenv() gives an
            // empty array both for an unset variable and for an empty one.
            saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qunsetenv(name);
        }
    }
    // Variables that did not exist before are removed again and not left empty.
    ~ProxyVariables() {
        for (const auto& s : saved_) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    // Takes only names listed in kNames; another one would keep its value after the test, because
    // nothing saved it.
    void set(const char* name, const QString& value) { qputenv(name, value.toUtf8()); }

private:
    // Both spellings are covered, because the lookup reads lower and upper case names in turn.
    static constexpr const char* kNames[] = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                             "HTTP_PROXY",  "no_proxy",    "NO_PROXY"};
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    std::vector<Saved> saved_;
};

}  // namespace

TEST(ProxyDirectives, ManualUsesOneProxyWithPort8080WhenNoneIsUsable) {
    // A port has to lie within the valid range to be used: 3128 is kept, while a missing port, 0
    // and 70000 all give 8080.
    struct Case {
        std::optional<int> port;
        const char* directive;
    } cases[] = {{std::nullopt, "PROXY proxy.local:8080"},
                 {3128, "PROXY proxy.local:3128"},
                 {0, "PROXY proxy.local:8080"},
                 {70000, "PROXY proxy.local:8080"}};
    for (const Case& c : cases) {
        const ManualProxyHttpOverrides manual({ProxyMode::manual, QStringLiteral("proxy.local"), c.port, {}, {}});
        // A manual proxy serves both schemes, so the two addresses must get the same directive.
        for (const char* address : {"https://svc.example/a", "http://other.example"})
            EXPECT_EQ(manual.directiveFor(QUrl(address)), c.directive) << address;
    }
}

TEST(ProxyDirectives, AutomaticTakesTheSystemProxyThenTheVariables) {
    // The answer mixes types on purpose: 1 and false as switches and the port as text. It yields
    // an http proxy p1:3128 and none for https.
    const std::optional<SystemProxy> system = SystemProxy::fromHostAnswer(
        {{"HTTPEnable", 1}, {"HTTPProxy", "p1"}, {"HTTPPort", "3128"}, {"HTTPSEnable", false}});
    ASSERT_TRUE(system);
    const QUrl https(QStringLiteral("https://svc.example/x"));
    const QUrl http(QStringLiteral("http://svc.example/x"));
    struct Case {
        const char* name;
        std::optional<SystemProxy> system;
        QProcessEnvironment env;
        const char* forHttps;
        const char* forHttp;
    } cases[] = {
        {"system http only, no variables", system, {}, "DIRECT", "PROXY p1:3128"},
        {"https falls to the variables", system, environment({{"https_proxy", "http://h:8080"}}), "PROXY h:8080",
         "PROXY p1:3128"},
        {"variables in order", std::nullopt,
         environment({{"HTTPS_PROXY", "http://a:1"}, {"http_proxy", "b:2"}, {"HTTP_PROXY", "c:3"}}), "PROXY a:1",
         "PROXY b:2"},
        {"an http address never takes https_proxy", std::nullopt, environment({{"https_proxy", "http://a:1"}}),
         "PROXY a:1", "DIRECT"},
        {"no port is port 80, a variable without a host is skipped", std::nullopt,
         environment({{"https_proxy", "http://:5"}, {"HTTP_PROXY", "http://u:p@h/"}}), "PROXY h:80", "PROXY h:80"},
        {"no_proxy names the host's domain", std::nullopt,
         environment({{"https_proxy", "http://h:8080"}, {"http_proxy", "http://h:8080"}, {"no_proxy", "x, .example"}}),
         "DIRECT", "DIRECT"},
    };
    for (const Case& c : cases) {
        const EnvironmentProxyHttpOverrides overrides(c.system, c.env);
        EXPECT_EQ(overrides.directiveFor(https), c.forHttps) << c.name;
        EXPECT_EQ(overrides.directiveFor(http), c.forHttp) << c.name;
    }
}

TEST(ProxyDirectives, TheHostAnswerIsReadStrictly) {
    // Two kinds of bad input are told apart. A host of the wrong type, such as 12, or an answer
    // that is no object rejects the whole answer. A port that is no number or is too large loses
    // only the port, and a switch of 0 loses host and port of that scheme. Text ports may have
    // spaces around them: " 443 " is read as 443.
    struct Case {
        ordered_json answer;
        bool some;
        std::optional<QString> httpProxy;
        std::optional<int> httpPort;
        std::optional<QString> httpsProxy;
        std::optional<int> httpsPort;
    } cases[] = {
        {{{"HTTPEnable", true},
          {"HTTPProxy", "p"},
          {"HTTPPort", 8080},
          {"HTTPSEnable", 1},
          {"HTTPSProxy", "q"},
          {"HTTPSPort", " 443 "}},
         true,
         "p",
         8080,
         "q",
         443},
        {{{"HTTPEnable", 0}, {"HTTPProxy", "p"}, {"HTTPPort", 8080}}, true, {}, {}, {}, {}},
        {{{"HTTPEnable", 1}, {"HTTPProxy", "p"}, {"HTTPPort", "abc"}}, true, "p", {}, {}, {}},
        {{{"HTTPEnable", 1}, {"HTTPProxy", "p"}, {"HTTPPort", 70000}}, true, "p", {}, {}, {}},
        {{{"HTTPEnable", 1}, {"HTTPProxy", 12}}, false, {}, {}, {}, {}},
        {ordered_json::array({1, 2}), false, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::optional<SystemProxy> p = SystemProxy::fromHostAnswer(c.answer);
        // Stops before the fields are read if the answer was accepted or rejected against
        // expectation; the rejected cases have nothing more to compare.
        ASSERT_EQ(p.has_value(), c.some) << c.answer.dump();
        if (!p)
            continue;
        EXPECT_EQ(p->httpProxy, c.httpProxy) << c.answer.dump();
        EXPECT_EQ(p->httpPort, c.httpPort) << c.answer.dump();
        EXPECT_EQ(p->httpsProxy, c.httpsProxy) << c.answer.dump();
        EXPECT_EQ(p->httpsPort, c.httpsPort) << c.answer.dump();
    }
}

TEST(ProxyDirectives, VariableCredentialsMatchHostAndPortInOrder) {
    struct Case {
        const char* name;
        QProcessEnvironment env;
        const char* host;
        int port;
        std::optional<ProxyCredentials> expected;
    } cases[] = {
        {"decoded, further colons kept", environment({{"https_proxy", "http://u:p%3Aq:r@h:8080"}}), "h", 8080,
         ProxyCredentials{"u", "p:q:r"}},
        {"no port matches 80 only", environment({{"https_proxy", "http://u:p@h"}}), "h", 8080, std::nullopt},
        {"no port matches 80", environment({{"https_proxy", "http://u:p@h"}}), "h", 80, ProxyCredentials{"u", "p"}},
        {"https_proxy before HTTP_PROXY",
         environment({{"https_proxy", "http://a:1@h:8080"}, {"HTTP_PROXY", "http://b:2@h:8080"}}), "h", 8080,
         ProxyCredentials{"a", "1"}},
        {"a variable without user-info is skipped",
         environment({{"https_proxy", "http://h:8080"}, {"HTTP_PROXY", "http://b:2@h:8080"}}), "h", 8080,
         ProxyCredentials{"b", "2"}},
        {"another host is skipped", environment({{"https_proxy", "http://a:1@g:8080"}}), "h", 8080, std::nullopt},
        {"host names compare without case", environment({{"http_proxy", "u%40corp@Proxy.Example:3128"}}),
         "proxy.example", 3128, ProxyCredentials{"u@corp", ""}},
    };
    for (const Case& c : cases) {
        const EnvironmentProxyHttpOverrides overrides(std::nullopt, c.env);
        EXPECT_EQ(overrides._credentialsFor(QString::fromLatin1(c.host), c.port), c.expected) << c.name;
    }
}

namespace {

// The proxy set-up end to end: stored settings, configure(), the service client's requests over
// verified TLS to the simulator, through loopback CONNECT proxies started here.
class ProxyRoad : public CleanStateTest {
protected:
    // One simulator serves the whole suite. It is given each name the tests call it by, since the
    // client verifies the name in the certificate.
    static void SetUpTestSuite() {
        sim =
            new TestSimulator({QStringLiteral("--tls-name"), QStringLiteral("127.0.0.1"), QStringLiteral("--tls-name"),
                               QStringLiteral("localhost"), QStringLiteral("--tls-name"), kProxiedName});
    }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }

    void SetUp() override {
        // The store keeps a pointer to a fixture member here, and this comes before StoreService
        // is initialised so that the set-up meets the in-memory store.
        SecureStore::setInstance(&secure);
        runTask(StoreService::instance().init());
        runTask(StoreService::instance().initStorage());
        // The simulator's certificate comes from its own authority. Without this file the verified
        // TLS calls would fail, whichever proxy was chosen.
        ASSERT_TRUE(QlcNetwork::instance().setExtraCaFile(sim->caFile()));
        listener = Logging::listen([this](const LogRecord& r) { records.push_back(r); });
    }
    // The listener writes to records, so it is removed while the fixture still exists.
    void TearDown() override { Logging::unlisten(listener); }

    // Goes through saving as well as applying, so the tests cover values that were stored. A
    // failed assertion here leaves only this helper; the calling test goes on.
    void configure(ProxySettings settings) {
        ASSERT_EQ(runTask(ProxyConfigurator::instance().saveAndConfigure(settings)), ProxyStoreResult::saved);
    }
    static ProxySettings manual(const TestConnectProxy& proxy, const QString& user = {}, const QString& password = {}) {
        return {ProxyMode::manual, QStringLiteral("127.0.0.1"), proxy.port(), user, password};
    }

    // "" when the info call succeeds, else the failure's code and message.
    static QString infoCall(const QString& host) {
        // Each call makes a new endpoint, so anything kept between calls lies in the shared
        // network layer. The host varies while the port is the simulator's own.
        auto endpoint = std::make_shared<QlcClientConfig2>(
            QStringLiteral("discovery"),
            QStringLiteral("https://") + host + QLatin1Char(':') + QString::number(sim->port()) + "/ZizovAdozev");
        endpoint->init();
        try {
            const QlcHttpAnswer a = runTask(endpoint->post(QStringLiteral("/ql/v2/admin/info"), 20, {}, kInfoBody));
            // An answer that arrives but reports no success gets its own text, so it cannot pass
            // for the empty string that means success.
            return a.jsonObject()["success"].get<bool>() ? QString() : QStringLiteral("not a success");
        } catch (const QLCException& e) {
            return e.code + QStringLiteral(" - ") + e.message;
        }
    }
    // The authority a CONNECT request has to carry: the name as given, not an address looked up
    // beforehand.
    QString target() const { return kProxiedName + QLatin1Char(':') + QString::number(sim->port()); }

    bool logged(LogLevel level, const QString& text) const {
        for (const LogRecord& r : records)
            if (r.level == level && r.message == text)
                return true;
        return false;
    }
    // Looks at the message and at the error text, since a password could slip into the log through
    // either.
    void expectNotLogged(const QString& secret) const {
        for (const LogRecord& r : records)
            EXPECT_FALSE((r.message + r.error.value_or(QString())).contains(secret)) << r.message.toStdString();
    }

    static TestSimulator* sim;
    TestHome home;
    MemorySecureStore secure;
    // Answers for the native side and lists the requests made to it, which shows whether a mode
    // asked for the system proxy at all.
    FakeNativeHost host;
    // Being a member, it clears the variables before SetUp() runs and restores them after
    // TearDown().
    ProxyVariables variables;
    std::vector<LogRecord> records;
    Logging::ListenerId listener = 0;
};

// Stays null until SetUpTestSuite() creates the simulator, and returns to null when the suite
// ends.
TestSimulator* ProxyRoad::sim = nullptr;

}  // namespace

TEST_F(ProxyRoad, ManualProxyWithAndWithoutCredentials) {
    // The colon, space and percent sign would expose a password that is cut at a colon or
    // percent-decoded on its way to the header.
    const QString password = QStringLiteral("s3:cr et%!");
    struct Case {
        const char* name;
        bool requireAuth;
        QString user;
        QString password;
        bool reaches;
    } cases[] = {
        {"no credentials, none asked", false, {}, {}, true},
        {"credentials asked and given", true, QStringLiteral("anna"), password, true},
        {"credentials asked, none stored", true, {}, {}, false},
        {"wrong credentials", true, QStringLiteral("anna"), QStringLiteral("wrong"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records.clear();
        const QByteArray required = TestConnectProxy::basic(QStringLiteral("anna"), password);
        // A new proxy for each case starts with empty counters and either demands exactly this
        // header or accepts every tunnel.
        TestConnectProxy proxy(c.requireAuth ? std::optional<QByteArray>(required) : std::nullopt);
        configure(manual(proxy, c.user, c.password));
        EXPECT_TRUE(ProxyConfigurator::instance().isManual());
        EXPECT_TRUE(logged(LogLevel::INFO, QStringLiteral("PROXY.MODE: manual|127.0.0.1:") +
                                               QString::number(proxy.port()) + QStringLiteral("|AUTH:") +
                                               (c.user.isEmpty() ? "false" : "true")));

        // A refusal by the proxy reaches the caller as no response at all, not as an HTTP status
        // from the service.
        EXPECT_EQ(infoCall(kProxiedName), c.reaches ? QString() : QStringLiteral("C002 - 000 - NO.RESPONSE"));
        // At least one attempt must have been made, or the lists read below could be empty and
        // last() would be invalid.
        ASSERT_GE(proxy.connects(), 1);
        // A refused password is not offered again and again.
        EXPECT_LE(proxy.connects(), 1 + ProxyConfigurator::kMaxAnswersPerProxy);
        for (const QString& t : proxy.targets())
            EXPECT_EQ(t, target());
        EXPECT_EQ(proxy.tunnels(), c.reaches ? 1 : 0);
        if (c.user.isEmpty()) {
            for (const QByteArray& a : proxy.authorizations())
                EXPECT_TRUE(a.isEmpty());
        } else {
            // Only the last header is compared, because a first attempt may come without
            // credentials before the proxy asks for them.
            EXPECT_EQ(proxy.authorizations().last(), TestConnectProxy::basic(c.user, c.password));
            EXPECT_TRUE(
                logged(LogLevel::INFO, QStringLiteral("PROXY.AUTH: credenziali manuali applicate per 127.0.0.1:") +
                                           QString::number(proxy.port())));
        }
        // The warning about refused credentials is expected only where some were stored; with none
        // stored there was nothing to refuse.
        if (c.requireAuth && !c.reaches && !c.user.isEmpty()) {
            EXPECT_TRUE(logged(LogLevel::WARNING, QStringLiteral("PROXY.AUTH: credenziali rifiutate da 127.0.0.1:") +
                                                      QString::number(proxy.port())));
        }
        // An empty string is contained in every text, so the cases without a stored password look
        // for the proxy's password instead.
        expectNotLogged(c.password.isEmpty() ? password : c.password);
        // The next case begins with a new configurator and so cannot profit from answers counted
        // or credentials kept in this one.
        ProxyConfigurator::resetInstance();
    }

    // Listening sockets never go through the proxy.
    TestConnectProxy proxy;
    configure(manual(proxy));
    QTcpServer server;
    // Qt cannot listen through an HTTP proxy, so this would fail if the configured proxy were
    // applied to server sockets too.
    EXPECT_TRUE(server.listen(QHostAddress::Any, 0)) << server.errorString().toStdString();
}

TEST_F(ProxyRoad, EnvironmentVariablesGiveTheProxyAndItsCredentials) {
    TestConnectProxy proxy(TestConnectProxy::basic(QStringLiteral("u@corp"), QStringLiteral("p:q")));
    // The variable holds the percent-encoded form, while the proxy expects "u@corp" and "p:q".
    // Sending the encoded text unchanged would be refused.
    variables.set("https_proxy", proxy.address(QStringLiteral("u%40corp:p%3Aq")));
    // Names the same proxy with other credentials, so the tunnel opens only if https_proxy is
    // consulted first.
    variables.set("HTTP_PROXY", proxy.address(QStringLiteral("other:pw")));
    configure({ProxyMode::automatic, {}, {}, {}, {}});
    EXPECT_TRUE(
        logged(LogLevel::INFO, QStringLiteral("PROXY.MODE: auto|SYSTEM.HTTP:null:null|SYSTEM.HTTPS:null:null")));
    // Automatic mode asks the host exactly once during set-up, even though the variables already
    // name a proxy.
    EXPECT_EQ(host.requests, QStringList{QStringLiteral("getSystemProxy")});

    EXPECT_EQ(infoCall(kProxiedName), QString());
    EXPECT_EQ(proxy.tunnels(), 1);
    EXPECT_EQ(proxy.targets().last(), target());
    EXPECT_EQ(proxy.authorizations().last(), TestConnectProxy::basic(QStringLiteral("u@corp"), QStringLiteral("p:q")));
    EXPECT_TRUE(logged(LogLevel::INFO, QStringLiteral("PROXY.AUTH: credenziali applicate per 127.0.0.1:") +
                                           QString::number(proxy.port())));
    // Neither the decoded password nor its encoded form may show up in the log.
    expectNotLogged(QStringLiteral("p:q"));
    expectNotLogged(QStringLiteral("p%3Aq"));
}

TEST_F(ProxyRoad, EnvironmentWithoutMatchingCredentialsWarnsAndFails) {
    TestConnectProxy proxy(TestConnectProxy::basic(QStringLiteral("u"), QStringLiteral("p")));
    // The credentials name another port than the proxy that asks.
    variables.set("https_proxy", proxy.address());
    // Host and user-info would fit, but port 1 is not the port of the proxy that asks, so these
    // credentials must not be used for it.
    variables.set("http_proxy", QStringLiteral("http://u:p@127.0.0.1:1"));
    configure({ProxyMode::automatic, {}, {}, {}, {}});
    EXPECT_EQ(infoCall(kProxiedName), QStringLiteral("C002 - 000 - NO.RESPONSE"));
    EXPECT_GE(proxy.connects(), 1);
    // The proxy was reached but opened no tunnel, which separates missing credentials from a proxy
    // that was never tried.
    EXPECT_EQ(proxy.tunnels(), 0);
    EXPECT_TRUE(logged(LogLevel::WARNING, QStringLiteral("PROXY.AUTH: richieste credenziali per 127.0.0.1:") +
                                              QString::number(proxy.port()) +
                                              QStringLiteral(" ma nessuna trovata in http(s)_proxy")));
}

TEST_F(ProxyRoad, SystemProxyOfTheHostComesFirst) {
    TestConnectProxy system;
    TestConnectProxy fromVariables;
    variables.set("https_proxy", fromVariables.address());
    // The host switches only https on and gives the port as text. The log line below therefore
    // shows null for http and the full address for https.
    host.systemProxy = ordered_json{{"HTTPEnable", false},
                                    {"HTTPSEnable", true},
                                    {"HTTPSProxy", "127.0.0.1"},
                                    {"HTTPSPort", std::to_string(system.port())}};
    configure({ProxyMode::automatic, {}, {}, {}, {}});
    EXPECT_TRUE(
        logged(LogLevel::INFO, QStringLiteral("PROXY.MODE: auto|SYSTEM.HTTP:null:null|SYSTEM.HTTPS:127.0.0.1:") +
                                   QString::number(system.port())));
    EXPECT_EQ(infoCall(kProxiedName), QString());
    EXPECT_EQ(system.tunnels(), 1);
    // The variables name a working proxy that asks for no credentials, so the call would succeed
    // through it as well; only this count shows that it was left alone.
    EXPECT_EQ(fromVariables.connects(), 0);
}

TEST_F(ProxyRoad, ModeNoneIgnoresTheVariables) {
    TestConnectProxy proxy;
    variables.set("https_proxy", proxy.address());
    variables.set("HTTPS_PROXY", proxy.address());
    variables.set("http_proxy", proxy.address());
    variables.set("HTTP_PROXY", proxy.address());
    // Host and port are stored along with the mode, and they must have no effect when the mode is
    // none.
    configure({ProxyMode::none, QStringLiteral("127.0.0.1"), proxy.port(), {}, {}});
    EXPECT_TRUE(logged(LogLevel::INFO, QStringLiteral("PROXY.MODE: none")));
    EXPECT_EQ(ProxyConfigurator::instance().overrides()->directiveFor(QUrl("https://" + target())), "DIRECT");
    // Directly the name resolves nowhere; the service itself is reachable at its address.
    EXPECT_EQ(infoCall(kProxiedName), QStringLiteral("C002 - 000 - NO.RESPONSE"));
    // The same service answers at its address, so the failure before it comes from the name and
    // not from the simulator.
    EXPECT_EQ(infoCall(QStringLiteral("127.0.0.1")), QString());
    EXPECT_EQ(proxy.connects(), 0);
    // With no proxy wanted, the host is not asked for its system proxy either.
    EXPECT_TRUE(host.requests.isEmpty());
}

TEST_F(ProxyRoad, ANewSetUpAppliesToConnectionsMadeBefore) {
    TestConnectProxy first(TestConnectProxy::basic(QStringLiteral("u"), QStringLiteral("p")));
    TestConnectProxy second;
    configure(manual(first, QStringLiteral("u"), QStringLiteral("p")));
    // Leaves an open tunnel and accepted credentials behind, the two things the next set-up must
    // not reuse.
    EXPECT_EQ(infoCall(kProxiedName), QString());
    EXPECT_EQ(first.tunnels(), 1);

    // Same proxy address, now without credentials: neither the kept tunnel nor the cached
    // credentials of the old set-up may be used.
    first.clear();
    configure(manual(first));
    EXPECT_EQ(infoCall(kProxiedName), QStringLiteral("C002 - 000 - NO.RESPONSE"));
    // Each attempt after the change must come without a header; one filled entry would mean that
    // the old credentials were still in use.
    for (const QByteArray& a : first.authorizations())
        EXPECT_TRUE(a.isEmpty());

    configure(manual(second));
    EXPECT_EQ(infoCall(kProxiedName), QString());
    EXPECT_EQ(second.tunnels(), 1);
    // The count was cleared after the first call and the second was refused, so 0 shows that the
    // third call did not go back to this proxy.
    EXPECT_EQ(first.tunnels(), 0);
}

TEST_F(ProxyRoad, TheStoredPortOutsideTheRangeIsNone) {
    // The port goes through the store before it is judged. Saving still succeeds with 70000, and
    // the log then shows the port as null.
    configure({ProxyMode::manual, QStringLiteral("proxy.local"), 70000, {}, {}});
    EXPECT_TRUE(logged(LogLevel::INFO, QStringLiteral("PROXY.MODE: manual|proxy.local:null|AUTH:false")));
    // The fallback to 8080 happens when the directive is formed, so it appears here and not in the
    // log line above.
    EXPECT_EQ(ProxyConfigurator::instance().overrides()->directiveFor(QUrl("https://svc.example")),
              "PROXY proxy.local:8080");
}
