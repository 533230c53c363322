#pragma once

class QSplashScreen;

// The splash screen shown from the first moment of the start until the shell's first page has
// been drawn.
class NativeSplash {
public:
    // Shows it (once) centred on the screen.
    static void preserve();
    // Takes it away; nothing when it is not shown.
    static void remove();
    static bool isShown();
};
