#include "platform/web_sign_in.h"
#include "platform/tcp_peer.h"
#include "platform/url_launcher.h"

#include "core/models/signer.h"

#include "clean_state.h"
#include "log_capture.h"
#include "run_loop.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <memory>

namespace {

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One raw request to the listener; the status line and body of its answer.
QByteArray ask(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    spinUntil(
        [&] {
            return socket.state() == QAbstractSocket::ConnectedState ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    if (socket.state() != QAbstractSocket::ConnectedState)
        return "no connection";
    socket.write(request);
    QByteArray answer;
    spinUntil(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    return answer + socket.readAll();
}

// A client socket made by hand, so that its family, its address and its closing are the test's.
// The kernel completes the connection without the listener.
class RawClient {
public:
    RawClient(const char* address, quint16 port) {
        sockaddr_in6 v6{};
        sockaddr_in v4{};
        const bool isV6 = inet_pton(AF_INET6, address, &v6.sin6_addr) == 1;
        if (!isV6 && inet_pton(AF_INET, address, &v4.sin_addr) != 1)
            return;
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        fd_ = ::socket(isV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected_ = fd_ >= 0 && (isV6 ? ::connect(fd_, reinterpret_cast<sockaddr*>(&v6), sizeof v6)
                                       : ::connect(fd_, reinterpret_cast<sockaddr*>(&v4), sizeof v4)) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    void send(const QByteArray& bytes) const { ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL); }
    // What the listener sends until it closes, or until limitMs; the event loop runs meanwhile.
    QByteArray answer(int limitMs = 5000) const {
        QByteArray got;
        spinUntil(
            [&] {
                char part[4096];
                const ssize_t n = ::recv(fd_, part, sizeof part, MSG_DONTWAIT);
                if (n > 0)
                    got.append(part, n);
                return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            },
            limitMs);
        return got;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class WebSignInTest : public CleanStateTest {
protected:
    void SetUp() override {
        port = freePort();
        ASSERT_TRUE(WebSignIn::instance().expect(QUrl(QStringLiteral("http://127.0.0.1:%1/auth").arg(port)),
                                                 QStringLiteral("s t")));
    }
    quint16 port = 0;
};

TEST_F(WebSignInTest, OnlyTheRedirectWithAResponseIsTakenAndThenNobodyListens) {
    QSignalSpy redirected(&WebSignIn::instance(), &WebSignIn::redirected);
    EXPECT_TRUE(ask(port, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(ask(port, "GET /auth?foo=1 HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 400"));
    EXPECT_TRUE(ask(port, "POST /auth?code=1 HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(ask(port, "GET /auth?code=1 HTTP/1.1\r\nX: " + QByteArray(WebSignIn::kMaxRequestBytes, 'a'))
                    .startsWith("HTTP/1.1 431"));
    EXPECT_EQ(redirected.count(), 0);
    EXPECT_FALSE(Signer::instance().oauth.codeReceived);

    const QByteArray done = ask(port, "GET /auth?code=c%2B1&state=s%20t HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TRUE(done.startsWith("HTTP/1.1 200")) << done.toStdString();
    ASSERT_EQ(redirected.count(), 1);
    const auto params = redirected.at(0).at(0).value<QMap<QString, QString>>();
    EXPECT_EQ(params.value("code"), "c+1");
    EXPECT_EQ(params.value("state"), "s t");
    // The login keeps the response; the listener writes no signer.
    EXPECT_FALSE(Signer::instance().oauth.codeReceived);
    EXPECT_FALSE(WebSignIn::instance().isListening());
    EXPECT_EQ(ask(port, "GET /auth?code=again&state=s%20t HTTP/1.1\r\n\r\n"), "no connection");
}

// Any user of the machine can reach the port, and the state travels on the browser's command
// line: only the answer to the pending request ends the wait, and anything else leaves it open.
TEST_F(WebSignInTest, OnlyTheAnswerWithThePendingStateIsDelivered) {
    QSignalSpy redirected(&WebSignIn::instance(), &WebSignIn::redirected);
    const struct {
        const char* name;
        const char* query;
        const char* status;
    } cases[] = {
        {"no state", "code=c1", "HTTP/1.1 400"},
        {"a wrong state", "code=c2&state=s%20u", "HTTP/1.1 400"},
        {"an error with a wrong state", "error=access_denied&state=other", "HTTP/1.1 400"},
        {"an empty state", "error=access_denied&state=", "HTTP/1.1 400"},
        {"the pending state", "code=c5&state=s%20t", "HTTP/1.1 200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(WebSignIn::instance().isListening());
        const QByteArray answer = ask(port, QByteArray("GET /auth?") + c.query + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_TRUE(answer.startsWith(c.status)) << answer.toStdString();
    }
    ASSERT_EQ(redirected.count(), 1);
    EXPECT_EQ((redirected.at(0).at(0).value<QMap<QString, QString>>().value("code")), "c5");
    EXPECT_FALSE(WebSignIn::instance().isListening());
}

// A response handed over by a later start: the same rule, without a listener.
TEST(WebSignIn, AForwardedResponseIsDeliveredOnlyWhileItsRequestIsPending) {
    const CleanState clean;
    QSignalSpy redirected(&WebSignIn::instance(), &WebSignIn::redirected);
    const QMap<QString, QString> response{{"state", "st"}, {"code", "c"}};
    EXPECT_FALSE(WebSignIn::instance().deliver(response));
    ASSERT_TRUE(WebSignIn::instance().expect(QUrl(QStringLiteral("it.norvant.quvo://auth")), QStringLiteral("st")));
    EXPECT_FALSE(WebSignIn::instance().isListening());
    EXPECT_FALSE(WebSignIn::instance().deliver({{"state", "sx"}, {"code", "c"}}));
    EXPECT_FALSE(WebSignIn::instance().deliver({{"code", "c"}}));
    EXPECT_EQ(redirected.count(), 0);
    EXPECT_TRUE(WebSignIn::instance().deliver(response));
    EXPECT_EQ(redirected.count(), 1);
    // Once only: the wait is over.
    EXPECT_FALSE(WebSignIn::instance().isExpecting());
    EXPECT_FALSE(WebSignIn::instance().deliver(response));
    EXPECT_EQ(redirected.count(), 1);
}

// The owner of the browser's end of a connection, from the kernel's rows for it: only a socket a
// program holds, established, has one.
TEST(WebSignIn, TheOwnerOfAPeerSocketIsReadFromTheKernelsRows) {
    const QHostAddress v4(QHostAddress::LocalHost);
    const QHostAddress v6(QHostAddress::LocalHostIPv6);
    const QHostAddress mapped(QStringLiteral("::ffff:127.0.0.1"));
    const QHostAddress any(QHostAddress::AnyIPv4);
    // Bound to, connected to, state, uid, inode.
    const std::vector<TcpPeer::Row> rows = {
        {v4, 0x1F90, any, 0, 10, 1000, 11},
        {v4, 0xD431, v4, 0x1F90, 1, 1001, 12},
        {v4, 0x1F90, v4, 0xD431, 1, 1000, 13},
        {v4, 0xD432, v4, 0x1F90, 6, 0, 0},
        {v4, 0xD433, v4, 0x1F90, 5, 0, 0},
        {v4, 0xD434, v4, 0x1F90, 1, 0, 0},
        {v4, 0xD437, any, 0, 10, 1004, 14},
        {v6, 0xD435, v6, 0x1F90, 1, 1002, 21},
        {mapped, 0xD436, mapped, 0x1F90, 1, 1003, 22},
    };
    const struct {
        const char* name;
        QHostAddress peer;
        quint16 peerPort;
        QHostAddress local;
        quint16 localPort;
        std::optional<uint> owner;
    } cases[] = {
        {"the browser's end", v4, 0xD431, v4, 0x1F90, 1001},
        {"the listener's own end", v4, 0x1F90, v4, 0xD431, 1000},
        {"another listening address", v4, 0xD431, QHostAddress(QStringLiteral("127.0.0.2")), 0x1F90, std::nullopt},
        {"in TIME_WAIT: no owner", v4, 0xD432, v4, 0x1F90, std::nullopt},
        {"closed by its program (FIN_WAIT2, uid 0, no inode): no owner", v4, 0xD433, v4, 0x1F90, std::nullopt},
        {"established with no inode: no owner", v4, 0xD434, v4, 0x1F90, std::nullopt},
        {"a listener on the peer's port", v4, 0xD437, v4, 0x1F90, std::nullopt},
        {"not listed", v4, 0xD438, v4, 0x1F90, std::nullopt},
        {"IPv6 loopback", v6, 0xD435, v6, 0x1F90, 1002},
        {"an IPv6 socket on the IPv4-mapped address", v4, 0xD436, v4, 0x1F90, 1003},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TcpPeer::owner(rows, {c.peer, c.peerPort, c.local, c.localPort}), c.owner) << c.name;
}

// The same user's dual-stack client: an IPv6 socket connected to ::ffff:127.0.0.1 reaches the IPv4
// listener, and the kernel lists it among the IPv6 sockets.
TEST_F(WebSignInTest, TheUsersIPv6SocketOnTheMappedAddressIsAnswered) {
    QSignalSpy redirected(&WebSignIn::instance(), &WebSignIn::redirected);
    RawClient dual("::ffff:127.0.0.1", port);
    ASSERT_TRUE(dual.connected());
    dual.send("GET /auth?code=dual&state=s%20t HTTP/1.1\r\n\r\n");
    const QByteArray answer = dual.answer();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    ASSERT_EQ(redirected.count(), 1);
    EXPECT_EQ((redirected.at(0).at(0).value<QMap<QString, QString>>().value("code")), "dual");
}

// A socket its program closed is listed as root's: a request sent on one and closed at once is
// refused, the program running as root included.
TEST_F(WebSignInTest, ARequestOnASocketItsSenderClosedIsRefused) {
    const LogCapture log;
    QSignalSpy redirected(&WebSignIn::instance(), &WebSignIn::redirected);
    {
        RawClient gone("127.0.0.1", port);
        ASSERT_TRUE(gone.connected());
        gone.send("GET /auth?code=gone&state=s%20t HTTP/1.1\r\n\r\n");
    }
    EXPECT_TRUE(spinUntil(
        [&] { return !log.containing(QStringLiteral("WEB.SIGNIN.PEER.REFUSED"), LogLevel::WARNING).isEmpty(); }, 5000));
    EXPECT_EQ(redirected.count(), 0);
    EXPECT_TRUE(WebSignIn::instance().isListening());
    EXPECT_TRUE(ask(port, "GET /auth?code=mine&state=s%20t HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200"));
}

// Connections that send nothing take the listener's room; one more waits in the kernel's queue
// until one of them goes, and is then answered.
TEST_F(WebSignInTest, ConnectionsBeyondTheBoundWaitUntilOneGoes) {
    QSignalSpy redirected(&WebSignIn::instance(), &WebSignIn::redirected);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < WebSignIn::kMaxOpenConnections; ++i) {
        idle.push_back(std::make_unique<RawClient>("127.0.0.1", port));
        ASSERT_TRUE(idle.back()->connected());
    }
    RawClient late("127.0.0.1", port);
    ASSERT_TRUE(late.connected());
    late.send("GET /auth?code=late&state=s%20t HTTP/1.1\r\n\r\n");
    EXPECT_EQ(late.answer(500), QByteArray());
    EXPECT_EQ(redirected.count(), 0);
    idle.front().reset();
    const QByteArray answer = late.answer();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_EQ(redirected.count(), 1);
}

// A connection of another user is refused before it is read. Another user can only be played as
// root: curl started with setpriv under nobody's uid.
TEST_F(WebSignInTest, AConnectionOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "playing another user needs root";
    QSignalSpy redirected(&WebSignIn::instance(), &WebSignIn::redirected);
    QProcess other;
    other.start(QStringLiteral("setpriv"),
                {"--reuid=65534", "--regid=65534", "--clear-groups", "curl", "-s", "-o", "/dev/null", "-w",
                 "%{http_code}", QStringLiteral("http://127.0.0.1:%1/auth?code=theirs&state=s%20t").arg(port)});
    ASSERT_TRUE(spinUntil([&] { return other.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(other.readAllStandardOutput(), "403");
    EXPECT_EQ(redirected.count(), 0);
    EXPECT_TRUE(WebSignIn::instance().isListening());
    // This user's browser still gets through.
    EXPECT_TRUE(ask(port, "GET /auth?code=mine&state=s%20t HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200"));
    ASSERT_EQ(redirected.count(), 1);
    EXPECT_EQ((redirected.at(0).at(0).value<QMap<QString, QString>>().value("code")), "mine");
}

// Another user holding thousands of connections open: each is refused without the event loop
// stalling, and the browser's redirect is answered at once. As root only, the other user being
// nobody through setpriv.
TEST_F(WebSignInTest, AFloodOfAnotherUsersConnectionsStallsNeitherTheWindowNorTheRedirect) {
    if (geteuid() != 0)
        GTEST_SKIP() << "playing another user needs root";
    constexpr int kFlood = 2000;
    const LogCapture log;
    QSignalSpy redirected(&WebSignIn::instance(), &WebSignIn::redirected);
    // The longest time between two turns of the event loop, from a timer asking every 10 ms.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(10);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    clock.start();
    beat.start();

    // Opens its connections one after the other and holds them, reading nothing.
    const char* flood = R"(
import socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
held = []
for i in range(count):
    if i * 2 == count:
        print("half", flush=True)
    s = socket.socket()
    s.connect(("127.0.0.1", port))
    held.append(s)
print("ready", flush=True)
sys.stdin.read()
)";
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Room for the sockets, raised while the child is still root.
    other.setChildProcessModifier([] {
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 2 * kFlood) {
            files.rlim_cur = 2 * kFlood;
            files.rlim_max = std::max<rlim_t>(files.rlim_max, files.rlim_cur);
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
    });
    other.start(QStringLiteral("setpriv"),
                {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                 QString::fromLatin1(flood), QString::number(port), QString::number(kFlood)});
    const auto nextLine = [&] {
        spinUntil([&] { return other.canReadLine() || other.state() == QProcess::NotRunning; }, 120000);
        return other.readLine().trimmed();
    };
    // The status line of the answer and the time it took.
    const auto timedAsk = [&](const QByteArray& request) {
        QElapsedTimer took;
        took.start();
        const QByteArray answer = ask(port, request);
        return std::make_pair(answer.left(answer.indexOf("\r\n")).toStdString(), took.elapsed());
    };
    // A request while the second half comes: answered (refused for its state), the wait going on.
    ASSERT_EQ(nextLine(), "half");
    const auto during = timedAsk("GET /auth?code=early&state=other HTTP/1.1\r\n\r\n");
    EXPECT_EQ(during.first, "HTTP/1.1 400 Bad Request");
    EXPECT_LT(during.second, 1000);
    ASSERT_EQ(nextLine(), "ready");
    // The browser's redirect, while the other user holds all of them.
    const auto redirect = timedAsk("GET /auth?code=mine&state=s%20t HTTP/1.1\r\n\r\n");
    EXPECT_EQ(redirect.first, "HTTP/1.1 200 OK");
    EXPECT_LT(redirect.second, 1000);
    const auto refused = [&] {
        return std::count_if(log.records.begin(), log.records.end(), [](const LogRecord& r) {
            return r.level == LogLevel::WARNING && r.message.startsWith(QStringLiteral("WEB.SIGNIN.PEER.REFUSED"));
        });
    };
    EXPECT_TRUE(spinUntil([&] { return refused() == kFlood; }, 30000)) << refused();
    beat.stop();
    EXPECT_LE(longest, 200);
    ASSERT_EQ(redirected.count(), 1);
    EXPECT_EQ((redirected.at(0).at(0).value<QMap<QString, QString>>().value("code")), "mine");
    other.closeWriteChannel();
    EXPECT_TRUE(spinUntil([&] { return other.state() == QProcess::NotRunning; }, 20000));
    std::cout << "[ flood    ] answered in " << during.second << " ms during the flood, " << redirect.second
              << " ms after it; longest event-loop gap " << longest << " ms\n";
}

TEST(WebSignIn, ListensOnlyForHttpLoopbackAddressesWithAPort) {
    const CleanState clean;
    struct Case {
        const char* address;
        bool loopback;
    };
    const Case cases[] = {
        {"http://localhost:8765/auth", true},  {"http://127.0.0.1:1/", true},
        {"http://[::1]:9000/cb", true},        {"https://localhost:8765/auth", false},
        {"http://localhost/auth", false},      {"http://example.com:8765/auth", false},
        {"http://127.0.0.2:8765/auth", false}, {"custom://localhost:8765/auth", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebSignIn::isLoopbackRedirect(QUrl(QString::fromLatin1(c.address))), c.loopback) << c.address;
    // Any other address waits for a response handed over, without a listener.
    EXPECT_TRUE(WebSignIn::instance().expect(QUrl(QStringLiteral("http://example.com:8765/auth")), "s"));
    EXPECT_FALSE(WebSignIn::instance().isListening());
    EXPECT_TRUE(WebSignIn::instance().isExpecting());
}

// Another user listening on one of localhost's addresses would get the browser's redirect whenever
// the browser tries that one: the wait fails, naming the address, and listens on neither.
TEST(WebSignIn, ALoopbackAddressTakenByAnotherFailsTheWait) {
    const CleanState clean;
    const struct {
        QHostAddress taken;
        const char* named;
        QHostAddress other;
    } cases[] = {
        {QHostAddress(QHostAddress::LocalHost), "127.0.0.1:%1|", QHostAddress(QHostAddress::LocalHostIPv6)},
        {QHostAddress(QHostAddress::LocalHostIPv6), "[::1]:%1|", QHostAddress(QHostAddress::LocalHost)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const LogCapture log;
        QTcpServer squatter;
        ASSERT_TRUE(squatter.listen(c.taken, 0));
        const quint16 port = squatter.serverPort();
        EXPECT_FALSE(WebSignIn::instance().expect(QUrl(QStringLiteral("http://localhost:%1/auth").arg(port)), "s"));
        EXPECT_FALSE(WebSignIn::instance().isListening());
        EXPECT_FALSE(WebSignIn::instance().isExpecting());
        EXPECT_EQ(log.containing(QStringLiteral("WEB.SIGNIN.LISTEN.FAILED: ") + QString::fromLatin1(c.named).arg(port),
                                 LogLevel::WARNING)
                      .size(),
                  1)
            << log.messages().join('\n').toStdString();
        // The other half is free again.
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(c.other, port)) << probe.errorString().toStdString();
    }
}

TEST(UrlLauncher, OnlyWebAddressesWithAHostAreBrowsable) {
    for (const char* ok : {"https://a.example/x?y=1", "http://a.example"})
        EXPECT_TRUE(UrlLauncher::isBrowsable(QUrl(QString::fromLatin1(ok)))) << ok;
    for (const char* bad :
         {"file:///etc/passwd", "javascript:alert(1)", "https:///nohost", "", "mailto:a@b.c", "smb://host/share"})
        EXPECT_FALSE(UrlLauncher::isBrowsable(QUrl(QString::fromLatin1(bad)))) << bad;
}

}  // namespace
