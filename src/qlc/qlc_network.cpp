#include "qlc/qlc_network.h"

#include "core/environment_properties.h"
#include "core/logger.h"
#include "qlc/extra_ca_trust.h"
#include "qlc/proxy_configurator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>

#include <memory>

namespace {
std::unique_ptr<QlcNetwork>& slot() {
    static std::unique_ptr<QlcNetwork> instance;
    return instance;
}
const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("QlcNetwork"));
    return l;
}

}  // namespace

QlcNetwork& QlcNetwork::instance() {
    auto& s = slot();
    if (!s)
        s.reset(new QlcNetwork());
    return *s;
}

void QlcNetwork::resetInstance() { slot().reset(); }

// The extra CA comes from "tls.ca.file"; a relative path is taken from the folder of the
// properties file that names it.
QlcNetwork::QlcNetwork() {
    rebuildSsl();
    const EnvironmentProperties& props = EnvironmentProperties::instance();
    QString path = props.text(QStringLiteral("tls.ca.file"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).isRelative() && !props.sourcePath().startsWith(QLatin1Char(':')))
        path = QFileInfo(props.sourcePath()).dir().filePath(path);
    setExtraCaFile(path);
}

QNetworkAccessManager& QlcNetwork::manager() {
    if (!manager_) {
        // The manager and its HTTP thread go before the application does: left to the exit
        // destructors, the thread would still run while the Qt state under it is torn down.
        static const bool routine = (qAddPostRoutine(resetInstance), true);
        Q_UNUSED(routine);
        manager_ = std::make_unique<QNetworkAccessManager>();
        // Redirects are never followed and nothing is cached or kept as cookies: every answer
        // is the service's own.
        manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        manager_->setCache(nullptr);
        manager_->setStrictTransportSecurityEnabled(false);
        ProxyConfigurator::attach(*manager_);
        QObject::connect(
            manager_.get(), &QNetworkAccessManager::sslErrors, manager_.get(),
            [this](QNetworkReply* reply, const QList<QSslError>& errors) {
                const QString host = reply->url().host(QUrl::FullyEncoded);
                if (trustedByExtraCa(extra_, reply->sslConfiguration().peerCertificateChain(), host, errors))
                    reply->ignoreSslErrors(errors);
            });
    }
    return *manager_;
}

bool QlcNetwork::setExtraCaFile(const QString& path) {
    if (path.trimmed().isEmpty()) {
        extra_.clear();
        rebuildSsl();
        clearConnectionCache();
        return true;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        logger().severe(QStringLiteral("TLS.CA.FILE: cannot read ") + path);
        return false;
    }
    const QList<QSslCertificate> certs = QSslCertificate::fromData(f.readAll(), QSsl::Pem);
    if (certs.isEmpty()) {
        logger().severe(QStringLiteral("TLS.CA.FILE: no certificate in ") + path);
        return false;
    }
    extra_ = certs;
    rebuildSsl();
    clearConnectionCache();  // a connection verified under the former CAs is not used again
    logger().fine(QStringLiteral("TLS.CA.FILE: ") + path + QStringLiteral("|CERTS:") + QString::number(certs.size()));
    return true;
}

void QlcNetwork::rebuildSsl() {
    // The CA list stays the default one, so that the system's CAs are looked up on demand; the
    // extra CAs vouch for a peer in the manager's sslErrors instead (see extra_ca_trust.h).
    ssl_ = QSslConfiguration::defaultConfiguration();
    ssl_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ssl_.setProtocol(QSsl::SecureProtocols);
    ssl_.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
}

void QlcNetwork::clearConnectionCache() {
    if (manager_)
        manager_->clearAccessCache();
}

void QlcNetwork::clearConnectionCacheIfAny() {
    if (slot())
        slot()->clearConnectionCache();
}
