#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// The OTP device of the signer profile.
struct SignerToken {
    // "online": the service sends the OTP itself.
    QString type;
    // Destination: a telephone number or an e-mail address.
    QString id;
    // "OTPSMS", "OTPEMAIL", "EXTERNALONESPAN", ...
    QString device;

    static SignerToken fromJson(const nlohmann::ordered_json& object);

    bool isOnline() const { return type == QStringLiteral("online"); }
    // E-mail addresses unchanged; otherwise the first three and last four characters around
    // nine asterisks. Shorter destinations are hidden whole.
    QString maskOTPDestination() const;
};
