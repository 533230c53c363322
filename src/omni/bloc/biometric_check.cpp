/*
 * Decides whether a signing run may start by asking the platform verifier in three steps: is the
 * device supported, which biometrics exist, does the user pass the prompt. A missing capability
 * answers true at once, a failed prompt answers false. An exception from any step is stored and
 * sorted out by afterError once the awaits are over.
 */
#include "omni/bloc/biometric_check.h"

#include "core/locale_service.h"

#include <optional>

namespace {

// What a failed prompt means for the run; none passes the error on.
std::optional<bool> afterError(const std::exception_ptr& error, const std::function<bool()>& mounted,
                               const std::function<void(const QString&)>& showError, const Logger& logger) {
    // Rethrowing the stored exception lets the typed handlers below sort it.
    try {
        std::rethrow_exception(error);
    } catch (const UserVerificationError& e) {
        logger.warning(QStringLiteral("BIOMETRIC.AUTH.FAILED: ") + e.code + QLatin1Char(' ') + e.message);
        // These three codes mean that verification cannot be done here, so the run goes on without
        // it; any other code stops it.
        if (e.code == QStringLiteral("NotAvailable") || e.code == QStringLiteral("NotEnrolled") ||
            e.code == QStringLiteral("PasscodeNotSet"))
            return true;
        // Only the message depends on the dialog still being there; the answer is false either
        // way.
        if (mounted()) {
            // The string tables hold this text; the English literal stands in when they don't.
            QString message =
                LocaleService::instance().translateParams(QStringLiteral("btm.web.biometric.error.desktop"), {e.code});
            if (message.isEmpty())
                message = QStringLiteral("Verification error (") + e.code + QStringLiteral("). Retry.");
            showError(message);
        }
        return false;
    } catch (const UserVerificationUnsupported& e) {
        logger.warning(QStringLiteral("BIOMETRIC.AUTH.UNSUPPORTED: ") + QString::fromStdString(e.what()));
        return true;
    } catch (...) {
        // No value makes the caller rethrow the original exception instead of taking an unknown
        // error for a yes or a no.
        return std::nullopt;
    }
}

}  // namespace

QCoro::Task<bool> authenticateWithBiometrics(UserVerifier& verifier, const std::function<bool()>& mounted,
                                             const std::function<void(const QString&)>& showError, Logger logger) {
    // Results are kept apart from the awaits and no co_return stands in a handler: g++ 12
    // miscompiles both.
    std::exception_ptr error;
    bool verified = false;
    try {
        const bool supported = co_await verifier.isDeviceSupported();
        if (!supported)
            co_return true;
        // A supported device with nothing to verify with counts as unable, so the run is let
        // through without a prompt.
        const std::vector<BiometricKind> kinds = co_await verifier.getAvailableBiometrics();
        if (kinds.empty())
            co_return true;
        UserVerificationPrompt prompt;
        prompt.reason = LocaleService::instance().translate(QStringLiteral("btm.web.biometric.confirmpwd.desktop"));
        if (prompt.reason.isEmpty())
            prompt.reason = QStringLiteral("Conferma la firma");
        verified = co_await verifier.authenticate(prompt);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const std::optional<bool> result = afterError(error, mounted, showError, logger);
        if (!result)
            std::rethrow_exception(error);
        co_return *result;
    }
    // Reached without an exception: the prompt itself answered no. The message is skipped when the
    // dialog has gone, but the run is still refused.
    if (!verified && mounted()) {
        QString message = LocaleService::instance().translate(QStringLiteral("btm.web.biometric.failed.desktop"));
        if (message.isEmpty())
            message = QStringLiteral("Verifica non riuscita. Riprova.");
        showError(message);
    }
    co_return verified;
}
