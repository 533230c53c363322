#pragma once

#include <QString>
#include <QStringList>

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
// The product environment's discovery address.
void setProductDiscoveryUrl(const QString& url);
// Hands stored "key|uri" texts to the service client's enabled endpoints.
void restoreEnabledServices(const QStringList& services);
