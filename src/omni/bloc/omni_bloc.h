#pragma once

#include "dash/dash_event.h"
#include "omni/bloc/signing_state.h"

#include <QObject>

// The signing workspace's state machine: one per workspace page; the controls below the page
// find it with of() and add their events to it.
class OmniBloc : public QObject {
    Q_OBJECT
public:
    explicit OmniBloc(QObject* parent = nullptr);

    virtual void add(DashEventPtr event);
    const SigningState& state() const { return state_; }

    // The machine of the view tree that holds `object`, or nullptr.
    static OmniBloc* of(const QObject* object);
    // Makes `bloc` the one of() finds from `holder` and everything below it.
    static void provide(QObject* holder, OmniBloc* bloc);

signals:
    void stateEmitted(const SigningState& state);

protected:
    // Stamps the state with the current time, makes it current and emits it.
    void emitState(SigningState state);

private:
    SigningState state_;
};
