/*
 * Holds the one Globals object, built on first use; a reset assigns fresh values into it, so
 * references already taken stay valid.
 */
#include "core/globals.h"

Globals& Globals::instance() {
    static Globals globals;
    return globals;
}

void Globals::resetInstance() { instance() = Globals(); }
