/*
 * Declares a stateless adapter through which code written against AuthStore reaches the
 * StoreService; the methods that return a QCoro::Task are for the caller to await, while the
 * anonymous flag is read at once.
 */
#pragma once

#include "auth/bloc/auth_services.h"

// The login machine's store on the program's StoreService.
class StoreServiceAuthStore final : public AuthStore {
public:
    QCoro::Task<> storeSignerLogin() override;
    QCoro::Task<> storeSignerLogout() override;
    QCoro::Task<> storeSignerSetting() override;
    QCoro::Task<> storeRealmInfo() override;
    QCoro::Task<> resetLoginInfo() override;
    QCoro::Task<> resetAll() override;
    QCoro::Task<> storeAnonymousAccess(bool flag) override;
    std::optional<bool> getAnonymousAccess() const override;
    QCoro::Task<QString> zipCipherAndDownloadLog() override;
    void markLoginTutorialSeen() override;
};
