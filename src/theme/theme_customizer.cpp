/*
 * Keeps one theme holder for the whole process in a function-local static and fills it from stored
 * JSON. Loading first assigns a fresh light holder into the same object, so references handed out
 * earlier see the new mode. The start-up entry calls the strict one and turns its exceptions into
 * a warning and the light mode.
 */
#include "theme/theme_customizer.h"

#include "core/logger.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

ThemeCustomizer& ThemeCustomizer::instance() {
    static ThemeCustomizer holder;
    return holder;
}

void ThemeCustomizer::resetInstance() { instance() = ThemeCustomizer(); }

ThemeCustomizer& ThemeCustomizer::fromJSON(const std::optional<QString>& text) {
    ThemeCustomizer& holder = instance();
    holder = ThemeCustomizer();
    if (!text || text->trimmed().isEmpty())
        return holder;
    const std::string bytes = text->toStdString();
    const auto json = nlohmann::ordered_json::parse(bytes);  // throws on a text that is not JSON
    if (!json.is_object())
        return holder;
    const auto it = json.find("theme");
    if (it == json.end() || !it->is_string())
        return holder;
    const std::string mode = it->get<std::string>();
    // "light" and unknown words need no branch, as the holder was reset to light above.
    if (mode == "system")
        holder.theme = ThemeMode::system;
    else if (mode == "dark")
        holder.theme = ThemeMode::dark;
    return holder;
}

ThemeCustomizer& ThemeCustomizer::fromStoredText(const std::optional<QString>& text) {
    try {
        return fromJSON(text);
    } catch (const std::exception& e) {
        Logger::padded(QStringLiteral("ThemeCustomizer")).warning(QStringLiteral("THEME.LOAD.EXC: ") + errorText(e));
        return instance() = ThemeCustomizer();
    }
}

QCoro::Task<> ThemeCustomizer::init() { co_return; }

QString ThemeCustomizer::toString() const {
    // Indexed by the enum's value, so the order must follow ThemeMode.
    static const char* const names[] = {"system", "light", "dark"};
    return QStringLiteral("ThemeCustomizer{theme: ") + QLatin1String(names[static_cast<int>(theme)]) +
           QStringLiteral("}");
}
