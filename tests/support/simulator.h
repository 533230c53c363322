#pragma once

#include "run_loop.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

// Starts tools/qlc-simulator for one test on a free loopback port with a state folder of its own,
// and stops it when it goes out of scope. The control calls talk to the simulator with a plain
// QNetworkAccessManager that trusts the simulator's CA, independent of the client under test.
class TestSimulator {
public:
    // extraArgs go to the command line as they are (for example {"--tls-name", "wrong.example"}).
    explicit TestSimulator(const QStringList& extraArgs = {}, const QString& dataFile = {}) {
        if (!state_.isValid())
            throw std::runtime_error("no temporary folder for the simulator");
        QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state"), state_.path()};
        if (!dataFile.isEmpty())
            args << QStringLiteral("--data") << dataFile;
        args << extraArgs;
        // The simulator's request lines go to the test's own error output.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QUILLORA_SIMULATOR_PATH), args);
        QByteArray first;
        const bool up = spinUntil(
            [&] {
                if (process_.state() == QProcess::NotRunning)
                    return true;
                if (process_.canReadLine()) {
                    first = process_.readLine().trimmed();
                    return true;
                }
                return false;
            },
            60000);
        if (!up || !first.startsWith("discovery: "))
            throw std::runtime_error("the simulator did not start: " + first.toStdString());
        discovery_ = QString::fromUtf8(first.mid(11));
        const QUrl url(discovery_);
        base_ = url.scheme() + QStringLiteral("://") + url.host() + ':' + QString::number(url.port());
        QFile ca(caFile());
        if (!ca.open(QIODevice::ReadOnly))
            throw std::runtime_error("the simulator wrote no CA");
        tls_ = QSslConfiguration::defaultConfiguration();
        tls_.setCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
    }
    ~TestSimulator() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    TestSimulator(const TestSimulator&) = delete;
    TestSimulator& operator=(const TestSimulator&) = delete;

    // Base address of the discovery call, as printed by the simulator.
    QString discoveryAddress() const { return discovery_; }
    // "https://127.0.0.1:PORT".
    QString baseAddress() const { return base_; }
    QString serviceAddress(const QString& key) const { return base_ + QStringLiteral("/svc/") + key; }
    QString verifyAddress() const { return base_ + QStringLiteral("/verify"); }
    quint16 port() const { return static_cast<quint16>(QUrl(base_).port()); }
    QString stateDir() const { return state_.path(); }
    QString caFile() const { return state_.filePath(QStringLiteral("ca.pem")); }

    // Adds a fault for one path (full request path; a trailing "*" matches by beginning). Keys:
    // "path", "status", "reason", "delayMs", "body" (raw text), "contentType", "errorCode",
    // "errorMessage", "drop" (close without answering), "times" (-1 for ever), "after" (matching
    // requests answered normally first), "headers".
    void injectFault(const nlohmann::ordered_json& fault) { control("/faults", fault); }
    void clearFaults() { control("/faults/clear", nlohmann::ordered_json::object()); }
    // Clears faults, the request log and the signing side's OTPs, sessions and timestamp tokens.
    void reset() { control("/reset", nlohmann::ordered_json::object()); }
    void clearRequests() { control("/requests/clear", nlohmann::ordered_json::object()); }

    // The requests received so far (optionally only those for one path), oldest first; each has
    // "seq", "method", "path", "target", "headers" (object), "body" (text), and what the simulator
    // answered: "status" (0 when it closed without answering) and "answer" (the body, text).
    nlohmann::ordered_json requests(const QString& path = {}) {
        QUrl url(base_ + QStringLiteral("/_control/requests"));
        if (!path.isEmpty()) {
            QUrlQuery q;
            q.addQueryItem(QStringLiteral("path"), path);
            url.setQuery(q);
        }
        return call("GET", url, {})["requests"];
    }

    // A request to the service itself (path after the base address), as another client sends it.
    nlohmann::ordered_json post(const QString& path, const nlohmann::ordered_json& body) {
        return call("POST", QUrl(base_ + path), QByteArray::fromStdString(body.dump()));
    }

    // Answers control calls, with a body, for the protocol's later additions.
    nlohmann::ordered_json control(const QString& what, const nlohmann::ordered_json& body) {
        return call("POST", QUrl(base_ + QStringLiteral("/_control") + what), QByteArray::fromStdString(body.dump()));
    }

private:
    nlohmann::ordered_json call(const QByteArray& verb, const QUrl& url, const QByteArray& body) {
        QNetworkRequest request(url);
        request.setSslConfiguration(tls_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        std::unique_ptr<QNetworkReply> reply(manager_.sendCustomRequest(request, verb, body));
        if (!spinUntil([&] { return reply->isFinished(); }, 30000))
            throw std::runtime_error("the simulator's control endpoint did not answer");
        const QByteArray answer = reply->readAll();
        if (reply->error() != QNetworkReply::NoError)
            throw std::runtime_error("control call failed: " + reply->errorString().toStdString() + " " +
                                     answer.toStdString());
        return nlohmann::ordered_json::parse(answer.toStdString());
    }

    QTemporaryDir state_;
    QProcess process_;
    QString discovery_;
    QString base_;
    QSslConfiguration tls_;
    QNetworkAccessManager manager_;
};
