#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

class QLocalServer;
class QLocalSocket;

// The guard could neither become the first instance nor reach the running one.
class SingleInstanceException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One instance per user. The first start listens on a local socket named after the instance id,
// in a folder of the user's own and reachable by the same user only; a later start hands its
// arguments to it, once the kernel says the listener is the same user, as a JSON list of strings
// and exits. Messages are length-prefixed, bounded in size and validated before use.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxMessageBytes = 64 * 1024;
    static constexpr qsizetype kMaxArguments = 256;
    static constexpr int kConnectTimeoutMs = 3000;
    static constexpr int kMessageTimeoutMs = 5000;

    explicit SingleInstanceGuard(QString instanceId, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // True when this is the only instance, whatever `arguments` hold: the guard then listens for
    // later starts. False when another instance runs and has accepted `arguments`. Throws
    // SingleInstanceException when neither can be done (the running instance refused or did not
    // answer, the arguments are beyond the bounds of a hand-over, the socket cannot be made).
    bool isFirstInstance(const QStringList& arguments);
    // Only the hand-over: true when a running instance accepted `arguments`, false when none
    // listens. Throws SingleInstanceException when one listens and refuses, does not answer, or
    // `arguments` are beyond the bounds.
    bool handOver(const QStringList& arguments);

    // The folder of the socket and its lock on Unix: the runtime folder when it is this user's
    // alone, else "run" in the user's data folder.
    static QString socketFolder();
    // The local socket's name: on Unix a path in socketFolder().
    static QString serverName(const QString& instanceId);

    // The wire form: a 4-byte big-endian length, then the UTF-8 JSON list. Throws when too large.
    static QByteArray encodeMessage(const QStringList& arguments);
    // The JSON part of a message: a list of strings within the bounds, or nothing.
    static std::optional<QStringList> parseArguments(const QByteArray& json);

signals:
    // A later start forwarded these arguments (possibly none). Delivered on the event loop.
    void argumentsReceived(const QStringList& arguments);
    // A connection was refused: another user, too large, malformed, or not finished in time.
    void messageRefused(const QString& reason);

private:
    void onNewConnection();
    void handle(QLocalSocket* socket);
    void refuse(QLocalSocket* socket, const QString& reason);
    bool forward(QLocalSocket& socket, const QByteArray& message, QString* error);
    bool listen(QString* error);
    // Creates socketFolder() (mode 0700) when missing; throws when it is not this user's alone.
    static void makeSocketFolder();

    QString instanceId_;
    QString name_;
    QLocalServer* server_ = nullptr;
};
