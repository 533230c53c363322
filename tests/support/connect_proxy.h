/*
 * Accepts loopback connections, collects each client's request head in serve, and hands an
 * accepted CONNECT to tunnel, which joins the client to a second socket and copies bytes both
 * ways. The work is done in signal handlers, so it advances only while the thread's event loop
 * runs. A refusal is answered and the connection then closed, so a client retrying with
 * credentials must open a new one. Counters and lists add up across connections until clear.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>
#include <stdexcept>

// A small HTTP proxy on 127.0.0.1 that only tunnels (CONNECT). Every tunnel ends at 127.0.0.1 on
// the asked port, whatever host was asked, so a test can reach a loopback server under a name Qt
// does not exempt from proxies. It counts the CONNECTs and records their Proxy-Authorization;
// with a required value it answers 407 (Basic) to every CONNECT that does not carry it.
class TestConnectProxy {
public:
    explicit TestConnectProxy(std::optional<QByteArray> requiredAuthorization = std::nullopt)
        : required_(std::move(requiredAuthorization)) {
        // Without this, an application-wide proxy set by a test would apply to the listener too.
        server_.setProxy(QNetworkProxy::NoProxy);
        // Port 0 lets the system pick a free port, which port() then reports.
        if (!server_.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("the test proxy cannot listen");
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection())
                serve(client);
        });
    }

    // For user u and password p this encodes u:p and gives "Basic dTpw".
    static QByteArray basic(const QString& user, const QString& password) {
        return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
    }

    quint16 port() const { return server_.serverPort(); }
    // "http://[userInfo@]127.0.0.1:PORT", for the proxy variables.
    QString address(const QString& userInfo = {}) const {
        return QStringLiteral("http://") + (userInfo.isEmpty() ? QString() : userInfo + QLatin1Char('@')) +
               QStringLiteral("127.0.0.1:") + QString::number(port());
    }

    // Includes refused CONNECTs, since targets_ is filled before the authorization and port
    // checks; tunnels() counts only those whose upstream connected.
    int connects() const { return static_cast<int>(targets_.size()); }
    int tunnels() const { return tunnels_; }
    // One entry per CONNECT: its target ("host:port") and its Proxy-Authorization ("" when absent).
    const QStringList& targets() const { return targets_; }
    const QList<QByteArray>& authorizations() const { return authorizations_; }

    void clear() {
        targets_.clear();
        authorizations_.clear();
        tunnels_ = 0;
    }

private:
    void serve(QTcpSocket* client) {
        // A request head can arrive in several pieces, so the bytes are kept between signals until
        // the blank line is seen.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, buffer] {
            *buffer += client->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            // Bytes after the blank line already belong to the tunnel, such as an early TLS hello,
            // and are passed on as its first data.
            const QByteArray rest = buffer->mid(end + 4);
            buffer->clear();
            const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
            if (request.size() != 3 || request[0] != "CONNECT") {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            QByteArray authorization;
            for (const QByteArray& line : lines.mid(1)) {
                // Header names match in any case. Splitting at the newline leaves a carriage
                // return on the line, which trimmed() removes from the value.
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "proxy-authorization")
                    authorization = line.mid(colon + 1).trimmed();
            }
            const QByteArray target = request[1];
            targets_ << QString::fromLatin1(target);
            authorizations_ << authorization;
            if (required_ && authorization != *required_) {
                client->write(
                    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                    "Connection: close\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            bool ok = false;
            // The last colon is used, so [::1]:8443 gives 8443. A host name without a port, or a
            // number above 65535, fails the conversion and gets the 400.
            const quint16 port = target.mid(target.lastIndexOf(':') + 1).toUShort(&ok);
            if (!ok) {
                client->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            // From here on the bytes are opaque: left connected, this handler would collect them
            // as another request head.
            QObject::disconnect(client, &QTcpSocket::readyRead, client, nullptr);
            tunnel(client, port, rest);
        });
    }

    void tunnel(QTcpSocket* client, quint16 port, const QByteArray& early) {
        // Owned by client, so deleting the client socket also deletes its upstream.
        auto* upstream = new QTcpSocket(client);
        upstream->setProxy(QNetworkProxy::NoProxy);
        // Shared by two handlers, so that an error after the 200 does not put a 502 into the
        // tunnelled data.
        auto established = std::make_shared<bool>(false);
        QObject::connect(upstream, &QTcpSocket::connected, client, [this, client, upstream, early, established] {
            *established = true;
            ++tunnels_;
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            // Nothing has read the client since serve disconnected its handler, so bytes that
            // arrived meanwhile are picked up here, after the early ones to keep their order.
            upstream->write(early + client->readAll());
            QObject::connect(client, &QTcpSocket::readyRead, upstream,
                             [client, upstream] { upstream->write(client->readAll()); });
            QObject::connect(upstream, &QTcpSocket::readyRead, client,
                             [client, upstream] { client->write(upstream->readAll()); });
            QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            QObject::connect(client, &QTcpSocket::disconnected, upstream,
                             [upstream] { upstream->disconnectFromHost(); });
        });
        QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [client, established] {
            if (!*established) {
                client->write("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
            }
        });
        upstream->connectToHost(QHostAddress::LocalHost, port);
    }

    std::optional<QByteArray> required_;
    QTcpServer server_;
    QStringList targets_;
    QList<QByteArray> authorizations_;
    int tunnels_ = 0;
};
