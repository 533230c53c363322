#pragma once

#include <QString>

// Credentials of the signed-in user, used by every service call. Never persisted except the
// user ids (StoreService).
struct SignerAuth {
    // A shorter OTP is never sent: no service takes it.
    static constexpr int kMinOtpLength = 6;

    QString userId;
    QString password;
    // OTP or PIN of the current signing run.
    QString signaturePassword;
    QString entraIdId;
    // Non-empty: the service client uses the bearer-token operations.
    QString bearerToken;
    // Always empty on the desktop.
    QString webToken;
};
