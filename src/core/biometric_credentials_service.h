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
// clear() only removes what an earlier version may have left in the secure store.
class BiometricCredentialsService {
public:
    static BiometricCredentialsService& instance();

    QCoro::Task<BiometricSupport> support() { co_return BiometricSupport::notSupported; }
    QCoro::Task<bool> hasStored() { co_return false; }
    QCoro::Task<bool> isDeclined() { co_return false; }
    QCoro::Task<> setDeclined(bool) { co_return; }
    QCoro::Task<bool> store(BiometricCredentials) { co_return false; }
    QCoro::Task<std::optional<BiometricCredentials>> authenticateAndLoad() { co_return std::nullopt; }
    QCoro::Task<> clear();

private:
    BiometricCredentialsService() = default;
};
