#pragma once

#include <QtGlobal>

// Stamps states: the clock's milliseconds, but always at least one more than the last stamp, so
// two states made in the same millisecond still differ for the views' rebuild rule.
class StateMillis {
public:
    static qint64 next();
    // Forgets the last stamp (tests that move between clocks).
    static void resetInstance();
};
