#pragma once

#include <QRgb>

// The colours a Material-style colour scheme gives the controls.
struct ColorScheme {
    QRgb primary;
    QRgb onPrimary;
    QRgb secondary;
    QRgb background;
    QRgb onBackground;
    QRgb surface;
    QRgb onSurface;
    QRgb error;
    QRgb outline;
};

// One theme record: what the kit's controls read of the light or the dark theme.
struct ThemeRecord {
    bool dark;
    QRgb primaryColor;
    QRgb scaffoldBackground;
    QRgb canvasColor;
    QRgb appBarBackground;
    QRgb appBarIcon;
    QRgb cardColor;
    ColorScheme colorScheme;
    QRgb dividerColor;
    int dividerThickness;
    QRgb fabForeground;
    QRgb fabBackground;
    QRgb fabSplash;
    int fabElevation;
    int fabHighlightElevation;
    QRgb bottomAppBar;
    int bottomAppBarElevation;
    QRgb tabIndicator;
    int tabIndicatorWidth;
    QRgb tabLabel;
    QRgb tabUnselectedLabel;
    int sliderTrackHeight;
    QRgb sliderActive;
    QRgb sliderInactive;
    QRgb sliderValueText;
    QRgb checkBoxFill;
    QRgb checkMark;
    int checkBoxRadius;
    QRgb switchThumbSelected;
    QRgb switchThumb;
    QRgb splashColor;
    QRgb indicatorColor;
    QRgb highlightColor;
    QRgb disabledColor;
    QRgb shadowColor;
};

// The two theme records and the one the current theme mode selects (light only for "light").
class AppTheme {
public:
    static constexpr QRgb primaryColor = 0xFF006784;

    static const ThemeRecord& lightTheme();
    static const ThemeRecord& darkTheme();
    // The record chosen at start-up by AppStyle::init; the light one before it.
    static const ThemeRecord& theme();
    // The record for the current ThemeCustomizer mode.
    static const ThemeRecord& getThemeFromThemeMode();

private:
    friend class AppStyle;
    static void select(const ThemeRecord& record);
};
