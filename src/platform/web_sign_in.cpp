#include "platform/web_sign_in.h"

#include "core/locale_service.h"
#include "core/logger.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtEndian>

#include <cstring>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("WebSignIn"));
    return l;
}

std::unique_ptr<WebSignIn>& slot() {
    static std::unique_ptr<WebSignIn> instance;
    return instance;
}

// "0100007F:1F90" of /proc/net/tcp: the kernel prints each 32-bit word of the address as the
// number it reads in memory, so the bytes come back in memory order.
std::optional<std::pair<QHostAddress, quint16>> procEndpoint(const QByteArray& text) {
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 2 || (parts[0].size() != 8 && parts[0].size() != 32) || parts[1].size() != 4)
        return std::nullopt;
    quint8 bytes[16];
    for (qsizetype word = 0; word < parts[0].size() / 8; ++word) {
        bool ok = false;
        const quint32 value = parts[0].mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    bool ok = false;
    const quint16 port = static_cast<quint16>(parts[1].toUInt(&ok, 16));
    if (!ok)
        return std::nullopt;
    const QHostAddress address =
        parts[0].size() == 8 ? QHostAddress(qFromBigEndian<quint32>(bytes)) : QHostAddress(bytes);
    return std::make_pair(address, port);
}

bool sameEndpoint(const std::optional<std::pair<QHostAddress, quint16>>& listed, const QHostAddress& address,
                  quint16 port) {
    return listed && listed->second == port && listed->first.isEqual(address, QHostAddress::TolerantConversion);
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
    for (const QHostAddress& address : addresses) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(address, port))
            continue;
        QTcpServer* raw = server.get();
        connect(raw, &QTcpServer::newConnection, this, [this, raw] { onConnection(raw); });
        servers_.push_back(std::move(server));
    }
    if (servers_.empty()) {
        logger().warning(QStringLiteral("WEB.SIGNIN.LISTEN.FAILED: ") + QString::number(port));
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

void WebSignIn::onConnection(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Every user of the machine reaches the loopback interface: only this user's browser counts.
        if (!peerIsThisUser(*socket)) {
            logger().warning(QStringLiteral("WEB.SIGNIN.PEER.REFUSED: ") + QString::number(socket->peerPort()));
            answer(socket, 403, "Forbidden", QString());
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    }
}

bool WebSignIn::peerIsThisUser(const QTcpSocket& socket) {
#ifdef Q_OS_LINUX
    const bool v6 = socket.peerAddress().protocol() == QAbstractSocket::IPv6Protocol;
    QFile table(v6 ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const auto owner = socketOwner(table.readAll(), socket.peerAddress(), socket.peerPort(), socket.localAddress(),
                                   socket.localPort());
    return owner && *owner == geteuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

std::optional<uint> WebSignIn::socketOwner(const QByteArray& procNetTcp, const QHostAddress& peer, quint16 peerPort,
                                           const QHostAddress& local, quint16 localPort) {
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
    for (const QByteArray& line : procNetTcp.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A socket in TIME_WAIT (state 06) has no owner any more.
        if (fields.size() < 8 || fields[3] == "06")
            continue;
        if (!sameEndpoint(procEndpoint(fields[1]), peer, peerPort) ||
            !sameEndpoint(procEndpoint(fields[2]), local, localPort))
            continue;
        bool ok = false;
        const uint uid = fields[7].toUInt(&ok);
        if (ok)
            return uid;
    }
    return std::nullopt;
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
