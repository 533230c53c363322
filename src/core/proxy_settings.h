#pragma once

#include <QString>

#include <optional>

// How requests reach the network: directly, through the system or environment proxy, or through
// the proxy the user typed. Stored by name: "none", "auto", "manual".
enum class ProxyMode { none, automatic, manual };

QString proxyModeName(ProxyMode mode);
// The mode whose name equals the text exactly; none for any other text.
std::optional<ProxyMode> proxyModeFromName(const QString& name);

struct ProxySettings {
    ProxyMode mode = ProxyMode::automatic;
    QString host;
    std::optional<int> port;
    QString username;
    // Kept in the secure store only.
    QString password;
};
