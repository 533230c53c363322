/*
 * Supplies a verifier that reports no support and no biometrics, and fails with an exception if
 * asked to authenticate anyway.
 */
#include "platform/user_verifier.h"

namespace {

class UnsupportedUserVerifier final : public UserVerifier {
public:
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<std::vector<BiometricKind>> getAvailableBiometrics() override { co_return {}; }
    QCoro::Task<bool> authenticate(UserVerificationPrompt) override {
        throw UserVerificationUnsupported(QStringLiteral("user verification is not implemented on this platform"));
        // Never reached, but it makes this function a coroutine, so the exception surfaces when
        // the task is awaited, not at the call.
        co_return false;
    }
};

}  // namespace

UserVerifier& UserVerifier::platform() {
    static UnsupportedUserVerifier verifier;
    return verifier;
}
