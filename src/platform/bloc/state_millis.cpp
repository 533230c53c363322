/*
 * Hands out strictly rising stamps from one shared last value, even when the clock stands still or
 * steps back.
 */
#include "platform/bloc/state_millis.h"

#include "core/clock.h"

#include <algorithm>
#include <limits>

namespace {
qint64 g_last = std::numeric_limits<qint64>::min();
}

qint64 StateMillis::next() {
    const qint64 now = Clock::instance().nowMs();
    // After 1000, a clock at 990 gives 1001.
    g_last = g_last == std::numeric_limits<qint64>::min() ? now : std::max(now, g_last + 1);
    return g_last;
}

void StateMillis::resetInstance() { g_last = std::numeric_limits<qint64>::min(); }
