/*
 * Reads the signature and timestamp quotas from JSON and works out what is left of them. The
 * signature and timestamp methods share two helpers, one that counts the remainder and one that
 * also looks at the expiry date. The texts are converted to numbers at each call, so a changed
 * field takes effect at once.
 */
#include "core/models/signer_perm.h"

#include "core/strict_json.h"
#include "core/utils.h"

#include <limits>

namespace {
qint64 quota(const QString& text) { return Utils::intValue(text); }

// A maximum of -1 is passed on as the unlimited mark. Otherwise the remainder is kept between 0
// and the largest int: 100 with 30 used gives 70, 100 with 130 used gives 0. The subtraction is
// done in 64 bits and capped before the cast, which could otherwise change the value.
int usable(const QString& max, const QString& used) {
    const qint64 limit = quota(max);
    if (limit == -1)
        return -1;
    const qint64 left = limit - quota(used);
    return left < 0 ? 0 : static_cast<int>(qMin<qint64>(left, std::numeric_limits<int>::max()));
}

bool exhausted(const QString& max, const QString& used, QString& notAfter) {
    const qint64 limit = quota(max);
    if (limit < 0) {
        notAfter.clear();
        return false;
    }
    // Both conditions must hold for the quota to be open: 99 used of 100 leaves room, 100 of 100
    // is exhausted whatever the date.
    return !(quota(used) < limit && Utils::isAfterToday(notAfter));
}
}  // namespace

SignerPerm SignerPerm::fromJson(const nlohmann::ordered_json& object) {
    using Read = strictjson::Reader<SettingsJsonError>;
    Read::object(object, "permissions");
    SignerPerm perm;
    perm.timestamp = Read::stringOr(object, "timestamp");
    perm.signNotAfter = Read::stringOr(object, "signNotAfter");
    perm.tsaNotAfter = Read::stringOr(object, "tsaNotAfter");
    perm.signNumber = Read::stringOr(object, "signNumber");
    perm.signMax = Read::stringOr(object, "signMax");
    perm.tsaNumber = Read::stringOr(object, "tsaNumber");
    perm.tsaMax = Read::stringOr(object, "tsaMax", QStringLiteral("100"));
    return perm;
}

int SignerPerm::usableSignature() const { return usable(signMax, signNumber); }

bool SignerPerm::exaustedSignature() { return exhausted(signMax, signNumber, signNotAfter); }

int SignerPerm::usableTimestamp() const { return usable(tsaMax, tsaNumber); }

bool SignerPerm::exaustedTimestamp() { return exhausted(tsaMax, tsaNumber, tsaNotAfter); }

bool SignerPerm::availableTimestmap(int n) {
    // The order matters: the exhaustion test runs first, so a negative tsaMax clears tsaNotAfter
    // even when timestamps are disabled.
    if (exaustedTimestamp() || disabledTimestamp())
        return false;
    if (quota(tsaMax) == -1)
        return true;
    // With a maximum of 100 and 97 used, a request for 3 fits and one for 4 does not.
    return quota(tsaMax) - quota(tsaNumber) >= n;
}
