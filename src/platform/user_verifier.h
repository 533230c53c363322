#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>
#include <vector>

// The biometric kinds a computer can have enrolled.
enum class BiometricKind { face, fingerprint, iris, strong, weak };

// How the system prompt is asked for: with the system's own error dialogs, kept while the window
// loses and regains the focus, marked as a sensitive transaction, and accepting the system's PIN
// or password as well as biometrics.
struct UserVerificationPrompt {
    QString reason;
    bool useErrorDialogs = true;
    bool stickyAuth = true;
    bool sensitiveTransaction = true;
    bool biometricOnly = false;
};

// The prompt failed with the platform's code ("NotAvailable", "NotEnrolled", "LockedOut", ...).
class UserVerificationError : public std::runtime_error {
public:
    UserVerificationError(QString code, QString message)
        : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()),
          code(std::move(code)),
          message(std::move(message)) {}
    QString code;
    QString message;
};

// The platform has no user verification interface at all.
class UserVerificationUnsupported : public std::runtime_error {
public:
    explicit UserVerificationUnsupported(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The operating system's user verification (biometrics, or the system PIN or password). Tests
// use tests/support/fake_user_verifier.h.
class UserVerifier {
public:
    virtual ~UserVerifier() = default;

    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<std::vector<BiometricKind>> getAvailableBiometrics() = 0;
    // True when the user was verified, false when the user refused or failed; platform failures
    // throw UserVerificationError or UserVerificationUnsupported.
    virtual QCoro::Task<bool> authenticate(UserVerificationPrompt prompt) = 0;

    // This platform's verifier. The Linux desktop offers no interface for it: the device is never
    // supported, so signing never waits for a prompt.
    static UserVerifier& platform();
};
