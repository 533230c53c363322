#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

enum class BiometricSupport { available, unavailable, notSupported };

struct BiometricCredentials {
    QString userId;
    QString password;
};

// Biometric sign-in credentials. The desktop does not support them: nothing is ever stored, and
// clear() only removes what an earlier version may have left in the secure store. A platform
// with biometrics (and the tests) derives from it.
class BiometricCredentialsService {
public:
    static BiometricCredentialsService& instance();
    // Another store in its place (a platform's, a test's); nullptr: the desktop's again.
    static void setInstance(BiometricCredentialsService* service);
    static void resetInstance() { setInstance(nullptr); }
    virtual ~BiometricCredentialsService() = default;

    virtual QCoro::Task<BiometricSupport> support() { co_return BiometricSupport::notSupported; }
    virtual QCoro::Task<bool> hasStored() { co_return false; }
    virtual QCoro::Task<bool> isDeclined() { co_return false; }
    virtual QCoro::Task<> setDeclined(bool) { co_return; }
    virtual QCoro::Task<bool> store(BiometricCredentials) { co_return false; }
    virtual QCoro::Task<std::optional<BiometricCredentials>> authenticateAndLoad() { co_return std::nullopt; }
    virtual QCoro::Task<> clear();

protected:
    BiometricCredentialsService() = default;
};
