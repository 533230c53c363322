#include "platform/web_sign_in.h"

#include "core/locale_service.h"
#include "core/logger.h"
#include "core/worker.h"
#include "platform/tcp_peer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("WebSignIn"));
    return l;
}

std::unique_ptr<WebSignIn>& slot() {
    static std::unique_ptr<WebSignIn> instance;
    return instance;
}

// "127.0.0.1:8765", "[::1]:8765"
QString endpointText(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

}  // namespace

WebSignIn& WebSignIn::instance() {
    auto& s = slot();
    if (!s)
        s.reset(new WebSignIn());
    return *s;
}

void WebSignIn::resetInstance() { slot().reset(); }

WebSignIn::~WebSignIn() = default;

bool WebSignIn::isLoopbackRedirect(const QUrl& redirectUri) {
    if (!redirectUri.isValid() || redirectUri.scheme() != QLatin1String("http") || redirectUri.port() <= 0)
        return false;
    const QString host = redirectUri.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

bool WebSignIn::expect(const QUrl& redirectUri, const QString& state) {
    stop();
    if (!isLoopbackRedirect(redirectUri)) {
        pendingState_ = state;
        return true;
    }
    const auto port = static_cast<quint16>(redirectUri.port());
    const QString host = redirectUri.host().toLower();
    // "localhost" may reach either loopback address, depending on the browser.
    std::vector<QHostAddress> addresses;
    if (host != QLatin1String("::1"))
        addresses.emplace_back(QHostAddress::LocalHost);
    if (host != QLatin1String("127.0.0.1"))
        addresses.emplace_back(QHostAddress::LocalHostIPv6);
    // Every address must be ours: another user listening on the other one would get the browser's
    // redirect, and its code, whenever the browser tries that address first.
    for (const QHostAddress& address : addresses) {
        auto server = std::make_unique<QTcpServer>();
        // Qt's queue of 50 overflows in a burst of another user's connections, and the browser's
        // own is then tried again only a second later; the kernel caps this at its somaxconn.
        server->setListenBacklogSize(kListenBacklog);
        if (server->listen(address, port)) {
            connect(server.get(), &QTcpServer::newConnection, this, &WebSignIn::takeConnections);
            servers_.push_back(std::move(server));
            continue;
        }
        const QString failure = endpointText(address, port) + QLatin1Char('|') + server->errorString();
        // An address this machine does not have (IPv6 turned off) reaches nobody, the browser included.
        const QAbstractSocket::SocketError error = server->serverError();
        if (error == QAbstractSocket::SocketAddressNotAvailableError ||
            error == QAbstractSocket::UnsupportedSocketOperationError) {
            if (address != addresses.back() || !servers_.empty())
                continue;
        }
        stop();
        logger().warning(QStringLiteral("WEB.SIGNIN.LISTEN.FAILED: ") + failure);
        return false;
    }
    path_ = redirectUri.path().isEmpty() ? QStringLiteral("/") : redirectUri.path();
    pendingState_ = state;
    logger().fine(QStringLiteral("WEB.SIGNIN.LISTEN: ") + QString::number(port) + path_);
    return true;
}

void WebSignIn::stop() {
    pendingState_.clear();
    for (auto& server : servers_)
        server->close();
    // Closed servers may still be inside their signal; let the event loop drop them.
    for (auto& server : servers_)
        server.release()->deleteLater();
    servers_.clear();
}

void WebSignIn::takeConnections() {
    for (const auto& server : servers_) {
        while (openConnections_ < kMaxOpenConnections) {
            QTcpSocket* socket = server->nextPendingConnection();
            if (!socket)
                break;
            // Answered sockets outlive the servers, which go as the wait ends.
            socket->setParent(this);
            ++openConnections_;
            connect(socket, &QObject::destroyed, this, [this] {
                --openConnections_;
                takeConnections();
            });
            admit(socket);
        }
    }
}

QCoro::Task<> WebSignIn::admit(QPointer<QTcpSocket> socket) {
    const TcpPeer::Connection connection{socket->peerAddress(), socket->peerPort(), socket->localAddress(),
                                         socket->localPort()};
    // Every user of the machine reaches the loopback interface: only this user's browser counts.
    // A look-up that fails refuses.
    bool mine = false;
    try {
        mine = co_await Worker::run(&TcpPeer::isThisUser, connection);
    } catch (...) {
    }
    // The listener went meanwhile, and its sockets with it. A socket whose peer has closed is kept
    // until here, so that every connection is decided and each refusal logged.
    if (!socket)
        co_return;
    if (!mine) {
        logger().warning(QStringLiteral("WEB.SIGNIN.PEER.REFUSED: ") + QString::number(connection.peerPort));
        if (socket->state() == QAbstractSocket::ConnectedState) {
            answer(socket, 403, "Forbidden", QString());
            socket->flush();
        }
        // Closed at once, whether or not the peer reads.
        socket->abort();
        socket->deleteLater();
        co_return;
    }
    // A browser waits for its answer.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        co_return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, raw = socket.data()] { onReadyRead(raw); });
    // What came during the look-up.
    if (socket->bytesAvailable() > 0)
        onReadyRead(socket);
}

void WebSignIn::onReadyRead(QTcpSocket* socket) {
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    if (buffer.size() > kMaxRequestBytes) {
        answer(socket, 431, "Request Header Fields Too Large", QString());
        return;
    }
    if (!buffer.contains("\r\n\r\n")) {
        socket->setProperty("buffer", buffer);
        return;
    }
    const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    if (line.size() != 3 || !line[2].startsWith("HTTP/1.")) {
        answer(socket, 400, "Bad Request", QString());
        return;
    }
    const QUrl target = QUrl::fromEncoded(line[1], QUrl::StrictMode);
    if (line[0] != "GET" || !target.isValid() || target.path() != path_) {
        answer(socket, 404, "Not Found", QString());
        return;
    }
    const QUrlQuery query(target);
    QMap<QString, QString> params;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        params.insert(key, value);
    // Only the answer to the pending request ends the wait: any other (no state, another state)
    // is refused and the listener goes on until the right one or the sign-in's time-out.
    if ((!params.contains(QStringLiteral("code")) && !params.contains(QStringLiteral("error"))) ||
        params.value(QStringLiteral("state")) != pendingState_) {
        answer(socket, 400, "Bad Request", QString());
        return;
    }
    answer(socket, 200, "OK", LocaleService::instance().translate(QStringLiteral("web.signin.completed")));
    // One redirect per sign-in: a later one (a reload, another page) finds nobody listening.
    deliver(params);
}

void WebSignIn::answer(QTcpSocket* socket, int status, const QByteArray& reason, const QString& text) {
    socket->setProperty("answered", true);
    const QByteArray body = text.toUtf8();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                      "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\nConnection: "
                      "close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

bool WebSignIn::deliver(const QMap<QString, QString>& params) {
    if (pendingState_.isEmpty() || params.value(QStringLiteral("state")) != pendingState_) {
        logger().warning(QStringLiteral("WEB.SIGNIN.REDIRECT.DROPPED: ") +
                         (pendingState_.isEmpty() ? QStringLiteral("NOT.EXPECTED") : QStringLiteral("STATE.MISMATCH")));
        return false;
    }
    stop();
    lastError_ = params.value(QStringLiteral("error"));
    lastErrorDescription_ = params.value(QStringLiteral("error_description"));
    logger().fine(QStringLiteral("WEB.SIGNIN.REDIRECT: ") + (params.contains(QStringLiteral("error"))
                                                                 ? params.value(QStringLiteral("error"))
                                                                 : QStringLiteral("code")));
    Q_EMIT redirected(params);
    return true;
}
