#pragma once

#include "core/clock.h"
#include "platform/user_verifier.h"

#include <optional>
#include <stdexcept>
#include <vector>

// A user verification that answers what the test set: device support, the enrolled kinds, and
// the prompt's answer or failure, after answerAfterMs of (virtual) time. Every prompt is kept.
class FakeUserVerifier final : public UserVerifier {
public:
    enum class Failure { none, platformError, unsupported, other };

    QCoro::Task<bool> isDeviceSupported() override { co_return supported; }
    // A copy: QCoro moves what co_return is given, even a member.
    QCoro::Task<std::vector<BiometricKind>> getAvailableBiometrics() override {
        co_return std::vector<BiometricKind>(enrolled);
    }
    QCoro::Task<bool> authenticate(UserVerificationPrompt prompt) override {
        prompts.push_back(prompt);
        // Always awaited: g++ 12 miscompiles a co_await under a condition.
        co_await Scheduler::instance().delay(answerAfterMs);
        switch (failure) {
            case Failure::platformError:
                throw UserVerificationError(errorCode, QStringLiteral("prompt failed"));
            case Failure::unsupported:
                throw UserVerificationUnsupported(QStringLiteral("not implemented"));
            case Failure::other:
                throw std::runtime_error("bad state");
            case Failure::none:
                break;
        }
        co_return answer;
    }

    bool supported = true;
    std::vector<BiometricKind> enrolled{BiometricKind::fingerprint};
    bool answer = true;
    Failure failure = Failure::none;
    QString errorCode;
    qint64 answerAfterMs = 0;
    std::vector<UserVerificationPrompt> prompts;
};
