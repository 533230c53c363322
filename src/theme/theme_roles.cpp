/*
 * Picks colours that stay readable when a screen's light-theme colours meet a dark surface. A
 * fixed colour passes through untouched in light; in dark its contrast with the surface is
 * measured, and a failing one is replaced by the current theme's colour for the same role. The
 * theme is read on each call, so results must be asked for again after a theme change.
 */
#include "theme/theme_roles.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"

#include <algorithm>
#include <cmath>

namespace {

double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

QRgb ofScheme(const ThemeRecord& t, ColorRole role) {
    switch (role) {
        case ColorRole::ink:
            return t.colorScheme.onSurface;
        case ColorRole::primary:
            return t.dark ? t.primaryColor : t.colorScheme.primary;
        case ColorRole::error:
            return t.colorScheme.error;
        case ColorRole::outline:
            return t.colorScheme.outline;
    }
    return t.colorScheme.onSurface;
}

}  // namespace

QRgb ThemeRoles::over(QRgb top, QRgb surface) {
    const int a = qAlpha(top);
    // Adding 127 rounds to nearest: white at alpha 128 over black gives (32640 + 127) / 255 = 128.
    const auto mix = [a](int t, int below) { return (t * a + below * (255 - a) + 127) / 255; };
    return qRgb(mix(qRed(top), qRed(surface)), mix(qGreen(top), qGreen(surface)), mix(qBlue(top), qBlue(surface)));
}

QRgb ThemeRoles::color(ColorRole role) { return ofScheme(AppTheme::theme(), role); }

QRgb ThemeRoles::light(ColorRole role) { return ofScheme(AppTheme::lightTheme(), role); }

QRgb ThemeRoles::textOn(QRgb surface, double needed) {
    const QRgb white = 0xFFFFFFFF, ink = light(ColorRole::ink);
    const QRgb opaque = surface | 0xFF000000;
    const double onWhite = contrast(white, opaque);
    // White also wins below the needed contrast if it still beats the ink, so a mid tone gets the
    // better of the two.
    return onWhite >= needed || onWhite >= contrast(ink, opaque) ? white : ink;
}

double ThemeRoles::contrast(QRgb ink, QRgb surface) {
    const double a = luminance(over(ink, surface)), b = luminance(surface | 0xFF000000);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QRgb ThemeRoles::readable(QRgb fixed, ColorRole role, QRgb surface, double needed) {
    if (!AppTheme::theme().dark || contrast(fixed, surface) >= needed)
        return fixed;
    return colorAlpha(color(role), qAlpha(fixed));
}

QRgb ThemeRoles::onCard(QRgb fixed, ColorRole role, double needed) {
    return readable(fixed, role, AppTheme::theme().cardColor, needed);
}

QRgb ThemeRoles::page(QRgb light) {
    const ThemeRecord& t = AppTheme::theme();
    return t.dark ? t.scaffoldBackground : light;
}

ColorRole ThemeRoles::roleOf(QRgb fixed) {
    const int r = qRed(fixed), g = qGreen(fixed), b = qBlue(fixed);
    // Red must lead both others by more than 40: (200, 50, 50) is error, while (120, 110, 100) has
    // a spread of 20 and is ink.
    if (r > g + 40 && r > b + 40)
        return ColorRole::error;
    if (std::max({r, g, b}) - std::min({r, g, b}) < 24)
        return ColorRole::ink;
    return ColorRole::primary;
}

QRgb ThemeRoles::menuEntry(QRgb fixed, bool enabled) {
    if (!enabled)
        return colorAlpha(color(ColorRole::ink), 0x80);
    return onCard(fixed, roleOf(fixed));
}
