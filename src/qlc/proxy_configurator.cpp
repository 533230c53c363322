/*
 * Turns the stored proxy settings into an overrides object and hands it to Qt as the
 * application-wide proxy factory. Qt then asks the factory for a proxy per connection, and a proxy
 * that demands credentials comes back through the attached manager's signal to the same overrides.
 * The configurator is a process-wide instance that holds the current overrides, the mode and a
 * count of answers per proxy; installing a new set-up replaces all of them. Settings are read
 * asynchronously, so overlapping configurations are told apart by a generation number.
 */
#include "qlc/proxy_configurator.h"

#include "core/logger.h"
#include "core/store_service.h"
#include "qlc/qlc_network.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include <utility>

namespace {

const Logger& logger() {
    static const Logger l(QStringLiteral("ProxyConfigurator"));
    return l;
}

// Also the key of the per-proxy answer count, so the format must stay the same for one proxy.
QString endpointText(const QString& host, int port) { return host + QLatin1Char(':') + QString::number(port); }

template <typename T>
QString orNull(const std::optional<T>& value) {
    if (!value)
        return QStringLiteral("null");
    if constexpr (std::is_same_v<T, QString>)
        return *value;
    else
        return QString::number(*value);
}

// A proxy variable's value: "[http://][user[:password]@]host[:port][/]".
struct VariableProxy {
    ProxyEndpoint endpoint;
    std::optional<ProxyCredentials> credentials;
};

// Gives nothing for a value that is unset, blank or unusable, which lets callers move on to the
// next variable.
std::optional<VariableProxy> parseVariable(const QString& value) {
    QString text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.scheme() != QLatin1String("http"))
        return std::nullopt;
    VariableProxy proxy;
    proxy.endpoint.host = url.host();
    const int port = url.port(-1);
    // A missing port reads as -1 and falls back to 80, as does port 0.
    proxy.endpoint.port = port >= 1 && port <= 65535 ? port : EnvironmentProxyHttpOverrides::kDefaultPort;
    // Reserved characters are percent-encoded in the variable: "p%40ss" becomes the password
    // "p@ss".
    if (!url.userInfo().isEmpty())
        proxy.credentials = ProxyCredentials{url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded)};
    return proxy;
}

void fill(QAuthenticator& authenticator, const ProxyCredentials& credentials) {
    authenticator.setUser(credentials.user);
    authenticator.setPassword(credentials.password);
}

// What Qt asks whenever it opens a connection: the overrides for connections out, never a proxy
// for listening sockets (the loopback listener of the web sign-in among them).
class InstalledProxyFactory final : public QNetworkProxyFactory {
public:
    explicit InstalledProxyFactory(std::shared_ptr<const ProxyHttpOverrides> overrides)
        : overrides_(std::move(overrides)) {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        switch (query.queryType()) {
            case QNetworkProxyQuery::TcpServer:
            case QNetworkProxyQuery::UdpSocket:
            case QNetworkProxyQuery::SctpServer:
                return {QNetworkProxy(QNetworkProxy::NoProxy)};
            default:
                break;
        }
        // No user or password is put on the proxy returned below; credentials are given only when
        // the proxy asks for them.
        const std::optional<ProxyEndpoint> proxy = overrides_->proxyFor(query.url());
        if (!proxy)
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, proxy->host, static_cast<quint16>(proxy->port))};
    }

private:
    // Shared with the configurator, so the overrides live as long as either still holds them.
    std::shared_ptr<const ProxyHttpOverrides> overrides_;
};

std::unique_ptr<ProxyConfigurator>& slot() {
    static std::unique_ptr<ProxyConfigurator> instance;
    return instance;
}

}  // namespace

QString ProxyHttpOverrides::directiveFor(const QUrl& address) const {
    const std::optional<ProxyEndpoint> proxy = proxyFor(address);
    return proxy ? proxy->directive() : QStringLiteral("DIRECT");
}

// The default for overrides without credentials, such as the direct one.
bool ProxyHttpOverrides::authenticate(const QString&, int, QAuthenticator&) const { return false; }

ManualProxyHttpOverrides::ManualProxyHttpOverrides(ProxySettings settings) : settings_(std::move(settings)) {
    // Reads settings_, because the parameter has already been moved from.
    endpoint_.host = settings_.host.trimmed();
    // A port outside 1-65535 is no port.
    endpoint_.port =
        settings_.port && *settings_.port >= 1 && *settings_.port <= 65535 ? *settings_.port : kDefaultPort;
}

// The address plays no part: in manual mode no_proxy is not read, and every connection query gets
// this endpoint.
std::optional<ProxyEndpoint> ManualProxyHttpOverrides::proxyFor(const QUrl&) const { return endpoint_; }

// There is a single proxy in this mode, so host and port serve only the log line. An empty
// password is still sent when a user name is stored.
bool ManualProxyHttpOverrides::authenticate(const QString& host, int port, QAuthenticator& authenticator) const {
    if (settings_.username.isEmpty())
        return false;
    fill(authenticator, {settings_.username, settings_.password});
    logger().info(QStringLiteral("PROXY.AUTH: credenziali manuali applicate per ") + endpointText(host, port));
    return true;
}

const QStringList& EnvironmentProxyHttpOverrides::variables() {
    // The order matters: proxyFor() cuts this list at index 2 to get the http variables.
    static const QStringList names{QStringLiteral("https_proxy"), QStringLiteral("HTTPS_PROXY"),
                                   QStringLiteral("http_proxy"), QStringLiteral("HTTP_PROXY")};
    return names;
}

EnvironmentProxyHttpOverrides::EnvironmentProxyHttpOverrides(std::optional<SystemProxy> system,
                                                             QProcessEnvironment environment)
    : system_(std::move(system)), environment_(std::move(environment)) {}

std::optional<ProxyEndpoint> EnvironmentProxyHttpOverrides::proxyFor(const QUrl& address) const {
    // The system's proxy comes before the variables, and no_proxy is consulted only when the
    // system names none for this address.
    if (system_)
        if (std::optional<ProxyEndpoint> proxy = system_->directiveFor(address))
            return proxy;
    const QString scheme = address.scheme().toLower();
    QStringList names;
    // An https address tries all four names, so it falls back to http_proxy when neither https
    // variable is usable. Another scheme leaves the list empty and connects directly.
    if (scheme == QLatin1String("https"))
        names = variables();
    else if (scheme == QLatin1String("http"))
        names = variables().mid(2);
    if (names.isEmpty() || bypassed(address.host()))
        return std::nullopt;
    for (const QString& name : names)
        if (const std::optional<VariableProxy> proxy = parseVariable(environment_.value(name)))
            return proxy->endpoint;
    return std::nullopt;
}

bool EnvironmentProxyHttpOverrides::bypassed(const QString& host) const {
    QString list = environment_.value(QStringLiteral("no_proxy"));
    // The upper-case list is read only when the lower-case one is blank; the two are not merged.
    if (list.trimmed().isEmpty())
        list = environment_.value(QStringLiteral("NO_PROXY"));
    for (QString entry : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (entry == QLatin1String("*"))
            return true;
        // Both prefixes are stripped in turn: "*.example.org" becomes ".example.org", then
        // "example.org", so all three spellings also match the bare domain.
        if (entry.startsWith(QLatin1String("*.")))
            entry.remove(0, 1);
        if (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        // A lone "." ends up empty here, and would otherwise equal an empty host.
        if (entry.isEmpty())
            continue;
        const QString h = host.toLower();
        // The added dot keeps the match on whole labels: for "example.org", "api.example.org" is
        // bypassed and "myexample.org" is not.
        if (h == entry || h.endsWith(QLatin1Char('.') + entry))
            return true;
    }
    return false;
}

// Qt reports only which proxy is asking, not which variable chose it, so every variable is
// searched. A system proxy with the same host and port therefore gets these credentials too.
std::optional<ProxyCredentials> EnvironmentProxyHttpOverrides::_credentialsFor(const QString& host, int port) const {
    for (const QString& name : variables()) {
        const std::optional<VariableProxy> proxy = parseVariable(environment_.value(name));
        if (!proxy || !proxy->credentials)
            continue;
        // Compares parsed endpoints, so a variable without a port matches a proxy asking at port
        // 80.
        if (proxy->endpoint.host.compare(host, Qt::CaseInsensitive) != 0 || proxy->endpoint.port != port)
            continue;
        return proxy->credentials;
    }
    return std::nullopt;
}

bool EnvironmentProxyHttpOverrides::authenticate(const QString& host, int port, QAuthenticator& authenticator) const {
    const std::optional<ProxyCredentials> credentials = _credentialsFor(host, port);
    if (!credentials) {
        logger().warning(QStringLiteral("PROXY.AUTH: richieste credenziali per ") + endpointText(host, port) +
                         QStringLiteral(" ma nessuna trovata in http(s)_proxy"));
        return false;
    }
    fill(authenticator, *credentials);
    logger().info(QStringLiteral("PROXY.AUTH: credenziali applicate per ") + endpointText(host, port));
    return true;
}

ProxyConfigurator& ProxyConfigurator::instance() {
    auto& s = slot();
    if (!s)
        s.reset(new ProxyConfigurator());
    return *s;
}

void ProxyConfigurator::resetInstance() {
    // Set overrides mean that a factory was installed; otherwise Qt's proxy choice is left alone.
    // References obtained from instance() end with the reset below.
    if (slot() && slot()->overrides_) {
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QlcNetwork::clearConnectionCacheIfAny();
    }
    slot().reset();
}

QCoro::Task<> ProxyConfigurator::configure() {
    // Each call takes the next number and gives way once a later call has started. If calls 1 and
    // 2 overlap, call 1 finds generation_ at 2 after its wait and installs nothing.
    const quint64 generation = ++generation_;
    const ProxySettings settings = co_await StoreService::instance().readProxySettings();
    if (generation != generation_)
        co_return;  // a later configure() has already installed its own set-up
    switch (settings.mode) {
        case ProxyMode::manual:
            install(std::make_shared<ManualProxyHttpOverrides>(settings), ProxyMode::manual);
            // Logs the port as stored, so a missing one shows "null" although 8080 is used. The
            // user name and password are reduced to whether a user name exists.
            logger().info(QStringLiteral("PROXY.MODE: manual|") + settings.host + QLatin1Char(':') +
                          orNull(settings.port) + QStringLiteral("|AUTH:") +
                          (settings.username.isEmpty() ? QStringLiteral("false") : QStringLiteral("true")));
            break;
        case ProxyMode::automatic: {
            // A second suspension, so the generation has to be checked again before installing.
            std::optional<SystemProxy> system = co_await SystemProxy::detect();
            if (generation != generation_)
                co_return;  // a later configure() has already installed its own set-up
            // Copied for the log line before system is moved away; without a system proxy its
            // fields print as "null".
            const SystemProxy shown = system.value_or(SystemProxy());
            install(std::make_shared<EnvironmentProxyHttpOverrides>(std::move(system)), ProxyMode::automatic);
            logger().info(QStringLiteral("PROXY.MODE: auto|SYSTEM.HTTP:") + orNull(shown.httpProxy) + QLatin1Char(':') +
                          orNull(shown.httpPort) + QStringLiteral("|SYSTEM.HTTPS:") + orNull(shown.httpsProxy) +
                          QLatin1Char(':') + orNull(shown.httpsPort));
            break;
        }
        case ProxyMode::none:
            install(std::make_shared<DirectHttpOverrides>(), ProxyMode::none);
            logger().info(QStringLiteral("PROXY.MODE: none"));
            break;
    }
}

QCoro::Task<ProxyStoreResult> ProxyConfigurator::saveAndConfigure(ProxySettings settings) {
    // The store must finish first, because configure() reads the settings back from it.
    // Configuration runs whatever the store answered.
    const ProxyStoreResult stored = co_await StoreService::instance().storeProxySettings(std::move(settings));
    co_await configure();
    co_return stored;
}

void ProxyConfigurator::install(std::shared_ptr<const ProxyHttpOverrides> overrides, ProxyMode mode) {
    // The old counts go with the old overrides, so a proxy that had used up its answers gets three
    // again. The connection cache is cleared last, once the new factory is in place, so that
    // reopened connections already use it.
    overrides_ = overrides;
    mode_ = mode;
    answered_.clear();
    // Qt takes the factory and deletes the one it replaces.
    QNetworkProxyFactory::setApplicationProxyFactory(new InstalledProxyFactory(std::move(overrides)));
    QlcNetwork::clearConnectionCacheIfAny();
}

void ProxyConfigurator::attach(QNetworkAccessManager& manager) {
    // The manager is also the context object, so the connection ends with it. Attach a manager
    // once: a second connection would use up two answers per request. The instance is looked up at
    // each signal, so the handler still works after resetInstance().
    QObject::connect(&manager, &QNetworkAccessManager::proxyAuthenticationRequired, &manager,
                     [](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
                         ProxyConfigurator::instance().authenticate(proxy, authenticator);
                     });
}

void ProxyConfigurator::authenticate(const QNetworkProxy& proxy, QAuthenticator* authenticator) {
    if (!overrides_ || !authenticator)
        return;
    // Qt asks again, with an empty authenticator, each time the proxy refuses what it was given:
    // credentials a proxy keeps refusing are not offered again until the next configure().
    const QString key = endpointText(proxy.hostName(), proxy.port());
    // A proxy not seen before starts at 0.
    int& answered = answered_[key];
    if (answered >= kMaxAnswersPerProxy) {
        // With a limit of 3, the fourth request logs the warning and raises the count to 4; later
        // ones return silently. The authenticator stays untouched, so the proxy's refusal reaches
        // the request.
        if (answered++ == kMaxAnswersPerProxy)
            logger().warning(QStringLiteral("PROXY.AUTH: credenziali rifiutate da ") + key);
        return;
    }
    // Only answers that carried credentials count, so a proxy for which there are none never
    // reaches the limit.
    if (overrides_->authenticate(proxy.hostName(), proxy.port(), *authenticator))
        ++answered;
}
