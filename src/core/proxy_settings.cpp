/*
 * Converts proxy modes to their stored names and back, using one table of names for both
 * directions.
 */
#include "core/proxy_settings.h"

QString proxyModeName(ProxyMode mode) {
    switch (mode) {
        case ProxyMode::none:
            return QStringLiteral("none");
        case ProxyMode::manual:
            return QStringLiteral("manual");
        // Leaves the switch for the shared return below, which gives "auto".
        case ProxyMode::automatic:
            break;
    }
    return QStringLiteral("auto");
}

std::optional<ProxyMode> proxyModeFromName(const QString& name) {
    // A new mode must be added to this list too, or its stored name reads back as none.
    for (ProxyMode mode : {ProxyMode::none, ProxyMode::automatic, ProxyMode::manual})
        if (proxyModeName(mode) == name)
            return mode;
    return std::nullopt;
}
