#include "platform/web_sign_in.h"

#include "core/locale_service.h"
#include "core/logger.h"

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

bool WebSignIn::listen(const QUrl& redirectUri) {
    stop();
    if (!isLoopbackRedirect(redirectUri))
        return false;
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
    logger().fine(QStringLiteral("WEB.SIGNIN.LISTEN: ") + QString::number(port) + path_);
    return true;
}

void WebSignIn::stop() {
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
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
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
    if (!params.contains(QStringLiteral("code")) && !params.contains(QStringLiteral("error"))) {
        answer(socket, 400, "Bad Request", QString());
        return;
    }
    answer(socket, 200, "OK", LocaleService::instance().translate(QStringLiteral("web.signin.completed")));
    // One redirect per sign-in: a later one (a reload, another page) finds nobody listening.
    stop();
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

void WebSignIn::deliver(const QMap<QString, QString>& params) {
    lastError_ = params.value(QStringLiteral("error"));
    lastErrorDescription_ = params.value(QStringLiteral("error_description"));
    logger().fine(QStringLiteral("WEB.SIGNIN.REDIRECT: ") + (params.contains(QStringLiteral("error"))
                                                                 ? params.value(QStringLiteral("error"))
                                                                 : QStringLiteral("code")));
    Q_EMIT redirected(params);
}
