#pragma once

// The kit's radii. Cards, containers and buttons use these when given none.
struct MyConstant {
    double cardRadius = 4;
    double containerRadius = 4;
    double buttonRadius = 4;

    static const MyConstant& constant();
};

// The kit's look, chosen once at start-up for the theme mode (after ThemeCustomizer::fromJSON).
class AppStyle {
public:
    static constexpr double containerRadius = 4;
    static constexpr double cardRadius = 4;
    static constexpr double buttonRadius = 4;

    // initMyStyle(), then the content colours of the mode.
    static void init();
    // Text tables and Poppins, the theme record of the mode, the radii and the grid spacing;
    // the application palette follows the record so plain Qt controls match.
    static void initMyStyle();
    // The default gutter of the responsive grid: 24 once the style is set up.
    static double gridSpacing();

    static bool isDark();
    // Tests: back to the state before start-up (IBM Plex Sans, empty tables, light records).
    static void resetInstance();
};
