/*
 * Checks a typed realm against the one a discovery reports. verify() numbers the check and returns
 * the event to send; the number comes back in AuthStateDiscovered, where onState compares the
 * realms. A newer verify() replaces the number, so a late answer to the older check is ignored.
 */
#include "auth/bloc/realm_check.h"

#include "auth/bloc/auth_events.h"
#include "core/client_environment.h"
#include "core/logger.h"

namespace {

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("LoginForm"), 15);
    return l;
}

// Starts at 1, since 0 means that no check waits, and is shared by all RealmCheck objects so that
// their numbers never collide.
quint64 nextCheck() {
    static quint64 last = 0;
    return ++last;
}

}  // namespace

DashEventPtr RealmCheck::verify() {
    const QString realm = realmText.trimmed();
    if (realm.size() <= 2)
        return nullptr;
    Globals::instance().realmKey = realm.toUpper();
    domainMismatch = false;
    pendingCheck_ = nextCheck();
    return std::make_shared<const OnDiscoveryEvent>(pendingCheck_);
}

RealmCheck::Outcome RealmCheck::onState(const AuthState& state) {
    Globals& globals = Globals::instance();
    if (pending()) {
        const auto* discovered = dynamic_cast<const AuthStateDiscovered*>(&state);
        if (!discovered || discovered->checkId != pendingCheck_)
            return Outcome::none;
        pendingCheck_ = 0;
        // Read again now, so a realm edited during the wait is compared as it stands: "north"
        // matches "North", "northern" does not. An empty text never matches.
        const QString typed = realmText.trimmed().toUpper();
        const bool match = !typed.isEmpty() && typed == discovered->realm.toUpper();
        domainVerified = match;
        domainMismatch = !match;
        if (!match)
            globals.realmKey.clear();
        else if (discovered->oauth2 == QLatin1String("true") && storeRealmInfo)
            storeRealmInfo();
        logger().fine(QStringLiteral("AUTH.VERIFY: MATCH:") +
                      (match ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("|REALM:") +
                      globals.realmKey + QStringLiteral("|KEY:") + discovered->serviceKey + QStringLiteral("|OAUTH2:") +
                      discovered->oauth2);
        return match ? Outcome::matched : Outcome::mismatched;
    }
    if (state.authType == AuthStateType::initial)
        return Outcome::none;
    // After a mismatch the key is empty too, but domainMismatch keeps the typed text in place for
    // correction.
    if (globals.realmKey.isEmpty() && !domainMismatch && (domainMode || domainVerified || !realmText.isEmpty())) {
        clear();
        return Outcome::cleared;
    }
    return Outcome::none;
}

void RealmCheck::clear() {
    domainMode = domainVerified = domainMismatch = false;
    realmText.clear();
}
