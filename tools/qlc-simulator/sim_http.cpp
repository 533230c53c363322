/*
 * Serves HTTP/1.x over TLS on Qt's event loop, with one HttpConnection for each accepted socket.
 * Decrypted bytes collect in a buffer, from which complete requests are cut one at a time, passed
 * to the shared handler and answered in order. A delayed answer marks the connection busy, which
 * holds back later requests until it is sent. Malformed requests get an error and the connection
 * is closed.
 */
#include "sim_http.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

namespace {
constexpr qsizetype kMaxHeader = 64 * 1024;
constexpr qsizetype kMaxBody = 256LL * 1024 * 1024;
}  // namespace

QByteArray HttpRequest::header(const QByteArray& name) const {
    // Names match without regard to case and the first match wins. A missing header and an empty
    // one both give an empty result, which parseOne relies on.
    for (const Header& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

HttpResponse HttpResponse::json(const nlohmann::ordered_json& value, int status) {
    HttpResponse r;
    r.status = status;
    r.headers.append(Header("Content-Type", "application/json"));
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
    r.body = QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return r;
}

HttpResponse HttpResponse::text(int status, const QByteArray& body) {
    HttpResponse r;
    r.status = status;
    r.headers.append(Header("Content-Type", "text/plain; charset=utf-8"));
    r.body = body;
    return r;
}

QByteArray HttpResponse::standardReason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Status";
    }
}

HttpsServer::HttpsServer(QSslConfiguration tls, Handler handler, QObject* parent)
    : QTcpServer(parent), tls_(std::move(tls)), handler_(std::move(handler)) {}

void HttpsServer::incomingConnection(qintptr socketDescriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(tls_);
    // The connection is a child of its socket and goes with it. It keeps a pointer to the server's
    // handler, not a copy. Its signals are connected before the handshake starts.
    new HttpConnection(socket, &handler_);
    socket->startServerEncryption();
}

HttpConnection::HttpConnection(QSslSocket* socket, HttpsServer::Handler* handler)
    : QObject(socket), socket_(socket), handler_(handler) {
    connect(socket_, &QSslSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket_, &QSslSocket::disconnected, socket_, &QObject::deleteLater);
    // A client that refuses our certificate just goes away.
    connect(socket_, &QSslSocket::errorOccurred, socket_, [s = socket_](QAbstractSocket::SocketError) {
        // Outside the connected state, a disconnected signal may never come, so the socket is
        // scheduled for deletion here. Calling deleteLater twice does no harm.
        if (s->state() != QAbstractSocket::ConnectedState)
            s->deleteLater();
    });
}

void HttpConnection::onReadyRead() {
    buffer_.append(socket_->readAll());
    // One read may hold several requests, so the loop runs until the buffer has no complete one.
    // While busy, bytes are only collected.
    while (!busy_ && parseOne()) {
    }
}

// Takes one complete request off the buffer and answers it; false when more bytes are needed.
bool HttpConnection::parseOne() {
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer_.size() > kMaxHeader)
            send(HttpResponse::text(400, "header too large"), false);
        return false;
    }
    const QList<QByteArray> lines = buffer_.left(end).split('\n');
    HttpRequest req;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        send(HttpResponse::text(400, "bad request line"), false);
        return false;
    }
    req.method = first[0];
    req.target = first[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            send(HttpResponse::text(400, "bad header"), false);
            return false;
        }
        req.headers.append(Header(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    }
    if (!req.header("Transfer-Encoding").isEmpty()) {
        send(HttpResponse::text(501, "chunked bodies are not supported"), false);
        return false;
    }
    bool ok = true;
    const QByteArray lengthText = req.header("Content-Length");
    // No header means no body; "12x" fails the conversion and is refused.
    const qlonglong length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    if (!ok || length < 0 || length > kMaxBody) {
        send(HttpResponse::text(400, "bad content length"), false);
        return false;
    }
    // Nothing is consumed yet, so the header is parsed again when more bytes arrive. With end at
    // 100 and a length of 20, 124 bytes are needed.
    if (buffer_.size() < end + 4 + length)
        return false;
    req.body = buffer_.mid(end + 4, length);
    buffer_.remove(0, end + 4 + length);
    const QUrl url(QString::fromUtf8(req.target));
    // "/a%20b?x=1" gives the path "/a b"; target keeps the raw text with the query.
    req.path = url.path(QUrl::FullyDecoded);

    const bool keepAlive = req.header("Connection").compare("close", Qt::CaseInsensitive) != 0;
    const HttpResponse response = (*handler_)(req);
    if (response.delayMs > 0) {
        busy_ = true;
        // The handler has already run; only its answer waits. With this as context, the timer does
        // not fire if the connection is gone by then.
        QTimer::singleShot(response.delayMs, this, [this, response, keepAlive] {
            busy_ = false;
            send(response, keepAlive);
            // Requests that arrived during the delay may trigger no further readyRead, so parsing
            // is resumed by hand.
            if (socket_->state() == QAbstractSocket::ConnectedState)
                onReadyRead();
        });
        return false;
    }
    send(response, keepAlive);
    return socket_->state() == QAbstractSocket::ConnectedState;
}

void HttpConnection::send(const HttpResponse& r, bool keepAlive) {
    if (socket_->state() != QAbstractSocket::ConnectedState)
        return;
    // Ends the connection without any answer, as a network failure would.
    if (r.drop) {
        socket_->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' +
                     (r.reason.isEmpty() ? HttpResponse::standardReason(r.status) : r.reason) + "\r\n";
    for (const Header& h : r.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += r.body;
    socket_->write(out);
    // disconnectFromHost first lets the pending bytes go out, unlike abort above.
    if (!keepAlive)
        socket_->disconnectFromHost();
}
