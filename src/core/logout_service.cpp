/*
 * Records a forced logout in the log and on the shared Signer, then announces it as a Qt signal
 * from a singleton created on first use.
 */
#include "core/logout_service.h"

#include "core/logger.h"
#include "core/models/signer.h"

LogoutService& LogoutService::instance() {
    static LogoutService* service = new LogoutService();  // never freed: listeners outlive nothing
    return *service;
}

void LogoutService::sendNotificationToListeners(const QString& reason) {
    static const Logger logger(QStringLiteral("LogoutService  "));
    Signer& signer = Signer::instance();
    logger.info(QStringLiteral("LOGOUT.FORCED: ") + (reason.isEmpty() ? QStringLiteral("N/D") : reason) +
                QStringLiteral("|LOGGED:") + (signer.loggedIn ? QStringLiteral("true") : QStringLiteral("false")));
    // Cleared after the log line has read the old value and before the signal, so directly
    // connected slots already see the signed-out state.
    signer.loggedIn = false;
    Q_EMIT forcedLogout(reason);
}
