#include "qlc/qlc_config2.h"

#include "core/client_environment.h"
#include "core/logger.h"
#include "qlc/qlc_discovery_response.h"

namespace {

std::unique_ptr<QlcConfig2>& slot() {
    static std::unique_ptr<QlcConfig2> instance;
    return instance;
}

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("QlcConfig"));
    return l;
}

QlcEndpoint makeEndpoint(const QString& key, const QString& uri) {
    auto e = std::make_shared<QlcClientConfig2>(key, uri);
    e->init();
    return e;
}

}  // namespace

QlcConfig2& QlcConfig2::instance() {
    auto& s = slot();
    if (!s)
        s.reset(new QlcConfig2());
    return *s;
}

void QlcConfig2::reset() { slot().reset(); }

QlcConfig2::QlcConfig2() {
    discoveryClient = makeEndpoint(QStringLiteral("discovery"), ClientEnvironment::quilEnv().discoveryUrl);
}

void QlcConfig2::setEnvironmentToUse() {
    const QuilloraEnvironment& env = ClientEnvironment::quilEnv();
    QlcEndpoint inUse = makeEndpoint(QStringLiteral("quillora"), env.uri);
    QlcEndpoint verify = makeEndpoint(QStringLiteral("verify"), env.verify);
    qlcClient = std::move(inUse);
    verifyClient = std::move(verify);
}

void QlcConfig2::setAvailableClients(const QLCDiscoveryResponse& answer) {
    const std::vector<QLCService>& services = answer.environment.quilloras;
    if (services.empty())
        return;
    std::vector<QlcEndpoint> made;
    for (const QLCService& service : services) {
        QlcEndpoint e = makeEndpoint(service.key, service.uri);
        e->verify = service.verify;
        e->recovery = service.recovery;
        e->support = service.support;
        e->guide = service.guide;
        made.push_back(e);
    }
    availableClients = std::move(made);
    for (const QlcEndpoint& e : availableClients)
        logger().fine(QStringLiteral("QLC.DISCOVERY.AVAILABLE ") + e->key + QLatin1Char('|') + e->uri);
    qlcClient = availableClients.front();
}

void QlcConfig2::setEnabledServices(const QStringList& services) {
    if (services.isEmpty())
        return;
    enabledClients.clear();
    for (const QString& text : services) {
        const QStringList parts = text.split(QLatin1Char('|'));
        if (parts.size() != 2)
            continue;
        try {
            enabledClients.push_back(makeEndpoint(parts[0], parts[1]));
        } catch (const std::exception& e) {
            // A stored address this client cannot use is dropped, not fatal to the start.
            logger().severe(QStringLiteral("QLC.ENABLED.SKIPPED ") + parts[0] + QLatin1Char('|') + parts[1],
                            errorText(e));
        }
    }
}

QStringList QlcConfig2::getEnabledServices() const {
    QStringList out;
    for (const QlcEndpoint& e : enabledClients)
        if (e->enabled)
            out << e->key + QLatin1Char('|') + e->uri;
    return out;
}

QCoro::Task<> QlcConfig2::clearInUseAuthorization() {
    if (const QlcEndpoint inUse = qlcClient)
        co_await inUse->clearPersistedAuthorization();
}
