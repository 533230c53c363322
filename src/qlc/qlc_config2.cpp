#include "qlc/qlc_config2.h"

#include "core/client_environment.h"
#include "core/logger.h"
#include "core/store_service.h"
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

// An endpoint for an address from outside (discovery, the store), or none with a WARNING line.
QlcEndpoint usableEndpoint(const char* skipped, const QString& key, const QString& uri) {
    const QString what = QString::fromLatin1(skipped) + key + QLatin1Char('|') + uri;
    if (!isHttpsAddress(uri)) {
        logger().warning(what + QStringLiteral("|NOT.HTTPS"));
        return nullptr;
    }
    try {
        return makeEndpoint(key, uri);
    } catch (const std::exception& e) {
        logger().warning(what, errorText(e));
        return nullptr;
    }
}

}  // namespace

QlcConfig2& QlcConfig2::instance() {
    auto& s = slot();
    if (!s)
        s.reset(new QlcConfig2());
    return *s;
}

void QlcConfig2::resetInstance() { slot().reset(); }

void QlcConfig2::connectStore() {
    StoreService::instance().onEnabledServices = [](const QStringList& stored) -> std::optional<QString> {
        // The registry makes the discovery endpoint first; its failure must not stop the rest of the start.
        try {
            instance().setEnabledServices(stored);
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return std::nullopt;
    };
}

QlcConfig2::QlcConfig2() {
    discoveryClient = makeEndpoint(QStringLiteral("discovery"), ClientEnvironment::quilEnv().discoveryUrl);
}

void QlcConfig2::setEnvironmentToUse() {
    const QuilloraEnvironment& env = ClientEnvironment::quilEnv();
    QlcEndpoint inUse = makeEndpoint(QStringLiteral("quillora"), env.uri);
    // A service may name no verification service (or one this client cannot use): the sign-in
    // stands, and certificate checks read as checks that could not be made.
    QlcEndpoint verify =
        isHttpsAddress(env.verify) ? makeEndpoint(QStringLiteral("verify"), env.verify) : QlcEndpoint();
    qlcClient = std::move(inUse);
    verifyClient = std::move(verify);
}

std::vector<QLCService> QlcConfig2::setAvailableClients(const QLCDiscoveryResponse& answer) {
    std::vector<QLCService> kept;
    std::vector<QlcEndpoint> made;
    for (const QLCService& service : answer.environment.quilloras) {
        QlcEndpoint e = usableEndpoint("QLC.DISCOVERY.SKIPPED ", service.key, service.uri);
        if (!e)
            continue;
        e->verify = service.verify;
        e->recovery = service.recovery;
        e->support = service.support;
        e->guide = service.guide;
        made.push_back(e);
        kept.push_back(service);
    }
    if (made.empty())
        return kept;
    availableClients = std::move(made);
    for (const QlcEndpoint& e : availableClients)
        logger().fine(QStringLiteral("QLC.DISCOVERY.AVAILABLE ") + e->key + QLatin1Char('|') + e->uri);
    qlcClient = availableClients.front();
    return kept;
}

void QlcConfig2::setEnabledServices(const QStringList& services) {
    if (services.isEmpty())
        return;
    enabledClients.clear();
    for (const QString& text : services) {
        const QStringList parts = text.split(QLatin1Char('|'));
        if (parts.size() != 2)
            continue;
        // A stored address this client cannot use is dropped, not fatal to the start.
        if (QlcEndpoint e = usableEndpoint("QLC.ENABLED.SKIPPED ", parts[0], parts[1]))
            enabledClients.push_back(std::move(e));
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
