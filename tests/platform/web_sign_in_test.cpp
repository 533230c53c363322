#include "platform/web_sign_in.h"
#include "platform/url_launcher.h"

#include "core/models/signer.h"

#include "clean_state.h"
#include "run_loop.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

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
        ASSERT_TRUE(WebSignIn::instance().listen(QUrl(QStringLiteral("http://127.0.0.1:%1/auth").arg(port))));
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
    EXPECT_EQ(ask(port, "GET /auth?code=again HTTP/1.1\r\n\r\n"), "no connection");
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
    EXPECT_FALSE(WebSignIn::instance().listen(QUrl(QStringLiteral("http://example.com:8765/auth"))));
    EXPECT_FALSE(WebSignIn::instance().isListening());
}

TEST(UrlLauncher, OnlyWebAddressesWithAHostAreBrowsable) {
    for (const char* ok : {"https://a.example/x?y=1", "http://a.example"})
        EXPECT_TRUE(UrlLauncher::isBrowsable(QUrl(QString::fromLatin1(ok)))) << ok;
    for (const char* bad :
         {"file:///etc/passwd", "javascript:alert(1)", "https:///nohost", "", "mailto:a@b.c", "smb://host/share"})
        EXPECT_FALSE(UrlLauncher::isBrowsable(QUrl(QString::fromLatin1(bad)))) << bad;
}

}  // namespace
