#include "core/models/signer_perm.h"

#include "core/clock.h"
#include "core/models/json_fields.h"

#include <QDateTime>

namespace {
int quota(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// Holds when the text is not a date, or today is not after it.
bool notAfterHolds(const QString& text) {
    const QString pattern = QStringLiteral("yyyy-MM-dd");
    if (!QDate::fromString(text, pattern).isValid())
        return true;
    const QString today = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()).date().toString(pattern);
    return !(today > text);
}

int usable(const QString& max, const QString& used) {
    const int limit = quota(max);
    if (limit == -1)
        return -1;
    const int left = limit - quota(used);
    return left < 0 ? 0 : left;
}

bool exhausted(const QString& max, const QString& used, QString& notAfter) {
    const int limit = quota(max);
    if (limit < 0) {
        notAfter.clear();
        return false;
    }
    return !(quota(used) < limit && notAfterHolds(notAfter));
}
}  // namespace

SignerPerm SignerPerm::fromJson(const nlohmann::ordered_json& object) {
    using namespace jsonfields;
    requireObject(object, "permissions");
    SignerPerm perm;
    perm.timestamp = stringOr(object, "timestamp");
    perm.signNotAfter = stringOr(object, "signNotAfter");
    perm.tsaNotAfter = stringOr(object, "tsaNotAfter");
    perm.signNumber = stringOr(object, "signNumber");
    perm.signMax = stringOr(object, "signMax");
    perm.tsaNumber = stringOr(object, "tsaNumber");
    perm.tsaMax = stringOr(object, "tsaMax", QStringLiteral("100"));
    return perm;
}

int SignerPerm::usableSignature() const { return usable(signMax, signNumber); }

bool SignerPerm::exaustedSignature() { return exhausted(signMax, signNumber, signNotAfter); }

int SignerPerm::usableTimestamp() const { return usable(tsaMax, tsaNumber); }

bool SignerPerm::exaustedTimestamp() { return exhausted(tsaMax, tsaNumber, tsaNotAfter); }

bool SignerPerm::availableTimestmap(int n) {
    if (exaustedTimestamp() || disabledTimestamp())
        return false;
    if (quota(tsaMax) == -1)
        return true;
    return quota(tsaMax) - quota(tsaNumber) >= n;
}
