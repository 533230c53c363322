#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

// The end of a web sign-in: the browser comes back to the redirect address with the
// authorization response. Only the response to the pending request counts: its "state" is the one
// sent with the authorize address. For a loopback redirect address (http on localhost, 127.0.0.1
// or [::1] with a port) a small listener on the loopback interface waits for it, answering any
// other request and refusing connections of other users of the machine; a response that arrives
// on the command line is handed over through deliver(). The owner of each connection is asked of
// the kernel off the UI thread, and at most kMaxOpenConnections are held at once: later ones wait
// in the kernel's queue.
class WebSignIn : public QObject {
    Q_OBJECT
public:
    ~WebSignIn() override;

    static WebSignIn& instance();
    // Tests: stops listening and forgets everything.
    static void resetInstance();

    static constexpr int kMaxRequestBytes = 16 * 1024;
    static constexpr int kMaxOpenConnections = 32;
    static constexpr int kListenBacklog = 4096;

    // Whether the address names this machine's loopback interface over http, with a port.
    static bool isLoopbackRedirect(const QUrl& redirectUri);

    // Waits for the response to the authorize request sent with `state`, replacing an earlier
    // wait; a loopback redirectUri gets its listener on every loopback address its host names
    // (both for localhost). False, listening on none, when one of them cannot be taken.
    bool expect(const QUrl& redirectUri, const QString& state);
    // Ends the wait: stops listening and forgets the pending state.
    void stop();
    bool isListening() const { return !servers_.empty(); }
    bool isExpecting() const { return !pendingState_.isEmpty(); }

    // An authorization response ("state", "code", or "error"): when its state is the pending one,
    // the wait ends and the response goes to the login through redirected(), which keeps it in the
    // signer's OAuth2 state to be exchanged. Any other is dropped and logged; false then.
    bool deliver(const QMap<QString, QString>& params);

    // "error" and "error_description" of the last response delivered (empty when it had a code).
    QString lastError() const { return lastError_; }
    QString lastErrorDescription() const { return lastErrorDescription_; }

signals:
    void redirected(const QMap<QString, QString>& params);

private:
    WebSignIn() = default;
    // Takes the connections the servers accepted, as long as fewer than the bound are open.
    void takeConnections();
    QCoro::Task<> admit(QPointer<QTcpSocket> socket);
    void onReadyRead(QTcpSocket* socket);
    static void answer(QTcpSocket* socket, int status, const QByteArray& reason, const QString& text);

    QString path_;
    QString pendingState_;
    QString lastError_;
    QString lastErrorDescription_;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    int openConnections_ = 0;
};
