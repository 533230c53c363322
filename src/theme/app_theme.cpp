#include "theme/app_theme.h"

#include "theme/brand_color.h"
#include "theme/theme_customizer.h"

namespace {

const ThemeRecord* selected = nullptr;

// The scheme tones Material's seed algorithm gives for 0xFF2E87A6 (light) and 0xFF067070 (dark),
// taken once instead of running the algorithm at every start.
constexpr ColorScheme kLightScheme{0xFF00677F, 0xFFFFFFFF, 0xFF4C616B, 0xFFFBFCFE, 0xFF191C1E,
                                   0xFFFBFCFE, 0xFF191C1E, 0xFFBA1A1A, 0xFF70787D};
constexpr ColorScheme kDarkScheme{0xFF4CDADA, 0xFF003737, 0xFFB0CCCB, 0xFF262729, 0xFFD7D7D7,
                                  0xFF191C1C, 0xFFE0E3E2, 0xFFFFB4AB, 0xFF889392};

}  // namespace

const ThemeRecord& AppTheme::lightTheme() {
    static const ThemeRecord record{
        .dark = false,
        .primaryColor = primaryColor,
        .scaffoldBackground = 0xFFF5F5F5,
        .canvasColor = 0x00000000,
        .appBarBackground = 0xFFF5F5F5,
        .appBarIcon = 0xFF495057,
        .cardColor = 0xFFFFFFFF,
        .colorScheme = kLightScheme,
        .dividerColor = 0xFFDDDDDD,
        .dividerThickness = 1,
        .fabForeground = 0xFFEEEEEE,
        .fabBackground = 0xFF006784,
        .fabSplash = colorAlpha(0xFFEEEEEE, 100),
        .fabElevation = 4,
        .fabHighlightElevation = 8,
        .bottomAppBar = 0xFFEEEEEE,
        .bottomAppBarElevation = 2,
        .tabIndicator = 0xFF006784,
        .tabIndicatorWidth = 2,
        .tabLabel = 0xFF006784,
        .tabUnselectedLabel = 0xFF495057,
        .sliderTrackHeight = 4,
        .sliderActive = 0xFF006784,
        .sliderInactive = colorAlpha(0xFF006784, 140),
        .sliderValueText = 0xFFEEEEEE,
        .checkBoxFill = 0xFF006784,
        .checkMark = 0xFFFFFFFF,
        .checkBoxRadius = 2,
        .switchThumbSelected = 0xFF006784,
        .switchThumb = 0xFFFFFFFF,
        .splashColor = colorAlpha(0xFFFFFFFF, 100),
        .indicatorColor = 0xFFEEEEEE,
        .highlightColor = 0xFFEEEEEE,
        .disabledColor = 0x61000000,
        .shadowColor = 0xFF000000,
    };
    return record;
}

const ThemeRecord& AppTheme::darkTheme() {
    // The standard dark theme with these replaced; what is not named keeps the dark defaults.
    static const ThemeRecord record{
        .dark = true,
        .primaryColor = 0xFF4DDADA,
        .scaffoldBackground = 0xFF262729,
        .canvasColor = 0x00000000,
        .appBarBackground = 0xFF262729,
        .appBarIcon = 0xFFFFFFFF,
        .cardColor = 0xFF1B1B1C,
        .colorScheme = kDarkScheme,
        .dividerColor = 0xFF393A41,
        .dividerThickness = 1,
        .fabForeground = 0xFFFFFFFF,
        .fabBackground = 0xFF006784,
        .fabSplash = colorAlpha(0xFFFFFFFF, 100),
        .fabElevation = 4,
        .fabHighlightElevation = 8,
        .bottomAppBar = 0xFF464C52,
        .bottomAppBarElevation = 2,
        .tabIndicator = 0xFF006784,
        .tabIndicatorWidth = 2,
        .tabLabel = 0xFF006784,
        .tabUnselectedLabel = 0xFF495057,
        .sliderTrackHeight = 4,
        .sliderActive = 0xFF006784,
        .sliderInactive = colorAlpha(0xFF006784, 100),
        .sliderValueText = 0xFFFFFFFF,
        .checkBoxFill = 0xFF4DDADA,
        .checkMark = 0xFF003737,
        .checkBoxRadius = 2,
        .switchThumbSelected = 0xFF4DDADA,
        .switchThumb = 0xFFE0E3E2,
        .splashColor = colorAlpha(0xFFFFFFFF, 100),
        .indicatorColor = 0xFFFFFFFF,
        .highlightColor = 0xFF47484B,
        .disabledColor = 0xFFA3A3A3,
        .shadowColor = 0xFF000000,
    };
    return record;
}

const ThemeRecord& AppTheme::theme() { return selected ? *selected : lightTheme(); }

const ThemeRecord& AppTheme::getThemeFromThemeMode() {
    return ThemeCustomizer::instance().theme == ThemeMode::light ? lightTheme() : darkTheme();
}

void AppTheme::select(const ThemeRecord& record) { selected = &record; }
