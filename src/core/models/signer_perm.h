#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// Signature and timestamp quotas of the service account. Numbers are decimal texts ("-1" means
// unlimited; unreadable counts as 0); dates are "yyyy-MM-dd", unreadable meaning no limit.
struct SignerPerm {
    QString timestamp;
    QString signNotAfter;
    QString tsaNotAfter;
    QString signNumber;
    QString signMax;
    QString tsaNumber;
    QString tsaMax = QStringLiteral("100");

    static SignerPerm fromJson(const nlohmann::ordered_json& object);

    int usableSignature() const;
    // A negative maximum clears signNotAfter and is never exhausted.
    bool exaustedSignature();
    int usableTimestamp() const;
    bool exaustedTimestamp();
    bool disabledTimestamp() const { return timestamp == QStringLiteral("disabled"); }
    bool availableTimestmap(int n);
};
