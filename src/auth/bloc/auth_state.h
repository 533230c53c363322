#pragma once

#include "core/locale_service.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <type_traits>

// The kinds of a login state, in this order.
enum class AuthStateType {
    initial,
    edit,
    inProgress,
    tokenProgress,
    success,
    failure,
    biometricEnroll,
    recoveryUnavailable
};

// "AuthStateType." followed by the value's name, as trace lines write it.
QString authStateTypeText(AuthStateType type);

// Whether the login page's settings dialog is shown.
enum class SettingsModalStatus { hidden, show };

// One login state. States are shared and stay writable after emission: the login pages turn a
// failure they have shown into another kind, so a rebuild from the same object shows it once.
class AuthState {
public:
    AuthState();
    virtual ~AuthState() = default;

    // Construction or the last update(), strictly increasing (StateMillis).
    std::int64_t millis;
    AuthStateType authType = AuthStateType::initial;
    SettingsModalStatus settingsModal = SettingsModalStatus::hidden;
    // Told after a failure's message: where a forced logout kept the signed documents.
    QList<LocalisedText> notices;

    // Sets the values of the concrete kind and stamps the state again.
    virtual void update();
};

using AuthStatePtr = std::shared_ptr<AuthState>;

// Used as constructed: the machine's first state.
class AuthStateInitial final : public AuthState {};

class AuthStateEdit : public AuthState {
public:
    void update() override;
};

class AuthStateInProgress final : public AuthState {
public:
    void update() override;
};

class AuthStateTokenProgress final : public AuthState {
public:
    void update() override;
};

class AuthStateSuccess final : public AuthState {
public:
    void update() override;
};

class AuthStateFailure final : public AuthState {
public:
    void update() override;
};

class AuthStateShowSettings final : public AuthState {
public:
    void update() override;
};

class AuthStateSettingsHiddenState final : public AuthState {
public:
    void update() override;
};

class AuthStateBiometricEnrollmentPrompt final : public AuthState {
public:
    void update() override;
};

class AuthStateRecoveryUnavailable final : public AuthState {
public:
    void update() override;
};

// The edit state that ends a discovery, with that discovery's own outcome: a realm check reads
// its result here, never from whichever state happens to come next.
class AuthStateDiscovered final : public AuthStateEdit {
public:
    // The check that asked for this discovery; 0 when nobody is waiting for it.
    quint64 checkId = 0;
    bool discoveryOk = false;
    QString discoveryErrorCode;
    // Realm and key of the service discovery chose, and its OAuth2 flag.
    QString realm;
    QString serviceKey;
    QString oauth2;
};

namespace auth {
// The login machine's language state (the workspace has a namesake): used as constructed, so its
// kind stays initial and the shell only rebuilds the login menu.
class LanguageState final : public AuthState {};
}  // namespace auth

template <typename S>
requires std::is_base_of_v<AuthState, S> std::shared_ptr<S> updatedState() {
    auto state = std::make_shared<S>();
    state->update();
    return state;
}
