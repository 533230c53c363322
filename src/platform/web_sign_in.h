#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

// The end of a web sign-in: the browser comes back to the redirect address with the
// authorization response. For a loopback redirect address (http on localhost, 127.0.0.1 or
// [::1] with a port) a small listener on the loopback interface takes the one redirect; a
// response that arrives on the command line is handed over through deliver() as well.
class WebSignIn : public QObject {
    Q_OBJECT
public:
    ~WebSignIn() override;

    static WebSignIn& instance();
    // Tests: stops listening and forgets everything.
    static void resetInstance();

    static constexpr int kMaxRequestBytes = 16 * 1024;

    // Whether the address names this machine's loopback interface over http, with a port.
    static bool isLoopbackRedirect(const QUrl& redirectUri);

    // Listens for the redirect to redirectUri, replacing an earlier listener. False when the
    // address is not a loopback one or its port cannot be taken.
    bool listen(const QUrl& redirectUri);
    void stop();
    bool isListening() const { return !servers_.empty(); }

    // An authorization response ("state", "code", or "error"), handed to the login through
    // redirected(); the login keeps it in the signer's OAuth2 state to be exchanged.
    void deliver(const QMap<QString, QString>& params);
    // "error" and "error_description" of the last response delivered (empty when it had a code).
    QString lastError() const { return lastError_; }
    QString lastErrorDescription() const { return lastErrorDescription_; }

signals:
    void redirected(const QMap<QString, QString>& params);

private:
    WebSignIn() = default;
    void onConnection(QTcpServer* server);
    void onReadyRead(QTcpSocket* socket);
    static void answer(QTcpSocket* socket, int status, const QByteArray& reason, const QString& text);

    QString path_;
    QString lastError_;
    QString lastErrorDescription_;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
};
