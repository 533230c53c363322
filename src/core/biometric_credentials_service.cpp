/*
 * Hands out the built-in credentials service or an installed replacement, and removes the two
 * stored entries on request.
 */
#include "core/biometric_credentials_service.h"

#include "core/logger.h"
#include "core/secure_store.h"

namespace {

// Not owned: whoever installs a service keeps it alive until another one or nullptr takes its
// place.
BiometricCredentialsService* installed = nullptr;

}  // namespace

BiometricCredentialsService& BiometricCredentialsService::instance() {
    static BiometricCredentialsService service;
    return installed ? *installed : service;
}

void BiometricCredentialsService::setInstance(BiometricCredentialsService* service) { installed = service; }

// A failure of the secure store ends as a logged warning, so the awaiting caller carries on.
QCoro::Task<> BiometricCredentialsService::clear() {
    try {
        co_await SecureStore::instance().remove(QStringLiteral("bio.userid"));
        co_await SecureStore::instance().remove(QStringLiteral("bio.password"));
    } catch (const std::exception& e) {
        Logger(QStringLiteral("BiometricCreds  ")).warning(QStringLiteral("CLEAR.EXC: ") + errorText(e));
    }
}
