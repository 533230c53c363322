/*
 * Answers three kinds of event with a login state and ignores the others. A new state is stamped,
 * stored and then signalled. Objects reach the machine through a dynamic property, set by
 * provide() on a holder and searched for by of() up the parent chain.
 */
#include "auth/auth_bloc.h"

#include "auth/auth_events.h"
#include "core/clock.h"

#include <QVariant>

namespace {
constexpr const char* kProperty = "quillora.authBloc";
}

QString authStateTypeText(AuthStateType type) {
    // Indexed by the enum's value, so the order here must follow AuthStateType.
    static const char* const names[] = {"initial", "edit",    "inProgress",      "tokenProgress",
                                        "success", "failure", "biometricEnroll", "recoveryUnavailable"};
    return QStringLiteral("AuthStateType.") + QLatin1String(names[static_cast<int>(type)]);
}

AuthBloc::AuthBloc(QObject* parent) : QObject(parent) { state_.millis = Clock::instance().nowMs(); }

void AuthBloc::add(DashEventPtr event) {
    // Until the full login flow is in place: show the login form, and the login page again after
    // a forced logout.
    if (dynamic_cast<const OnInitializedEvent*>(event.get()) || dynamic_cast<const OnTokenEntraIDEvent*>(event.get()))
        emitState({0, AuthStateType::edit, SettingsModalStatus::hidden});
    else if (dynamic_cast<const OnLogoutSessionEvent*>(event.get()))
        emitState({0, AuthStateType::failure, SettingsModalStatus::hidden});
}

void AuthBloc::emitState(AuthState state) {
    state.millis = Clock::instance().nowMs();
    // Stored before the signal, so a slot that calls state() already gets the new one.
    state_ = state;
    emit stateEmitted(state_);
}

AuthBloc* AuthBloc::of(const QObject* object) {
    // The search starts at the object itself and the nearest holder wins; an unset property reads
    // as null.
    for (const QObject* o = object; o; o = o->parent()) {
        if (auto* bloc = o->property(kProperty).value<AuthBloc*>())
            return bloc;
    }
    return nullptr;
}

void AuthBloc::provide(QObject* holder, AuthBloc* bloc) { holder->setProperty(kProperty, QVariant::fromValue(bloc)); }
