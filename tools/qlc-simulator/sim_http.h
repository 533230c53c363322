#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>

#include <nlohmann/json.hpp>

#include <functional>

class QSslSocket;

using Header = QPair<QByteArray, QByteArray>;

// One HTTP/1.1 request as received.
struct HttpRequest {
    QByteArray method;
    QByteArray target;  // as on the request line, query included
    QString path;       // decoded path without the query
    QList<Header> headers;
    QByteArray body;

    // First header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const;
};

// The answer to one request. A delay holds the answer back; drop closes the connection without
// answering, which a client sees as no answer at all.
struct HttpResponse {
    int status = 200;
    QByteArray reason;  // empty: the standard phrase of the status
    QList<Header> headers;
    QByteArray body;
    int delayMs = 0;
    bool drop = false;

    static HttpResponse json(const nlohmann::ordered_json& value, int status = 200);
    static HttpResponse text(int status, const QByteArray& body);
    static QByteArray standardReason(int status);
};

// HTTPS on a plain QTcpServer: each accepted socket is wrapped in a QSslSocket, and a small
// HTTP/1.1 reader hands complete requests to the handler. Keep-alive is honoured.
class HttpsServer : public QTcpServer {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    HttpsServer(QSslConfiguration tls, Handler handler, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QSslConfiguration tls_;
    Handler handler_;
};

// One client connection; lives as long as its socket.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QSslSocket* socket, HttpsServer::Handler* handler);

private:
    void onReadyRead();
    bool parseOne();
    void send(const HttpResponse& response, bool keepAlive);

    QSslSocket* socket_;
    HttpsServer::Handler* handler_;
    QByteArray buffer_;
    bool busy_ = false;  // an answer is pending (delayed); later requests wait for it
};
