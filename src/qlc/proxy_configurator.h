#pragma once

#include "core/proxy_settings.h"
#include "qlc/system_proxy.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkProxy;

// Basic credentials for a proxy.
struct ProxyCredentials {
    QString user;
    QString password;
    friend bool operator==(const ProxyCredentials&, const ProxyCredentials&) = default;
};

// One way of reaching the network: the proxy of each address and the answer to a proxy that asks
// for credentials. Immutable once made, so the network layer may ask it from any thread.
class ProxyHttpOverrides {
public:
    virtual ~ProxyHttpOverrides() = default;

    // The proxy for a connection to address; none connects directly.
    virtual std::optional<ProxyEndpoint> proxyFor(const QUrl& address) const = 0;
    // "DIRECT" or "PROXY host:port".
    QString directiveFor(const QUrl& address) const;

    // A proxy at host:port asks for credentials. True when they were put in the authenticator
    // (the request is then repeated); false leaves the proxy's refusal to the request.
    virtual bool authenticate(const QString& host, int port, QAuthenticator& authenticator) const;
};

class DirectHttpOverrides final : public ProxyHttpOverrides {
public:
    std::optional<ProxyEndpoint> proxyFor(const QUrl&) const override { return std::nullopt; }
};

// One proxy for everything: the stored host and port (8080 when none), Basic credentials when a
// user name is stored.
class ManualProxyHttpOverrides final : public ProxyHttpOverrides {
public:
    static constexpr int kDefaultPort = 8080;

    explicit ManualProxyHttpOverrides(ProxySettings settings);

    std::optional<ProxyEndpoint> proxyFor(const QUrl& address) const override;
    bool authenticate(const QString& host, int port, QAuthenticator& authenticator) const override;

private:
    ProxySettings settings_;
    ProxyEndpoint endpoint_;
};

// The system proxy when the native host reports one for the address, else the proxy variables of
// the environment; credentials come from the user part of those variables.
class EnvironmentProxyHttpOverrides final : public ProxyHttpOverrides {
public:
    // The variables in the order they are read for credentials; an https address takes its proxy
    // from the first one set, an http address from the last two.
    static const QStringList& variables();
    // A variable's port when it names none.
    static constexpr int kDefaultPort = 80;

    explicit EnvironmentProxyHttpOverrides(std::optional<SystemProxy> system,
                                           QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    std::optional<ProxyEndpoint> proxyFor(const QUrl& address) const override;
    bool authenticate(const QString& host, int port, QAuthenticator& authenticator) const override;

    // The credentials of the first variable, in order, that names a proxy with user-info at this
    // host and port.
    std::optional<ProxyCredentials> _credentialsFor(const QString& host, int port) const;

    const std::optional<SystemProxy>& systemProxy() const { return system_; }

private:
    // Hosts of no_proxy / NO_PROXY: connections to them (and their subdomains) are direct.
    bool bypassed(const QString& host) const;

    std::optional<SystemProxy> system_;
    QProcessEnvironment environment_;
};

// Decides, for the whole process, how requests reach the network. configure() reads the stored
// proxy settings and installs one application-wide Qt proxy factory over the matching overrides;
// kept connections and cached proxy credentials are dropped, so the next request of every
// connection follows the new set-up.
class ProxyConfigurator {
public:
    static ProxyConfigurator& instance();
    // Tests: Qt's own proxy choice again, nothing installed.
    static void resetInstance();

    // Installs the set-up of the stored mode. A later configure() that finishes first wins.
    QCoro::Task<> configure();
    // Stores the settings, waits for the store (password included), then configures. Returns the
    // store's answer.
    QCoro::Task<ProxyStoreResult> saveAndConfigure(ProxySettings settings);

    // The mode installed by the last configure(); none before the first.
    std::optional<ProxyMode> mode() const { return mode_; }
    bool isManual() const { return mode_ == ProxyMode::manual; }
    std::shared_ptr<const ProxyHttpOverrides> overrides() const { return overrides_; }

    // Answers the proxy-authentication requests of a network access manager (the service
    // client's is attached when it is made).
    static void attach(QNetworkAccessManager& manager);
    void authenticate(const QNetworkProxy& proxy, QAuthenticator* authenticator);
    // Answers with credentials for one proxy under one set-up; a few, for connections opened at
    // the same time before the first answer.
    static constexpr int kMaxAnswersPerProxy = 3;

private:
    ProxyConfigurator() = default;
    void install(std::shared_ptr<const ProxyHttpOverrides> overrides, ProxyMode mode);

    std::shared_ptr<const ProxyHttpOverrides> overrides_;
    std::optional<ProxyMode> mode_;
    QHash<QString, int> answered_;
    quint64 generation_ = 0;
};
