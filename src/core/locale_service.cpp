/*
 * Loads one JSON string table per language, answers text lookups from it and switches Qt's own
 * translator along with it. changeNow() replaces the table first and then lets Qt, or an event
 * posted here, tell the screens to fetch their texts again. Until a first table has loaded,
 * lookups build a readable text from the key and record that key; afterwards an absent key gives
 * an empty text and is not recorded. The record lives in memory unless setUntranslatedStore()
 * supplies functions that keep it elsewhere.
 */
#include "core/locale_service.h"

#include "core/logger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("LocaleService"));
    return l;
}

std::unique_ptr<LocaleService>& slot() {
    static std::unique_ptr<LocaleService> service;
    return service;
}

QString& tablesFolder() {
    static QString folder = QStringLiteral(":/brand/assets/l10n");
    return folder;
}

}  // namespace

QString languageCode(LanguageTypes language) {
    return language == LanguageTypes::italiano ? QStringLiteral("it") : QStringLiteral("en");
}

QString languageDisplayText(LanguageTypes language) {
    return language == LanguageTypes::italiano ? QStringLiteral("Italiano") : QStringLiteral("English");
}

QString languageEnumText(LanguageTypes language) {
    return language == LanguageTypes::italiano ? QStringLiteral("LanguageTypes.italiano")
                                               : QStringLiteral("LanguageTypes.english");
}

QLocale languageLocale(LanguageTypes language) {
    return language == LanguageTypes::italiano ? QLocale(QLocale::Italian, QLocale::Italy)
                                               : QLocale(QLocale::English, QLocale::UnitedStates);
}

// A code other than "it", the empty one included, means English.
LanguageTypes languageFromCode(const QString& code) {
    return code == QLatin1String("it") ? LanguageTypes::italiano : LanguageTypes::english;
}

LocaleService::LocaleService() = default;

LocaleService::~LocaleService() = default;

LocaleService& LocaleService::instance() {
    if (!slot())
        slot().reset(new LocaleService);
    return *slot();
}

void LocaleService::resetInstance() { slot().reset(); }

// The folder is kept outside the service object, so it survives resetInstance(); a table already
// loaded stays until the next change.
void LocaleService::setTablesFolder(const QString& folder) { tablesFolder() = folder; }

QString LocaleService::tablePath(LanguageTypes language) {
    return tablesFolder() + QStringLiteral("/lang_") + languageCode(language) + QStringLiteral(".json");
}

QCoro::Task<bool> LocaleService::change(LanguageTypes language) { co_return changeNow(language); }

bool LocaleService::changeNow(LanguageTypes language) {
    language_ = language;
    bool loaded = false;
    try {
        const QString path = tablePath(language);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the string table " + path.toStdString());
        const QByteArray bytes = file.readAll();
        const auto json = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
        if (!json.is_object())
            throw std::runtime_error("the string table " + path.toStdString() + " is not a JSON object");
        QHash<QString, QString> table;
        for (const auto& [key, value] : json.items()) {
            // A value that is not text is kept as its JSON form: 5 becomes "5" and null becomes
            // "null".
            const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
            table.insert(QString::fromStdString(key), QString::fromStdString(text));
        }
        // Replaced in one step once all entries are converted, so a failure above keeps the former
        // table, or none. It must happen before switchQtTexts(), since Qt may announce the change
        // from in there and screens then read the new texts.
        table_ = std::move(table);
        loaded = true;
    } catch (const std::exception& e) {
        logger().severe(errorText(e), std::nullopt, currentStackTrace());
    }
    // Screens already shown translate their texts again, as Qt's own translators make them do.
    if (!switchQtTexts(language)) {
        // Needed only when Qt announced nothing itself. postEvent() takes ownership of the event
        // and delivers it later from the event loop.
        if (QCoreApplication* app = QCoreApplication::instance())
            QCoreApplication::postEvent(app, new QEvent(QEvent::LanguageChange));
    }
    return loaded;
}

// Returns whether Qt has already sent the language change, which it does when a translator is
// removed or installed; the caller posts its own event otherwise.
bool LocaleService::switchQtTexts(LanguageTypes language) {
    if (!QCoreApplication::instance())
        return false;
    bool told = false;
    if (qtTexts_) {
        // The application holds a bare pointer to the translator, so it is removed there before
        // the object is destroyed.
        told = QCoreApplication::removeTranslator(qtTexts_.get());
        qtTexts_.reset();
    }
    auto next = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString name = QStringLiteral("qtbase_") + languageCode(language);
    if (!next->load(name, folder)) {
        // Qt's texts stay in English; the program's own are not touched.
        logger().warning(QStringLiteral("QT.TRANSLATIONS.MISSING: ") + folder + QLatin1Char('/') + name);
        // Removing the former translator may already have announced the change, so that result is
        // passed on even though no new one is installed.
        return told;
    }
    // The install call stands left of || so that it runs even when told is already true.
    told = QCoreApplication::installTranslator(next.get()) || told;
    // Moving the unique_ptr leaves the translator at the same address, so the pointer the
    // application now holds stays good.
    qtTexts_ = std::move(next);
    return told;
}

QString LocaleService::translate(const QString& key) {
    if (!table_)
        return autoTranslate(key);
    return table_->value(key);
}

QString LocaleService::translateParams(const QString& key, const QStringList& parameters) {
    if (!table_)
        return autoTranslate(key);
    const QString text = table_->value(key);
    // An absent key and an empty text look the same here, and both come back empty.
    if (text.isEmpty())
        return text;
    // One digit is one position: replacing "%1" before "%10" makes "%10" the first parameter
    // followed by "0", and texts hold at most nine parameters.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('%') && i + 1 < text.size()) {
            const QChar digit = text.at(i + 1);
            const int position = digit.unicode() - '0';
            // The digit test guards position, which is meaningless for other characters. With the
            // parameters "a" and "b", "%2 of %1" gives "b of a", while "%3" has no parameter and
            // stays as written.
            if (digit >= QLatin1Char('1') && digit <= QLatin1Char('9') && position && position <= parameters.size()) {
                out += parameters.at(position - 1);
                // Skips the digit. Inserted text is not scanned again, so a parameter that itself
                // contains "%1" appears unchanged.
                ++i;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// Records the key, then makes words of it: "save_file" becomes "Save File". A key with an empty
// part, such as "a__b" or "", is returned unchanged but is recorded all the same.
QString LocaleService::autoTranslate(const QString& key) {
    at(key);
    const QStringList parts = key.split(QLatin1Char('_'));
    QString out;
    for (const QString& part : parts) {
        if (part.isEmpty())
            return key;
        out += part.at(0).toUpper() + part.mid(1) + QLatin1Char(' ');
    }
    // Drops the blank added after the last word.
    out.chop(1);
    return out;
}

// Keeps each key once, in the order of first use. The whole list is read on each call and written
// back only when the key is new.
void LocaleService::at(const QString& key) {
    QStringList keys = untranslatedKeys();
    if (keys.contains(key))
        return;
    keys << key;
    if (writeKeys_)
        writeKeys_(keys);
    else
        memoryKeys_ = keys;
}

QStringList LocaleService::untranslatedKeys() const { return readKeys_ ? readKeys_() : memoryKeys_; }

// Both functions belong together: with a reader but no writer, at() would put new keys in
// memoryKeys_, where untranslatedKeys() no longer looks.
void LocaleService::setUntranslatedStore(std::function<QStringList()> read,
                                         std::function<void(const QStringList&)> write) {
    readKeys_ = std::move(read);
    writeKeys_ = std::move(write);
}

QString LocaleService::deviceLanguageCode() { return languageCodeOf(QLocale::system()); }

// The region plays no part, so Italian as used in Switzerland also gives "it"; a language other
// than Italian gives "en".
QString LocaleService::languageCodeOf(const QLocale& locale) {
    // Qt maps deprecated ISO 639 codes to the current ones.
    return QLocale::languageToCode(locale.language()) == QLatin1String("it") ? QStringLiteral("it")
                                                                             : QStringLiteral("en");
}
