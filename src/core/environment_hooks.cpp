#include "core/environment_hooks.h"

QString productEnvironmentRecovery() { return QString(); }
QString productEnvironmentSupport() { return QString(); }
QString productEnvironmentGuide() { return QString(); }
QString clientApiVersion() { return QString(); }
QString clientRevision() { return QStringLiteral(QUILLORA_VERSION "." QUILLORA_REVISION); }

namespace {
QString apiVersionValue;
QString realmKeyValue;
}  // namespace

QString currentApiVersion() { return apiVersionValue; }
void setCurrentApiVersion(const QString& version) { apiVersionValue = version; }
QString currentRealmKey() { return realmKeyValue; }
void setCurrentRealmKey(const QString& realm) { realmKeyValue = realm; }
void setProductDiscoveryUrl(const QString&) {}
void restoreEnabledServices(const QStringList&) {}
QString environmentPropertiesText() { return QString(); }
