#include "platform/web_sign_in.h"
#include "platform/url_launcher.h"

#include "core/models/signer.h"

#include "clean_state.h"
#include "run_loop.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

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

// The owner of the browser's end of a connection, as the kernel lists it (a little-endian machine's
// text: each 32-bit word of an address is printed as the number it reads in memory).
TEST(WebSignIn, TheOwnerOfAPeerSocketIsReadFromTheKernelsTable) {
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        GTEST_SKIP() << "the table below is a little-endian machine's";
    const QByteArray tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1 0\n"
        "   1: 0100007F:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001        0 12 1 0\n"
        "   2: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 13 1 0\n"
        "   3: 0100007F:D432 0100007F:1F90 06 00000000:00000000 03:00000F8A 00000000     0        0 0 3 0\n"
        "   4: 0100007F:D433 0100007F:1F90 01 garbled\n";
    const QByteArray tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000001000000:D435 00000000000000000000000001000000:1F90 01 00000000:00000000 "
        "00:00000000 00000000  1002        0 21 1 0\n"
        "   1: 0000000000000000FFFF00000100007F:D436 0000000000000000FFFF00000100007F:1F90 01 00000000:00000000 "
        "00:00000000 00000000  1003        0 22 1 0\n";
    const QHostAddress v4(QHostAddress::LocalHost);
    const QHostAddress v6(QHostAddress::LocalHostIPv6);
    const struct {
        const char* name;
        const QByteArray& table;
        QHostAddress peer;
        quint16 peerPort;
        QHostAddress local;
        quint16 localPort;
        std::optional<uint> owner;
    } cases[] = {
        {"the browser's end", tcp, v4, 0xD431, v4, 0x1F90, 1001},
        {"the listener's own end", tcp, v4, 0x1F90, v4, 0xD431, 1000},
        {"another listening address", tcp, v4, 0xD431, QHostAddress(QStringLiteral("127.0.0.2")), 0x1F90, std::nullopt},
        {"in TIME_WAIT: no owner", tcp, v4, 0xD432, v4, 0x1F90, std::nullopt},
        {"a garbled line", tcp, v4, 0xD433, v4, 0x1F90, std::nullopt},
        {"not listed", tcp, v4, 0xD434, v4, 0x1F90, std::nullopt},
        {"IPv6 loopback", tcp6, v6, 0xD435, v6, 0x1F90, 1002},
        {"IPv4 in an IPv6 socket", tcp6, v4, 0xD436, v4, 0x1F90, 1003},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebSignIn::socketOwner(c.table, c.peer, c.peerPort, c.local, c.localPort), c.owner) << c.name;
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

TEST(UrlLauncher, OnlyWebAddressesWithAHostAreBrowsable) {
    for (const char* ok : {"https://a.example/x?y=1", "http://a.example"})
        EXPECT_TRUE(UrlLauncher::isBrowsable(QUrl(QString::fromLatin1(ok)))) << ok;
    for (const char* bad :
         {"file:///etc/passwd", "javascript:alert(1)", "https:///nohost", "", "mailto:a@b.c", "smb://host/share"})
        EXPECT_FALSE(UrlLauncher::isBrowsable(QUrl(QString::fromLatin1(bad)))) << bad;
}

}  // namespace
