#pragma once

#include "auth/auth_state.h"
#include "dash/dash_event.h"

#include <QObject>

// The login state machine: it takes events and emits login states. One instance lives above
// every screen; the screens below find it with of().
class AuthBloc : public QObject {
    Q_OBJECT
public:
    explicit AuthBloc(QObject* parent = nullptr);

    virtual void add(DashEventPtr event);
    const AuthState& state() const { return state_; }

    // The machine of the view tree that holds `object`, or nullptr.
    static AuthBloc* of(const QObject* object);
    // Makes `bloc` the one of() finds from `holder` and everything below it.
    static void provide(QObject* holder, AuthBloc* bloc);

signals:
    void stateEmitted(const AuthState& state);

protected:
    // Stamps the state with the current time, makes it current and emits it.
    void emitState(AuthState state);

private:
    AuthState state_;
};
