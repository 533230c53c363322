#include "omni/bloc/biometric_check.h"

#include "core/locale_service.h"

QCoro::Task<bool> authenticateWithBiometrics(UserVerifier& verifier, std::function<bool()> mounted,
                                             std::function<void(const QString&)> showError, Logger logger) {
    try {
        const bool supported = co_await verifier.isDeviceSupported();
        if (!supported)
            co_return true;
        const std::vector<BiometricKind> kinds = co_await verifier.getAvailableBiometrics();
        if (kinds.empty())
            co_return true;
        UserVerificationPrompt prompt;
        prompt.reason = LocaleService::instance().translate(QStringLiteral("btm.web.biometric.confirmpwd.desktop"));
        if (prompt.reason.isEmpty())
            prompt.reason = QStringLiteral("Conferma la firma");
        const bool verified = co_await verifier.authenticate(prompt);
        if (!verified && mounted()) {
            QString message = LocaleService::instance().translate(QStringLiteral("btm.web.biometric.failed.desktop"));
            if (message.isEmpty())
                message = QStringLiteral("Verifica non riuscita. Riprova.");
            showError(message);
        }
        co_return verified;
    } catch (const UserVerificationError& e) {
        logger.warning(QStringLiteral("BIOMETRIC.AUTH.FAILED: ") + e.code + QLatin1Char(' ') + e.message);
        if (e.code == QStringLiteral("NotAvailable") || e.code == QStringLiteral("NotEnrolled") ||
            e.code == QStringLiteral("PasscodeNotSet"))
            co_return true;
        if (mounted()) {
            // The string tables hold this text; the English literal stands in when they don't.
            QString message =
                LocaleService::instance().translateParams(QStringLiteral("btm.web.biometric.error.desktop"), {e.code});
            if (message.isEmpty())
                message = QStringLiteral("Verification error (") + e.code + QStringLiteral("). Retry.");
            showError(message);
        }
        co_return false;
    } catch (const UserVerificationUnsupported& e) {
        logger.warning(QStringLiteral("BIOMETRIC.AUTH.UNSUPPORTED: ") + QString::fromStdString(e.what()));
        co_return true;
    }
}
