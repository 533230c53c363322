/*
 * Tracks one signing session: its id, the outcome of the last step and the pending OTP. init()
 * opens a run, callback() records a failure, and setOtpUuid() stamps the time from which the age
 * of the OTP is measured.
 */
#include "core/models/signer_session.h"

#include "core/clock.h"

// Thirty seconds round down to 0 minutes, so in a new session it is the empty otpUuid, not the
// time, that makes isSmsStillValid() false.
SignerSession::SignerSession() : lastOtpTime(Clock::instance().nowMs() - 30 * 1000) {}

// The OTP fields and errorMessage are left alone, so an OTP that is still valid carries over into
// the next run.
void SignerSession::init() {
    sessionId.clear();
    ok = true;
    errorCode.clear();
}

void SignerSession::callback(const std::optional<QString>& code, const std::optional<QString>& message) {
    ok = false;
    errorCode = code.value_or(QString());
    if (message && !message->trimmed().isEmpty())
        errorMessage = *message;
}

void SignerSession::setErrorCode() { errorCode = QStringLiteral("C.STORE"); }

// A pending OTP is dropped along with the old id, which resetSessionId() does not do.
void SignerSession::setSessionId(const std::optional<QString>& id) {
    sessionId = id.value_or(QString());
    otpLabel.clear();
    otpUuid.clear();
}

void SignerSession::setOtpUuid(const std::optional<QString>& uuid, const QString& label) {
    if (!uuid) {
        otpUuid.clear();
        otpLabel.clear();
        return;
    }
    otpUuid = *uuid;
    otpLabel = label + QStringLiteral(" - ");
    lastOtpTime = Clock::instance().nowMs();
}

// The division drops the seconds: 9 minutes 59 seconds counts as 9 and is still valid, 10 minutes
// is not.
qint64 SignerSession::lastSmsMinutes() const { return (Clock::instance().nowMs() - lastOtpTime) / (60 * 1000); }

bool SignerSession::isSmsStillValid() const { return !otpUuid.isEmpty() && lastSmsMinutes() < 10; }

QString SignerSession::trace() const { return QStringLiteral(" | | false | false | false"); }
