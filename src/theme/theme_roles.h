#pragma once

#include <QRgb>

// What a colour does on a screen, for the dark theme's colour of the same job.
enum class ColorRole { ink, primary, error, outline };

// Colours that screens fix for the light theme, kept readable on surfaces that turn dark.
class ThemeRoles {
public:
    static constexpr double kTextContrast = 4.5;
    static constexpr double kLargeContrast = 3.0;  // large text, outlines of fields

    // The current theme's colour of a role.
    static QRgb color(ColorRole role);
    // The light theme's colour of a role, for panels that stay white in either theme.
    static QRgb light(ColorRole role);
    // The contrast of two colours (1 to 21), a translucent one laid over the other.
    static double contrast(QRgb ink, QRgb surface);
    // A translucent colour laid over an opaque one.
    static QRgb over(QRgb top, QRgb surface);
    // The text on a filled surface: white where it reads, else the light theme's ink where that
    // reads better.
    static QRgb textOn(QRgb surface, double needed = kTextContrast);
    // A colour fixed for the light theme: as given in light, and in dark while it reads on the
    // surface it stands on; else the dark theme's colour of its role, at the same alpha.
    static QRgb readable(QRgb fixed, ColorRole role, QRgb surface, double needed = kTextContrast);
    // The role a fixed colour plays by its hue: red warns, grey is text, any other colour stands out.
    static ColorRole roleOf(QRgb fixed);
    // A menu entry's text or icon on a card: a disabled one fainter than the enabled ones in either
    // theme, still readable; an enabled one as fixed, in dark its role's colour where it would not read.
    static QRgb menuEntry(QRgb fixed, bool enabled);
    // A page or bar a screen fixes for the light theme: as given in light, the dark theme's page
    // colour in dark, so the page turns dark with the cards on it.
    static QRgb page(QRgb light);
    // The same on the theme's card colour, which turns dark with the theme.
    static QRgb onCard(QRgb fixed, ColorRole role, double needed = kTextContrast);
};
