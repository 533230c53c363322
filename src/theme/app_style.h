#pragma once

// The application-wide look, chosen once at start-up for the theme mode.
class AppStyle {
public:
    // Font and the light palette for the light mode, the dark palette otherwise ("system" included).
    static void init();
    static bool isDark();
};
