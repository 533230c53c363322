#include "omni/bloc/omni_bloc.h"

namespace {
constexpr const char* kProperty = "quillora.omniBloc";
}

// The workspace's handlers come with the workspace; until then events change nothing.
OmniBloc::OmniBloc(QObject* parent)
    : Bloc(std::make_shared<const SigningState>(), Logger::padded(QStringLiteral("OmniBloc")), Dispatch::concurrent,
           parent) {}

OmniBloc* OmniBloc::of(const QObject* object) { return static_cast<OmniBloc*>(findAs(object, kProperty)); }

void OmniBloc::provide(QObject* holder, OmniBloc* bloc) { provideAs(holder, kProperty, bloc); }
