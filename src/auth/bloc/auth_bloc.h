#pragma once

#include "auth/bloc/auth_state.h"
#include "platform/bloc/bloc.h"

// The login state machine: it takes events and emits login states. One instance lives above
// every screen; the screens below find it with of().
class AuthBloc : public Bloc<AuthState> {
    Q_OBJECT
public:
    explicit AuthBloc(QObject* parent = nullptr);
    ~AuthBloc() override { close(); }

    // The machine of the view tree that holds `object`, or nullptr.
    static AuthBloc* of(const QObject* object);
    // Makes `bloc` the one of() finds from `holder` and everything below it.
    static void provide(QObject* holder, AuthBloc* bloc);
};
