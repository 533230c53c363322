#pragma once

#include "core/locale_service.h"
#include "core/proxy_settings.h"
#include "qlc/qlc_repository.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class BiometricCredentialsService;
class Scheduler;
class UrlLauncher;
class WebSignIn;

// What the login machine persists, as one interface so tests can see the order of the writes
// and hold them back. The program's own forwards to StoreService (StoreServiceAuthStore).
class AuthStore {
public:
    virtual ~AuthStore() = default;
    virtual QCoro::Task<> storeSignerLogin() = 0;
    virtual QCoro::Task<> storeSignerLogout() = 0;
    virtual QCoro::Task<> storeSignerSetting() = 0;
    virtual QCoro::Task<> storeRealmInfo() = 0;
    virtual QCoro::Task<> resetLoginInfo() = 0;
    virtual QCoro::Task<> resetAll() = 0;
    virtual QCoro::Task<> storeAnonymousAccess(bool flag) = 0;
    virtual std::optional<bool> getAnonymousAccess() const = 0;
    virtual QCoro::Task<QString> zipCipherAndDownloadLog() = 0;
    // The login tour played: stored as seen.
    virtual void markLoginTutorialSeen() = 0;
};

// The services of the login machine, injected as one; the program's own are wired in
// app/auth_wiring.h.
struct AuthServices {
    std::shared_ptr<QlcRepository> repository;
    std::shared_ptr<AuthStore> store;
    // The proxy the settings page edits: what is stored (answered at once), storing it, and the
    // network set up again from what is stored.
    std::function<ProxySettings()> proxySettings;
    std::function<QCoro::Task<ProxyStoreResult>(ProxySettings)> storeProxySettings;
    std::function<QCoro::Task<>()> configureProxy;
    // The loopback listener of the Entra ID redirect.
    std::function<WebSignIn&()> webSignIn;
    std::function<UrlLauncher&()> urlLauncher;
    // Drops every document and field, and the OTP typed for the next run.
    std::function<void()> resetDocuments;
    // Before a logout the user asked for: false keeps the user signed in (signed documents are
    // not saved yet and the user chose to stay, or their save did not happen).
    std::function<QCoro::Task<bool>()> confirmLogout;
    // Before a forced logout drops the documents: keeps the signed ones not saved yet and
    // answers the lines that tell the user where each went.
    std::function<QCoro::Task<QList<LocalisedText>>()> keepSignedForLogout;
    // Stops the file hand-over from the native host.
    std::function<void()> disposeHandOver;
    std::function<Scheduler&()> scheduler;
    // The store of biometric sign-in credentials, asked after each credentials sign-in.
    std::function<BiometricCredentialsService&()> biometric;
};
