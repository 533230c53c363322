#pragma once

#include <QString>

#include <cstdint>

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

enum class SettingsModalStatus { hidden, show };

// One login state. The shell reads only its kind.
struct AuthState {
    std::int64_t millis = 0;
    AuthStateType authType = AuthStateType::initial;
    SettingsModalStatus settingsModal = SettingsModalStatus::hidden;
};
