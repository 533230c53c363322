#include "omni/bloc/omni_bloc.h"

#include "core/clock.h"

#include <QVariant>

namespace {
constexpr const char* kProperty = "quillora.omniBloc";
}

OmniBloc::OmniBloc(QObject* parent) : QObject(parent) { state_.millis = Clock::instance().nowMs(); }

// The workspace's handlers come with the workspace; until then events change nothing.
void OmniBloc::add(DashEventPtr) {}

void OmniBloc::emitState(SigningState state) {
    state.millis = Clock::instance().nowMs();
    state_ = state;
    emit stateEmitted(state_);
}

OmniBloc* OmniBloc::of(const QObject* object) {
    for (const QObject* o = object; o; o = o->parent()) {
        if (auto* bloc = o->property(kProperty).value<OmniBloc*>())
            return bloc;
    }
    return nullptr;
}

void OmniBloc::provide(QObject* holder, OmniBloc* bloc) { holder->setProperty(kProperty, QVariant::fromValue(bloc)); }
