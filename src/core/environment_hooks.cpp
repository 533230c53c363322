/*
 * Forwards single values between callers and the shared product environment and Globals. The
 * getters that return environment or Globals fields read the live object on each call, so a value
 * stored through a setter here shows in the next read.
 */
#include "core/environment_hooks.h"

#include "core/client_environment.h"

QString productEnvironmentRecovery() { return ClientEnvironment::quilEnv().recovery; }
QString productEnvironmentSupport() { return ClientEnvironment::quilEnv().support; }
QString productEnvironmentGuide() { return ClientEnvironment::quilEnv().guide; }
QString clientApiVersion() { return Globals::instance().apiVersion; }
// Both macros are string literals joined around "." when the program is built, so this value
// cannot change at run time.
QString clientRevision() { return QStringLiteral(QUILLORA_VERSION "." QUILLORA_REVISION); }

QString currentApiVersion() { return Globals::instance().apiVersion; }
void setCurrentApiVersion(const QString& version) { Globals::instance().apiVersion = version; }
QString currentRealmKey() { return Globals::instance().realmKey; }
void setCurrentRealmKey(const QString& realm) { Globals::instance().realmKey = realm; }
bool setProductDiscoveryUrl(const QString& url) {
    // Service addresses are https only; anything else keeps the built-in address.
    if (!isHttpsAddress(url))
        return false;
    ClientEnvironment::quilEnv().discoveryUrl = url.trimmed();
    return true;
}
