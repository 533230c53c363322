#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

enum class CompletingState { hidden, show, success, failed };

// The current signature session and the state of the signing dialog. Replaced at every sign-in.
class SignerSession {
public:
    SignerSession();

    QString sessionId;
    bool ok = true;
    QString errorCode;
    // What the confirmation dialog shows: the last failure's message, or where the OTP went.
    QString errorMessage;
    QString otpUuid;
    // The service's three-letter label followed by " - "; empty when no OTP is pending.
    QString otpLabel;
    // When the last OTP was sent, in milliseconds since the epoch (Clock).
    qint64 lastOtpTime = 0;
    CompletingState completing = CompletingState::hidden;

    // Start of a signing run.
    void init();
    // A step failed; none gives the empty code. A blank message keeps the previous one.
    void callback(const std::optional<QString>& code, const std::optional<QString>& message = std::nullopt);
    // Saving the signed documents failed.
    void setErrorCode();
    void setSessionId(const std::optional<QString>& id);
    void resetSessionId() { sessionId.clear(); }
    void setOtpUuid(const std::optional<QString>& uuid, const QString& label = QString());

    // Whole minutes since the last OTP was sent.
    qint64 lastSmsMinutes() const;
    // An OTP sent less than 10 minutes ago is reused.
    bool isSmsStillValid() const;
    QString trace() const;
};
