#pragma once

#include "omni/bloc/signing_state.h"
#include "platform/bloc/bloc.h"

// The signing workspace's state machine: one per workspace page; the controls below the page
// find it with of() and add their events to it.
class OmniBloc : public Bloc<SigningStatePtr> {
    Q_OBJECT
public:
    explicit OmniBloc(QObject* parent = nullptr);
    ~OmniBloc() override { close(); }

    // The machine of the view tree that holds `object`, or nullptr.
    static OmniBloc* of(const QObject* object);
    // Makes `bloc` the one of() finds from `holder` and everything below it.
    static void provide(QObject* holder, OmniBloc* bloc);
};
