/*
 * Opens the preferences file, connects the localisation's list of untranslated keys to it, and
 * passes the stored theme text to the theme reader. setThemeReader() has to come before init(),
 * which calls the reader once and not again later. Store failures are logged instead of thrown:
 * without an open store, reads give none and writes are dropped.
 */
#include "core/local_preferences.h"

#include "core/locale_service.h"
#include "core/logger.h"

#include <QDir>
#include <QStringList>

using Json = nlohmann::ordered_json;

namespace {
const Logger& log() {
    static const Logger logger = Logger::padded(QStringLiteral("LocalPreferences"));
    return logger;
}

std::unique_ptr<LocalPreferences>& holder() {
    static std::unique_ptr<LocalPreferences> preferences;
    return preferences;
}

constexpr const char* kUntranslated = "test_tr";
}  // namespace

LocalPreferences& LocalPreferences::instance() {
    auto& preferences = holder();
    if (!preferences)
        preferences.reset(new LocalPreferences());
    return *preferences;
}

void LocalPreferences::resetInstance() { holder().reset(); }

// Nothing is awaited inside, so the work is finished by the time the call returns its task.
QCoro::Task<std::optional<QString>> LocalPreferences::init(QString dataFolder) {
    try {
        auto store = std::make_unique<KeyValueStore>(QDir(dataFolder).filePath(fileName()));
        if (const auto problem = store->open())
            log().severe(QStringLiteral("PREFERENCES.CORRUPT: ") + *problem);
        // Taken over only after open() has returned; when it throws, store_ stays as it was.
        store_ = std::move(store);
    } catch (const std::exception& e) {
        log().severe(errorText(e), errorText(e), currentStackTrace());
    }

    // Installed even when opening failed. Both functions look up the instance on each call instead
    // of capturing it, so they stay usable after resetInstance(); with no store, reading gives an
    // empty list and writing does nothing.
    LocaleService::instance().setUntranslatedStore(
        [] {
            QStringList keys;
            const auto stored = LocalPreferences::instance().store_
                                    ? LocalPreferences::instance().store_->value(kUntranslated)
                                    : std::nullopt;
            // Anything but an array reads as an empty list, and entries that are not text are
            // skipped.
            if (stored && stored->is_array())
                for (const Json& key : *stored)
                    if (key.is_string())
                        keys.append(QString::fromStdString(key.get<std::string>()));
            return keys;
        },
        [](const QStringList& keys) {
            auto& store = LocalPreferences::instance().store_;
            if (!store)
                return;
            Json list = Json::array();
            for (const QString& key : keys)
                list.push_back(key.toStdString());
            try {
                store->setValue(kUntranslated, std::move(list));
            } catch (const std::exception& e) {
                // Caught here because the write starts inside a text lookup of LocaleService,
                // which does not catch it; a failed write must not break showing a text.
                log().severe(errorText(e), errorText(e), currentStackTrace());
            }
        });

    const std::optional<QString> theme = text(kThemeCustomizer);
    if (themeReader_)
        themeReader_(theme);
    co_return theme;
}

std::optional<QString> LocalPreferences::text(const char* key) const {
    if (!store_)
        return std::nullopt;
    const auto value = store_->value(key);
    // A value of another JSON type counts as absent, while a stored empty text is returned as
    // such.
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

void LocalPreferences::setText(const char* key, const QString& value) {
    try {
        // Thrown inside the try so that a missing store and a failed write end in the same log
        // entry; the caller is not told of either.
        if (!store_)
            throw std::runtime_error("the preferences store is not open");
        store_->setValue(key, value.toStdString());
    } catch (const std::exception& e) {
        log().severe(errorText(e), errorText(e), currentStackTrace());
    }
}
