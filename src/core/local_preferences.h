#pragma once

#include "core/key_value_store.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The preferences store: a JSON-file key-value store of its own in the data folder, beside the
// settings store. It holds the theme choice ("theme_customizer") and the record of untranslated
// keys of the localisation.
class LocalPreferences {
public:
    static LocalPreferences& instance();
    // Tests: forget the store and the theme reader.
    static void resetInstance();

    static QString fileName() { return QStringLiteral("quillora-preferences.json"); }
    static constexpr const char* kThemeCustomizer = "theme_customizer";

    // The theme kit reads the stored theme text (none when absent); it lives above the core.
    using ThemeReader = std::function<void(const std::optional<QString>&)>;
    void setThemeReader(ThemeReader reader) { themeReader_ = std::move(reader); }

    // Opens the store in dataFolder, hands the localisation its record of untranslated keys and
    // the theme reader the stored theme text, which it also returns. A store that cannot be
    // read is logged and the program goes on with none.
    QCoro::Task<std::optional<QString>> init(QString dataFolder);

    std::optional<QString> text(const char* key) const;
    void setText(const char* key, const QString& value);

private:
    LocalPreferences() = default;

    std::unique_ptr<KeyValueStore> store_;
    ThemeReader themeReader_;
};
