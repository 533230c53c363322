#pragma once

#include "auth/bloc/auth_bloc.h"
#include "fake_auth_services.h"

#include <QRegularExpression>
#include <QStringList>

#include <memory>
#include <typeinfo>
#include <vector>

// A login machine on fakes that keeps the events sent to it instead of handling them.
class RecordingAuthBloc : public AuthBloc {
public:
    RecordingAuthBloc()
        : AuthBloc(fakeAuthServices(std::make_shared<FakeAuthRepository>(), std::make_shared<FakeAuthStore>())) {}
    void add(DashEventPtr event) override { events.push_back(std::move(event)); }
    std::vector<DashEventPtr> events;
};

// The class name of an event, as "OnLogoutEvent".
inline QString eventName(const DashEventPtr& event) {
    const DashEvent& e = *event;
    return QString::fromLatin1(typeid(e).name()).remove(QRegularExpression(QStringLiteral("^\\d+")));
}
