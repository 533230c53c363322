#pragma once

#include "platform/bloc/state_millis.h"

#include <memory>

// Base of the dashboard's states; views rebuild when millis changes.
class DashState {
public:
    DashState() : millis(StateMillis::next()) {}
    virtual ~DashState() = default;

    qint64 millis;
    void update() { millis = StateMillis::next(); }
};

// The first state and the one after a card was tapped or got a drop.
class DashboardUploadableState final : public DashState {};
// After a dashboard change.
class DashboardUpdateState final : public DashState {};

using DashStatePtr = std::shared_ptr<DashState>;
