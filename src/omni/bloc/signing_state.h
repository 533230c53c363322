#pragma once

#include "platform/bloc/state_millis.h"

#include <cstdint>
#include <memory>

// One state of the signing workspace. Views rebuild only when the creation time differs from
// the previous state's.
struct SigningState {
    virtual ~SigningState() = default;
    std::int64_t millis = StateMillis::next();
};

using SigningStatePtr = std::shared_ptr<const SigningState>;
