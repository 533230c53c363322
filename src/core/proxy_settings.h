#pragma once

#include <QString>

#include <optional>

// How requests reach the network: directly, through the system or environment proxy, or through
// the proxy the user typed. Stored by name: "none", "auto", "manual".
enum class ProxyMode { none, automatic, manual };

QString proxyModeName(ProxyMode mode);
// The mode whose name equals the text exactly; none for any other text.
std::optional<ProxyMode> proxyModeFromName(const QString& name);

// How a save of the proxy settings ended: stored, not stored in the settings file, or stored
// without its password because the secure store could not take it (never kept in clear).
enum class ProxyStoreResult { saved, storeFailed, secureStoreUnavailable };

struct ProxySettings {
    ProxyMode mode = ProxyMode::automatic;
    QString host;
    std::optional<int> port;
    QString username;
    // Kept in the secure store only.
    QString password;
};
