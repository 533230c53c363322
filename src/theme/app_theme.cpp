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

// One record, each value given for the light theme and for the dark one where they differ. The
// dark record is the standard dark theme with these replaced; what is not named keeps the dark
// defaults.
ThemeRecord record(bool dark) {
    const auto pick = [dark](auto light, auto darkValue) { return dark ? darkValue : light; };
    const QRgb brand = AppTheme::primaryColor;
    return {
        .dark = dark,
        .primaryColor = pick(brand, 0xFF4DDADAu),
        .scaffoldBackground = pick(0xFFF5F5F5u, 0xFF262729u),
        .canvasColor = 0x00000000,
        .appBarBackground = pick(0xFFF5F5F5u, 0xFF262729u),
        .appBarIcon = pick(0xFF495057u, 0xFFFFFFFFu),
        .cardColor = pick(0xFFFFFFFFu, 0xFF1B1B1Cu),
        .colorScheme = pick(kLightScheme, kDarkScheme),
        .dividerColor = pick(0xFFDDDDDDu, 0xFF393A41u),
        .dividerThickness = 1,
        .fabForeground = pick(0xFFEEEEEEu, 0xFFFFFFFFu),
        .fabBackground = brand,
        .fabSplash = colorAlpha(pick(0xFFEEEEEEu, 0xFFFFFFFFu), 100),
        .fabElevation = 4,
        .fabHighlightElevation = 8,
        .bottomAppBar = pick(0xFFEEEEEEu, 0xFF464C52u),
        .bottomAppBarElevation = 2,
        .tabIndicator = brand,
        .tabIndicatorWidth = 2,
        .tabLabel = brand,
        .tabUnselectedLabel = 0xFF495057,
        .sliderTrackHeight = 4,
        .sliderActive = brand,
        .sliderInactive = colorAlpha(brand, pick(140, 100)),
        .sliderValueText = pick(0xFFEEEEEEu, 0xFFFFFFFFu),
        .checkBoxFill = pick(brand, 0xFF4DDADAu),
        .checkMark = pick(0xFFFFFFFFu, 0xFF003737u),
        .checkBoxRadius = 2,
        .switchThumbSelected = pick(brand, 0xFF4DDADAu),
        .switchThumb = pick(0xFFFFFFFFu, 0xFFE0E3E2u),
        .splashColor = colorAlpha(0xFFFFFFFF, 100),
        .indicatorColor = pick(0xFFEEEEEEu, 0xFFFFFFFFu),
        .highlightColor = pick(0xFFEEEEEEu, 0xFF47484Bu),
        .disabledColor = pick(0x61000000u, 0xFFA3A3A3u),
        .shadowColor = 0xFF000000,
    };
}

}  // namespace

const ThemeRecord& AppTheme::lightTheme() {
    static const ThemeRecord light = record(false);
    return light;
}

const ThemeRecord& AppTheme::darkTheme() {
    static const ThemeRecord dark = record(true);
    return dark;
}

const ThemeRecord& AppTheme::theme() { return selected ? *selected : lightTheme(); }

const ThemeRecord& AppTheme::getThemeFromThemeMode() {
    return ThemeCustomizer::instance().theme == ThemeMode::light ? lightTheme() : darkTheme();
}

void AppTheme::select(const ThemeRecord& record) { selected = &record; }
