/*
 * Checks the HTTPS transport below the signing client: which TLS peers may receive a request, and
 * how a post turns answers, broken connections, timeouts and 401s into an answer or a
 * QLCException. Most tests build an initialised endpoint, post one fixed discovery body, read the
 * outcome as a pair of code and message from failureOf, and then count what the server saw. The
 * fixture makes its simulator's CA the extra trusted one before each test, and tests that use
 * other certificates set another. Handshakes with bad certificates run against a small local
 * server whose chains are made with openssl.
 */
#include "qlc/qlc_client_config2.h"
#include "core/coded_exception.h"
#include "qlc/extra_ca_trust.h"
#include "qlc/qlc_network.h"

#include "clean_state.h"
#include "log_capture.h"
#include "openssl_tool.h"
#include "run_loop.h"
#include "simulator.h"
#include "virtual_time.h"

#include <QFile>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace {

// Shared by most posts here; ReachesTheServiceOverVerifiedTls compares it byte for byte with what
// arrived.
const QByteArray kDiscoveryBody =
    R"({"realm":"default","quillora":"true","tarvelin":"true","apps":"true","version":"1","revision":"dev","experience":"v2"})";
// kInfo is the relative path handed to post, kInfoPath the same with the base address's path in
// front, as the simulator matches and records it.
const QString kInfo = QStringLiteral("/ql/v2/admin/info");
const QString kInfoPath = QStringLiteral("/ZizovAdozev/ql/v2/admin/info");

// init has to run before the first post and throws for an address that is not https, so callers
// get an endpoint that is ready for use.
std::shared_ptr<QlcClientConfig2> endpoint(const QString& uri) {
    auto e = std::make_shared<QlcClientConfig2>(QStringLiteral("discovery"), uri);
    e->init();
    return e;
}

// The code and message of the QLCException a post ends with ("" when it succeeds).
std::pair<QString, QString> failureOf(std::shared_ptr<QlcClientConfig2> e, const QString& path,
                                      std::optional<QString> bearer = std::nullopt,
                                      const QByteArray& body = kDiscoveryBody) {
    // An empty pair stands for success, which works because each failure expected here has a code.
    // Exceptions of other types pass through and fail the calling test.
    try {
        runTask(e->post(path, 30, bearer, body));
        return {};
    } catch (const QLCException& ex) {
        return {ex.code, ex.message};
    }
}

class QlcTransport : public CleanStateTest {
protected:
    // Fatal, because without this CA the simulator is an unknown peer and each request would end
    // in "000 - NO.RESPONSE".
    void SetUp() override { ASSERT_TRUE(QlcNetwork::instance().setExtraCaFile(sim.caFile())); }

    // A password user's bearer token from the service, for the bearer-protected calls.
    QString tokenOf(const QString& user, const QString& password) {
        // User and password are pasted into the JSON unescaped, so they must not contain quotes or
        // backslashes.
        const QByteArray body =
            QByteArray(R"({"AccountCredentials":{"userid":")") + user.toUtf8() + R"(","password":")" +
            password.toUtf8() + R"(","version":"1","revision":"dev","experience":"v2"},"SignerRequest":{"signerId":")" +
            user.toUtf8() + R"(","token":"true","cert":"false","perm":"false","settings":"false"}})";
        // The token comes from the service address, not the discovery address that most tests here
        // use.
        auto e = endpoint(sim.serviceAddress("QUILLORA"));
        const QlcHttpAnswer a = runTask(e->post("/v1/sign/signature/getSigner", 30, std::nullopt, body));
        return QString::fromStdString(a.jsonObject()["accessToken"]["access_token"].get<std::string>());
    }
    QByteArray signerGetBody(const QString& user) {
        return QByteArray(R"({"signerId":")") + user.toUtf8() +
               R"(","token":"true","cert":"false","perm":"true","settings":"false","version":"1","revision":"dev","experience":"v2"})";
    }

    // A member, so gtest builds a new simulator with each test's fixture, and it exists before
    // SetUp asks for its CA file.
    TestSimulator sim;
};

// The chain the simulator presents, read by a socket that trusts its CA.
QList<QSslCertificate> presentedChain(const TestSimulator& s) {
    // The trusted list is replaced by the simulator's CA alone, before connecting, so the
    // handshake is still verified. An unreadable file or a handshake not finished within 20
    // seconds gives an empty list, which callers have to check.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QFile ca(s.caFile());
    if (!ca.open(QIODevice::ReadOnly))
        return {};
    tls.setCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
    QSslSocket socket;
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QUrl(s.baseAddress()).host(), s.port());
    return socket.waitForEncrypted(20000) ? socket.peerCertificateChain() : QList<QSslCertificate>();
}

// A TLS server on the loopback interface presenting a chain the test made; it answers every
// request that gets through the handshake with an empty JSON object, and counts them.
class LocalTlsServer : public QTcpServer {
public:
    // Port 0 lets the system choose a free port. A failure to listen is not reported here, so a
    // test asks isListening() before using address().
    LocalTlsServer(QList<QSslCertificate> chain, QSslKey key) : chain_(std::move(chain)), key_(std::move(key)) {
        listen(QHostAddress::LocalHost, 0);
    }
    QString address() const { return QStringLiteral("https://127.0.0.1:%1/ZizovAdozev").arg(serverPort()); }
    // Raised when a request's headers are complete, which needs a finished handshake; a client
    // that rejects the certificate leaves it at 0.
    int requests = 0;

protected:
    // Overridden because the default would wrap the connection in a plain socket without TLS.
    void incomingConnection(qintptr descriptor) override {
        // Owned by the server, so a connection still open when the test ends is destroyed with it.
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Chain and key have to be in place before startServerEncryption, since the handshake
        // presents them.
        socket->setLocalCertificateChain(chain_);
        socket->setPrivateKey(key_);
        // The server asks the client for no certificate; what the tests look at is the client's
        // judgement of the server.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            // Headers may arrive in pieces, so the bytes are collected on the socket until the
            // blank line shows up. A body arriving after that triggers readyRead again, and the
            // answered mark keeps it from being counted and answered as a second request.
            QByteArray seen = socket->property("seen").toByteArray() + socket->readAll();
            socket->setProperty("seen", seen);
            if (!seen.contains("\r\n\r\n") || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            ++requests;
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                "Connection: close\r\n\r\n{}");
            // Bytes still waiting are sent before the connection closes, so the answer is not cut
            // short.
            socket->disconnectFromHost();
        });
        // Deletion is deferred because the signal comes from the socket itself, which must outlive
        // its own handler.
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    QList<QSslCertificate> chain_;
    QSslKey key_;
};

// Certificates for 127.0.0.1 made with openssl: a CA, and leaves it issued for each case.
class TestCertificates {
public:
    TestCertificates() {
        tool_.write(QStringLiteral("ca.cnf"), QByteArray("[ca]\ndefault_ca = test\n"
                                                         "[test]\ndatabase = index.txt\nnew_certs_dir = .\n"
                                                         "serial = serial.txt\ndefault_md = sha256\n"
                                                         "policy = any\nunique_subject = no\n"
                                                         "[any]\ncommonName = supplied\n"
                                                         "[leaf]\nbasicConstraints = critical,CA:FALSE\n"
                                                         "subjectAltName = IP:127.0.0.1\n"
                                                         "extendedKeyUsage = serverAuth\n"));
        // The certificate database and the serial file have to exist before the first certificate
        // is issued.
        tool_.write(QStringLiteral("index.txt"), QByteArray());
        tool_.write(QStringLiteral("serial.txt"), QByteArray("01\n"));
        // The CA is marked as one and may sign certificates, so a refusal in the tests comes from
        // the leaf and not from its root. -nodes leaves the key unencrypted, so later runs need no
        // passphrase.
        tool_.run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                   "ca.key", "-out", "ca.pem", "-subj", "/CN=Test TLS CA", "-days", "3650", "-addext",
                   "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    }
    QString caFile() const { return tool_.path(QStringLiteral("ca.pem")); }

    // A leaf for 127.0.0.1 issued by the CA, valid between the two UTC times (YYMMDDHHMMSSZ).
    QString issue(const QString& name, const char* from, const char* until) {
        // openssl ca is used because it takes explicit start and end times, which the expired and
        // the not yet valid cases need. Years have two digits: 45 is read as 2045, while 50 would
        // mean 1950. The name is returned so that it can go straight into chain() and key().
        request(name);
        tool_.run({"ca", "-batch", "-notext", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key", "-in",
                   name + ".csr", "-out", name + ".pem", "-extensions", "leaf", "-startdate", from, "-enddate", until});
        return name;
    }
    QString selfSigned(const QString& name) {
        // Address and dates are in order, so the lack of a trusted issuer is the sole reason to
        // refuse it.
        tool_.run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                   name + ".key", "-out", name + ".pem", "-subj", "/CN=127.0.0.1", "-days", "30", "-addext",
                   "subjectAltName=IP:127.0.0.1"});
        return name;
    }
    // A certificate for 127.0.0.1 whose issuer is a leaf, not a CA.
    QString issuedByLeaf(const QString& name, const QString& leaf) {
        // The leaf's files must already exist, so issue() has to be called for it first. openssl
        // signs with the key it is given although that certificate is not a CA; noticing this is
        // left to the client.
        request(name);
        tool_.run({"x509", "-req", "-in", name + ".csr", "-CA", leaf + ".pem", "-CAkey", leaf + ".key", "-set_serial",
                   "77", "-days", "30", "-extfile", "ca.cnf", "-extensions", "leaf", "-out", name + ".pem"});
        return name;
    }

    // The order of names is the order in which the server sends the certificates, so the server's
    // own certificate comes first. A file that cannot be read adds nothing.
    QList<QSslCertificate> chain(const QStringList& names) const {
        QList<QSslCertificate> out;
        for (const QString& n : names)
            out += QSslCertificate::fromPath(tool_.path(n + ".pem"));
        return out;
    }
    // The algorithm has to match the elliptic-curve keys made above. An unreadable file gives a
    // null key, with which the server cannot complete a handshake.
    QSslKey key(const QString& name) const {
        QFile f(tool_.path(name + ".key"));
        return f.open(QIODevice::ReadOnly) ? QSslKey(f.readAll(), QSsl::Ec) : QSslKey();
    }

private:
    // Leaves two files behind: the signing request for the issuer and the private key that the
    // server later loads through key().
    void request(const QString& name) {
        tool_.run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", name + ".key",
                   "-out", name + ".csr", "-subj", "/CN=127.0.0.1"});
    }
    OpensslTool tool_;
};

}  // namespace

TEST_F(QlcTransport, ReachesTheServiceOverVerifiedTls) {
    const QlcHttpAnswer a = runTask(endpoint(sim.discoveryAddress())->post(kInfo, 30, std::nullopt, kDiscoveryBody));
    EXPECT_EQ(a.status, 200);
    const ordered_json json = a.jsonObject();
    EXPECT_TRUE(json["success"].get<bool>());
    EXPECT_EQ(json["environment"]["quilloras"][0]["key"], "QUILLORA");

    // Looks at the request from the receiving side: body unchanged, JSON content type, and no
    // Authorization header because no bearer was given.
    const ordered_json got = sim.requests(kInfoPath);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["body"], kDiscoveryBody.toStdString());
    EXPECT_EQ(got[0]["headers"]["Content-Type"], "application/json");
    EXPECT_FALSE(got[0]["headers"].contains("Authorization"));
}

TEST_F(QlcTransport, HttpFailuresCarryStatusAndReason) {
    struct Case {
        const char* name;
        ordered_json fault;
        const char* message;
    };
    // The message is status and reason joined by " - ". A blank reason is replaced by NO.RESPONSE
    // while the status stays, so 503 gives "503 - NO.RESPONSE"; 000 appears when there was no
    // answer at all. The redirect row has a usable target, so following it would show up as
    // another request.
    const Case cases[] = {
        {"500", {{"status", 500}}, "500 - Internal Server Error"},
        {"404 own reason", {{"status", 404}, {"reason", "Nothing Here"}}, "404 - Nothing Here"},
        {"blank reason", {{"status", 503}, {"reason", " "}}, "503 - NO.RESPONSE"},
        {"redirect is not followed",
         {{"status", 302}, {"headers", {{"Location", sim.discoveryAddress().toStdString() + "/elsewhere"}}}},
         "302 - Found"},
        {"closed without answer", {{"drop", true}}, "000 - NO.RESPONSE"},
    };
    // One endpoint serves all the cases, so a failure that left it unusable would show in the next
    // one.
    auto e = endpoint(sim.discoveryAddress());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's fault, which has no limit on its uses, and its recorded
        // requests, which the count below relies on.
        sim.reset();
        ordered_json fault = c.fault;
        fault["path"] = kInfoPath.toStdString();
        sim.injectFault(fault);
        const auto [code, message] = failureOf(e, kInfo);
        EXPECT_EQ(code, "C002");
        EXPECT_EQ(message, c.message);
        // A redirect target is never asked. (Qt itself resends a request whose connection closed
        // before any answer, so a dropped connection may show more than one.)
        EXPECT_GE(sim.requests().size(), 1u);
        if (!c.fault.contains("drop")) {
            EXPECT_EQ(sim.requests().size(), 1u);
        }
    }
}

TEST_F(QlcTransport, UnverifiedPeersGiveNoResponse) {
    // A CA the client does not trust.
    TestSimulator other;
    // This simulator has a CA of its own, while the fixture trusts just the first simulator's. The
    // empty request list shows that the client sends nothing before the peer is verified.
    EXPECT_EQ(failureOf(endpoint(other.discoveryAddress()), kInfo).second, "000 - NO.RESPONSE");
    EXPECT_TRUE(other.requests().empty());

    // A trusted CA, but a certificate for another host name.
    TestSimulator wrongName({QStringLiteral("--tls-name"), QStringLiteral("wrong.example")});
    // The extra CA is switched to this simulator's, so the wrong host name is the one remaining
    // reason for refusal.
    ASSERT_TRUE(QlcNetwork::instance().setExtraCaFile(wrongName.caFile()));
    EXPECT_EQ(failureOf(endpoint(wrongName.discoveryAddress()), kInfo),
              std::make_pair(QStringLiteral("C002"), QStringLiteral("000 - NO.RESPONSE")));

    // Nobody listening.
    QTcpServer probe;
    // Opening and closing a listener finds a port where connections are refused. The caller sees
    // the same code and message as for a rejected certificate; the two are told apart in the log.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    EXPECT_EQ(failureOf(endpoint(QStringLiteral("https://127.0.0.1:%1/ZizovAdozev").arg(port)), kInfo).second,
              "000 - NO.RESPONSE");
}

// Real handshakes against chains the test made, the CA configured as the extra one: only the
// CA's valid leaf gets a request through; each refusal's log line has the handshake's error text
// beside "000 - NO.RESPONSE".
TEST_F(QlcTransport, CertificatesOutOfDateSelfSignedOrIssuedByALeafAreRefused) {
    TestCertificates certs;
    ASSERT_TRUE(QlcNetwork::instance().setExtraCaFile(certs.caFile()));
    // Issued before the table because two rows use it: once as the good certificate, once as the
    // wrongful issuer.
    const QString valid = certs.issue(QStringLiteral("valid"), "240101000000Z", "450101000000Z");
    // The first name in each chain is the server's own certificate, whose key is loaded below. The
    // last row sends the issuing leaf along, so the client can follow the chain to the trusted CA
    // and has to refuse it for the issuer not being a CA.
    const struct {
        const char* name;
        QStringList chain;
        bool accepted;
    } cases[] = {
        {"valid", {valid}, true},
        {"expired", {certs.issue(QStringLiteral("expired"), "200101000000Z", "210101000000Z")}, false},
        {"not yet valid", {certs.issue(QStringLiteral("future"), "450101000000Z", "490101000000Z")}, false},
        {"self-signed", {certs.selfSigned(QStringLiteral("self"))}, false},
        {"issued by a leaf", {certs.issuedByLeaf(QStringLiteral("grandchild"), valid), valid}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalTlsServer server(certs.chain(c.chain), certs.key(c.chain.first()));
        ASSERT_TRUE(server.isListening());
        // A new capture for each case, so the single expected line cannot come from an earlier
        // one.
        LogCapture log;
        const auto [code, message] = failureOf(endpoint(server.address()), kInfo);
        if (c.accepted) {
            EXPECT_EQ(code, "");
            EXPECT_EQ(server.requests, 1);
            continue;
        }
        EXPECT_EQ(code, "C002");
        EXPECT_EQ(message, "000 - NO.RESPONSE");
        // The refusal happens within the handshake, before any HTTP data is read by the server.
        EXPECT_EQ(server.requests, 0);
        const QStringList lines =
            log.containing(QStringLiteral("|EXC.QLE: C002 - 000 - NO.RESPONSE"), LogLevel::SEVERE);
        // Exactly one severe line for each refusal; if the count is wrong, all captured lines are
        // printed to help find out why.
        ASSERT_EQ(lines.size(), 1) << log.containing(QString()).join('\n').toStdString();
        // In the network layer's words ("... The certificate is self-signed, and untrusted").
        EXPECT_TRUE(lines[0].contains(QStringLiteral("|FAILED: SSL handshake failed: "))) << lines[0].toStdString();
    }
}

TEST_F(QlcTransport, AnExtraCaVouchesOnlyForChainsToItForTheirHostWhenTheIssuerIsTheOnlyFault) {
    // A real chain is needed because the decision looks at the certificates themselves; the errors
    // are then made by hand to give exact combinations.
    const QList<QSslCertificate> chain = presentedChain(sim);
    ASSERT_FALSE(chain.isEmpty());
    // SetUp has made the simulator's CA the extra one, so it is read back here instead of parsing
    // the file again.
    const QList<QSslCertificate> simCa = QlcNetwork::instance().extraCaCertificates();
    TestSimulator other;
    QFile otherFile(other.caFile());
    ASSERT_TRUE(otherFile.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> otherCa = QSslCertificate::fromData(otherFile.readAll(), QSsl::Pem);
    const QString host = QUrl(sim.baseAddress()).host();
    // These two errors mean no more than that the issuer is unknown, which an extra CA can settle.
    // One is attached to the first certificate of the chain, the other to the last.
    const QSslError unknownIssuer(QSslError::UnableToGetLocalIssuerCertificate, chain.first());
    const QSslError selfSigned(QSslError::SelfSignedCertificateInChain, chain.last());
    struct Case {
        const char* name;
        QList<QSslCertificate> extra;
        QString host;
        QList<QSslError> errors;
        bool trusted;
    };
    // The first two rows are the accepted ones, and the others spoil something about them: the
    // host, the CA or the errors. An unknown issuer together with an expired certificate is
    // refused even though the chain leads to the CA. With no error there is nothing to vouch for,
    // so that is false too.
    const Case cases[] = {
        {"the chain leads to the extra CA", simCa, host, {unknownIssuer}, true},
        {"the root sent along", simCa, host, {selfSigned}, true},
        {"another host name", simCa, QStringLiteral("wrong.example"), {unknownIssuer}, false},
        {"another address", simCa, QStringLiteral("10.1.2.3"), {unknownIssuer}, false},
        {"another CA", otherCa, host, {unknownIssuer}, false},
        {"no extra CA", {}, host, {unknownIssuer}, false},
        {"an expired certificate as well",
         simCa,
         host,
         {unknownIssuer, QSslError(QSslError::CertificateExpired, chain.first())},
         false},
        {"a name mismatch as well",
         simCa,
         host,
         {unknownIssuer, QSslError(QSslError::HostNameMismatch, chain.first())},
         false},
        {"no error", simCa, host, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trustedByExtraCa(c.extra, chain, c.host, c.errors), c.trusted) << c.name;
    // An empty chain proves nothing, even with the right CA and a forgivable error.
    EXPECT_FALSE(trustedByExtraCa(simCa, {}, host, {unknownIssuer}));
}

TEST_F(QlcTransport, TimeOutGivesC001AndTheLateAnswerIsDropped) {
    VirtualTime time;
    // The delay runs on the real clock, while the client's timeout follows the virtual one, so the
    // timeout can strike while the answer is still on its way.
    sim.injectFault({{"path", kInfoPath.toStdString()}, {"delayMs", 1500}, {"times", 1}});
    auto e = endpoint(sim.discoveryAddress());
    std::optional<std::pair<QString, QString>> result;
    // Endpoint and result are passed as parameters because a coroutine keeps those in its own
    // frame, while captures would stay behind in the lambda object. The result is a reference and
    // has to outlive the call.
    auto call = [](std::shared_ptr<QlcClientConfig2> e,
                   std::optional<std::pair<QString, QString>>& result) -> QCoro::Task<> {
        try {
            co_await e->post(kInfo, 10, std::nullopt, kDiscoveryBody);
            // An empty pair marks success, which keeps it apart from a result that has not been
            // set yet.
            result.emplace();
        } catch (const QLCException& ex) {
            result.emplace(ex.code, ex.message);
        }
    };
    auto running = call(e, result);
    // Time is advanced only after the request has arrived, so the call is under way and its
    // timeout is already counting.
    ASSERT_TRUE(spinUntil([&] { return !sim.requests(kInfoPath).empty(); }));
    // The timeout of 10 seconds is 10000 ms: at 9999 nothing may have happened, and the one
    // further millisecond brings C001.
    time.advance(9999);
    // Gives an early timeout the chance to be delivered, so that the check below would notice it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.has_value());
    time.advance(1);
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::make_pair(QStringLiteral("C001"), QStringLiteral("Timeout2")));

    // Past the simulator's delay the endpoint answers the next call with that call's own answer.
    QDeadlineTimer late(1600);
    // Waits 1600 ms of real time, longer than the 1500 ms delay, so the late answer has had its
    // chance to disturb the endpoint. The 5000 limits the wait.
    spinUntil([&] { return late.hasExpired(); }, 5000);
    const QlcHttpAnswer next = runTask(e->post(kInfo, 10, std::nullopt, kDiscoveryBody));
    EXPECT_TRUE(next.jsonObject()["success"].get<bool>());
}

TEST_F(QlcTransport, EachCallSendsExactlyTheBearerItAsksFor) {
    auto e = endpoint(sim.discoveryAddress());
    // The call with a bearer goes first, so a token left behind in the shared endpoint would show
    // up in the second request.
    runTask(e->post(kInfo, 30, QStringLiteral("tok-1"), kDiscoveryBody));
    runTask(e->post(kInfo, 30, std::nullopt, kDiscoveryBody));
    const ordered_json got = sim.requests(kInfoPath);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["headers"]["Authorization"], "Bearer tok-1");
    EXPECT_FALSE(got[1]["headers"].contains("Authorization"));
    EXPECT_FALSE(e->restApiClient->bearerToken().has_value());
}

TEST_F(QlcTransport, A401RefreshesOnceAndRepeatsOnce) {
    // The requests made to get this token do not disturb the counts below, because each case
    // starts with a reset.
    const QString token = tokenOf("tverdi", "Password3");
    const QString get = QStringLiteral("/svc/QUILLORA/ql/v2/admin/signer/get");
    const QString refresh = QStringLiteral("/svc/QUILLORA/api/auth/refresh-token");
    auto e = endpoint(sim.serviceAddress("QUILLORA"));

    struct Case {
        const char* name;
        ordered_json faults;
        std::vector<QString> paths;  // requests the simulator sees, in order
        const char* failure;         // "" for success
    };
    // With "times" 1 just the first attempt is refused; without it the repeated one is refused
    // too. Three paths mean the call was sent again, two that the refresh failed and it was not.
    // When the refresh fails, the caller sees the original 401, not the refresh's own 500 or its
    // unreadable body.
    const Case cases[] = {
        {"refused once",
         ordered_json::array({{{"path", get.toStdString()}, {"status", 401}, {"times", 1}}}),
         {get, refresh, get},
         ""},
        {"refused again after the refresh",
         ordered_json::array({{{"path", get.toStdString()}, {"status", 401}}}),
         {get, refresh, get},
         "401 - Unauthorized"},
        {"refresh refused",
         ordered_json::array({{{"path", get.toStdString()}, {"status", 401}, {"times", 1}},
                              {{"path", refresh.toStdString()}, {"status", 500}}}),
         {get, refresh},
         "401 - Unauthorized"},
        {"refresh answer unreadable",
         ordered_json::array({{{"path", get.toStdString()}, {"status", 401}, {"times", 1}},
                              {{"path", refresh.toStdString()}, {"body", "[]"}}}),
         {get, refresh},
         "401 - Unauthorized"},
    };
    // Follows the token from case to case, because a case that refreshes leaves a newer one for
    // the next.
    QString bearer = token;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.reset();
        for (const ordered_json& f : c.faults)
            sim.injectFault(f);
        const auto [code, message] = failureOf(e, "/ql/v2/admin/signer/get", bearer, signerGetBody("tverdi"));
        EXPECT_EQ(message, c.failure);
        const ordered_json got = sim.requests();
        ASSERT_EQ(got.size(), c.paths.size());
        for (std::size_t i = 0; i < c.paths.size(); ++i)
            EXPECT_EQ(got[i]["path"], c.paths[i].toStdString());
        // Request 1 is the refresh in each case. It carries the old token in both header and body,
        // with an empty refresh token. ordered_json keeps the key order and compares it, so
        // accessToken has to come first.
        const ordered_json refreshBody = ordered_json::parse(got[1]["body"].get<std::string>());
        EXPECT_EQ(refreshBody, ordered_json({{"accessToken", bearer.toStdString()}, {"refreshToken", ""}}));
        EXPECT_EQ(got[1]["headers"]["Authorization"], "Bearer " + bearer.toStdString());
        if (c.paths.size() == 3) {
            // The repetition carries the refreshed token, which the next call starts from.
            EXPECT_NE(got[2]["headers"]["Authorization"], "Bearer " + bearer.toStdString());
            // Skips the 7 characters of "Bearer " to get the bare token.
            bearer = QString::fromStdString(got[2]["headers"]["Authorization"].get<std::string>().substr(7));
        }
    }
}

TEST_F(QlcTransport, A401WithoutBearerIsNotRefreshed) {
    // The fault has no limit, so a repeated request would be refused and recorded as well. The
    // single request shows that without a token there is neither a refresh nor a second try.
    sim.injectFault({{"path", kInfoPath.toStdString()}, {"status", 401}});
    EXPECT_EQ(failureOf(endpoint(sim.discoveryAddress()), kInfo).second, "401 - Unauthorized");
    EXPECT_EQ(sim.requests().size(), 1u);
}

TEST_F(QlcTransport, AMalformedBodyIsTheCallersToRefuse) {
    sim.injectFault({{"path", kInfoPath.toStdString()}, {"body", "{\"success\": tru"}});
    // post succeeds with a 200 whatever the body holds; parsing happens in jsonObject(), where
    // both broken JSON and valid JSON that is not an object throw.
    const QlcHttpAnswer a = runTask(endpoint(sim.discoveryAddress())->post(kInfo, 30, std::nullopt, kDiscoveryBody));
    EXPECT_THROW(a.jsonObject(), std::runtime_error);
    EXPECT_THROW((QlcHttpAnswer{200, "OK", "[1]"}.jsonObject()), std::runtime_error);
}

TEST(QlcClientConfig2, OnlyHttpsAddressesMakeAnEndpoint) {
    // Covers plain http, another scheme, text without a scheme and the empty string. The
    // constructor takes them all, and the refusal comes from init.
    for (const char* uri : {"http://127.0.0.1:1/x", "ftp://host/x", "not an address", ""}) {
        SCOPED_TRACE(uri);
        QlcClientConfig2 e(QStringLiteral("k"), QString::fromLatin1(uri));
        try {
            e.init();
            ADD_FAILURE() << "init accepted it";
        } catch (const QLCException& ex) {
            EXPECT_EQ(ex.code, "C002");
            EXPECT_EQ(ex.message, "Init rest client2");
        }
    }
}

TEST(QlcClientConfig2, PathsJoinTheBaseAddressWithOneSlash) {
    // The base path has to survive. Ordinary URL resolution would let a path with a leading slash
    // replace it, and /ZizovAdozev would be lost.
    EXPECT_EQ(QlcRestClient("https://h.example/ZizovAdozev").resolve("/v1/sign/signature/getSigner").toString(),
              "https://h.example/ZizovAdozev/v1/sign/signature/getSigner");
    // A base address ending in a slash must not produce a double one.
    EXPECT_EQ(QlcRestClient("https://h.example/ZizovAdozev/").resolve("/v1/x").toString(),
              "https://h.example/ZizovAdozev/v1/x");
}
