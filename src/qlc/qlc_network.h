#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <memory>

class QNetworkAccessManager;

// The one network access of the service client: a single QNetworkAccessManager (so that a proxy
// change can drop every kept connection at once) and the TLS set-up every request uses: the
// system CAs plus the configured extra CA file, peer and host name always verified.
class QlcNetwork {
public:
    static QlcNetwork& instance();
    // Tests and logout: a fresh manager and TLS set-up on next use.
    static void resetInstance();

    QNetworkAccessManager& manager();
    QSslConfiguration sslConfiguration() const { return ssl_; }

    // Trusts the certificates of a PEM file besides the system CAs (the "tls.ca.file" setting).
    // An empty path trusts the system CAs alone. False, and nothing changed, when the file cannot
    // be read or holds no certificate.
    bool setExtraCaFile(const QString& path);
    QList<QSslCertificate> extraCaCertificates() const { return extra_; }

    // Closes kept connections and forgets cached proxy credentials, so the next request opens a
    // new connection under the proxy set-up in force (after a proxy change).
    void clearConnectionCache();
    // The same on the instance when there is one; nothing is created.
    static void clearConnectionCacheIfAny();

private:
    QlcNetwork();
    void rebuildSsl();

    std::unique_ptr<QNetworkAccessManager> manager_;
    QList<QSslCertificate> extra_;
    QSslConfiguration ssl_;
};
