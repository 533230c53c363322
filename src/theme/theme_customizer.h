#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

enum class ThemeMode { system, light, dark };

// The theme mode chosen once at start-up from the stored preference.
class ThemeCustomizer {
public:
    ThemeMode theme = ThemeMode::light;

    static ThemeCustomizer& instance();
    // Tests: the light mode again.
    static void resetInstance();
    // A new holder with light, made current; a text that is present and not blank is decoded as
    // JSON and its "theme" ("system", "light", "dark"; anything else gives light) sets the mode.
    // Throws when the text is not valid JSON.
    static ThemeCustomizer& fromJSON(const std::optional<QString>& text);
    // fromJSON for the stored preference at start-up: a text that is not JSON leaves the light
    // mode with one WARNING line instead of stopping the start.
    static ThemeCustomizer& fromStoredText(const std::optional<QString>& text);
    // Nothing further to do on the desktop.
    static QCoro::Task<> init();

    // "ThemeCustomizer{theme: <mode>}"
    QString toString() const;
};
