#pragma once

// The model of the login page's settings menu.
class AuthMenus {
public:
    // Rebuilds the language entries, then the tool entries.
    static void reset();
};
