/*
 * Passes the calls of the login machine's store on to the single StoreService instance, so tasks,
 * flags and results come straight from it and the adapter keeps no state of its own. The log
 * export also hands the service a callback that opens the platform's save dialog.
 */
#include "auth/bloc/store_service_auth_store.h"

#include "core/store_service.h"
#include "platform/file_dialogs.h"

namespace {

StoreService& store() { return StoreService::instance(); }

}  // namespace

QCoro::Task<> StoreServiceAuthStore::storeSignerLogin() { return store().storeSignerLogin(); }
QCoro::Task<> StoreServiceAuthStore::storeSignerLogout() { return store().storeSignerLogout(); }
QCoro::Task<> StoreServiceAuthStore::storeSignerSetting() { return store().storeSignerSetting(); }
QCoro::Task<> StoreServiceAuthStore::storeRealmInfo() { return store().storeRealmInfo(); }
QCoro::Task<> StoreServiceAuthStore::resetLoginInfo() { return store().resetLoginInfo(); }
QCoro::Task<> StoreServiceAuthStore::resetAll() { return store().resetAll(); }
QCoro::Task<> StoreServiceAuthStore::storeAnonymousAccess(bool flag) { return store().storeAnonymousAccess(flag); }
std::optional<bool> StoreServiceAuthStore::getAnonymousAccess() const { return store().getAnonymousAccess(); }

QCoro::Task<QString> StoreServiceAuthStore::zipCipherAndDownloadLog() {
    // The platform's save dialog, reached through its injected layer.
    return store().zipCipherAndDownloadLog([](QString title, QString proposedName) {
        // The callback owns both strings as by-value parameters, so it can move them on.
        return FileDialogs::instance().saveFile(std::move(title), std::move(proposedName));
    });
}

void StoreServiceAuthStore::markLoginTutorialSeen() {
    // Unlike the store and reset calls, this gives back no task to await.
    store().markTutorialSeen(QString::fromLatin1(StoreService::kTutorialLogin));
}
