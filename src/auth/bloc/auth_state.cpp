/*
 * Gives login states their kind and a fresh stamp. The constructor only stamps, because a virtual
 * call there would not reach the derived class; a new state therefore keeps kind initial until
 * update() runs, as updatedState() does for its callers.
 */
#include "auth/bloc/auth_state.h"

#include "platform/bloc/state_millis.h"

QString authStateTypeText(AuthStateType type) {
    // Indexed by the enum's value, so both lists must change together: inProgress is 2 and gives
    // "AuthStateType.inProgress".
    static const char* const names[] = {"initial", "edit",    "inProgress",      "tokenProgress",
                                        "success", "failure", "biometricEnroll", "recoveryUnavailable"};
    return QStringLiteral("AuthStateType.") + QLatin1String(names[static_cast<int>(type)]);
}

AuthState::AuthState() : millis(StateMillis::next()) {}

void AuthState::update() { millis = StateMillis::next(); }

namespace {
void setKind(AuthState& state, AuthStateType type) {
    state.authType = type;
    state.millis = StateMillis::next();
}
}  // namespace

void AuthStateEdit::update() { setKind(*this, AuthStateType::edit); }
void AuthStateInProgress::update() { setKind(*this, AuthStateType::inProgress); }
void AuthStateTokenProgress::update() { setKind(*this, AuthStateType::tokenProgress); }
void AuthStateSuccess::update() { setKind(*this, AuthStateType::success); }
void AuthStateFailure::update() { setKind(*this, AuthStateType::failure); }
void AuthStateBiometricEnrollmentPrompt::update() { setKind(*this, AuthStateType::biometricEnroll); }
void AuthStateRecoveryUnavailable::update() { setKind(*this, AuthStateType::recoveryUnavailable); }

// Leaves authType alone, so a new settings state keeps kind initial and RealmCheck does not empty
// the realm row.
void AuthStateShowSettings::update() {
    settingsModal = SettingsModalStatus::show;
    millis = StateMillis::next();
}

void AuthStateSettingsHiddenState::update() {
    settingsModal = SettingsModalStatus::hidden;
    millis = StateMillis::next();
}
