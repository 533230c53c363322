#pragma once

#include <cstdint>

// One state of the signing workspace. Views rebuild only when the creation time differs from
// the previous state's.
struct SigningState {
    std::int64_t millis = 0;
};
