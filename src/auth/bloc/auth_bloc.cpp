#include "auth/bloc/auth_bloc.h"

#include "auth/bloc/auth_events.h"
#include "platform/bloc/state_millis.h"

namespace {
constexpr const char* kProperty = "quillora.authBloc";

AuthState stateOf(AuthStateType type) { return {StateMillis::next(), type, SettingsModalStatus::hidden}; }
}  // namespace

QString authStateTypeText(AuthStateType type) {
    static const char* const names[] = {"initial", "edit",    "inProgress",      "tokenProgress",
                                        "success", "failure", "biometricEnroll", "recoveryUnavailable"};
    return QStringLiteral("AuthStateType.") + QLatin1String(names[static_cast<int>(type)]);
}

AuthBloc::AuthBloc(QObject* parent)
    : Bloc(stateOf(AuthStateType::initial), Logger::padded(QStringLiteral("AuthBloc")), Dispatch::concurrent, parent) {
    // Until the full login flow is in place: show the login form, and the login page again after
    // a forced logout.
    const auto showForm = [](auto, Emit emit) -> QCoro::Task<> {
        emit(stateOf(AuthStateType::edit));
        co_return;
    };
    on<OnInitializedEvent>(showForm);
    on<OnTokenEntraIDEvent>(showForm);
    on<OnLogoutSessionEvent>([](auto, Emit emit) -> QCoro::Task<> {
        emit(stateOf(AuthStateType::failure));
        co_return;
    });
}

AuthBloc* AuthBloc::of(const QObject* object) { return static_cast<AuthBloc*>(findAs(object, kProperty)); }

void AuthBloc::provide(QObject* holder, AuthBloc* bloc) { provideAs(holder, kProperty, bloc); }
