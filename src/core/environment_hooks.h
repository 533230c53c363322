#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The few values of the environment and the engine that the settings document and the store read.
QString productEnvironmentRecovery();
QString productEnvironmentSupport();
QString productEnvironmentGuide();
// "version" and "revision" the client sends.
QString clientApiVersion();
QString clientRevision();

// Globals of the core.
QString currentApiVersion();
void setCurrentApiVersion(const QString& version);
QString currentRealmKey();
void setCurrentRealmKey(const QString& realm);
// The product environment's discovery address. False, and the address in force kept, when url is
// not https.
bool setProductDiscoveryUrl(const QString& url);
