#pragma once

#include <memory>

// Base of the events of every state machine. An event is an immutable value; the machine picks
// its handler by the event's class.
struct DashEvent {
    virtual ~DashEvent() = default;
};

using DashEventPtr = std::shared_ptr<const DashEvent>;

// Events without fields are shared constant instances.
template <typename E>
DashEventPtr sharedEvent() {
    static const DashEventPtr instance = std::make_shared<const E>();
    return instance;
}
