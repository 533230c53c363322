#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <optional>

// One HTTP proxy to connect through.
struct ProxyEndpoint {
    QString host;
    int port = 0;

    // "PROXY host:port".
    QString directive() const;
    friend bool operator==(const ProxyEndpoint&, const ProxyEndpoint&) = default;
};

// The system proxy as the native host reports it: a disabled proxy has neither host nor port.
struct SystemProxy {
    std::optional<QString> httpProxy;
    std::optional<int> httpPort;
    std::optional<QString> httpsProxy;
    std::optional<int> httpsPort;

    // Asks the native host ("getSystemProxy"). None when the host has no answer, the answer is not
    // a map, or a value has the wrong type.
    static QCoro::Task<std::optional<SystemProxy>> detect();
    // The reading of the host's answer, on its own.
    static std::optional<SystemProxy> fromHostAnswer(const nlohmann::ordered_json& answer);

    // The HTTPS proxy for an https address, the HTTP proxy for an http address, when that one has a
    // host and a port; an https address never falls back to the HTTP proxy.
    std::optional<ProxyEndpoint> directiveFor(const QUrl& address) const;
};
