#pragma once

#include "auth/bloc/auth_state.h"
#include "platform/bloc/dash_event.h"

#include <QString>

#include <functional>

// The realm ("domain") verification of the login form, apart from its widgets: the realm typed,
// the discovery asked for it and what that discovery answered.
class RealmCheck {
public:
    enum class Outcome { none, matched, mismatched, cleared };

    bool domainMode = false;
    bool domainVerified = false;
    bool domainMismatch = false;
    QString realmText;
    // Persists the realm of a verified OAuth2 service.
    std::function<void()> storeRealmInfo;

    bool pending() const { return pendingCheck_ != 0; }

    // The action button while the domain is not verified: a realm of three characters or more
    // becomes the realm key and the discovery event to send; a shorter one gives nothing.
    DashEventPtr verify();

    // A new login state. While a check waits, only the state of its own discovery answers it;
    // otherwise a realm dropped elsewhere (a logout) empties the row, but a state of kind initial
    // (language, settings dialog) leaves what is being typed alone.
    Outcome onState(const AuthState& state);

private:
    void clear();

    quint64 pendingCheck_ = 0;
};
