#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QTranslator;

// The interface languages, in this order.
enum class LanguageTypes { italiano, english };

QString languageCode(LanguageTypes language);         // "it", "en"
QString languageDisplayText(LanguageTypes language);  // "Italiano", "English"
QString languageEnumText(LanguageTypes language);     // "LanguageTypes.italiano"
QLocale languageLocale(LanguageTypes language);
// "it" gives Italian, anything else English.
LanguageTypes languageFromCode(const QString& code);

// The current language and its string table; visible texts are keys resolved through it.
class LocaleService {
public:
    LocaleService();
    ~LocaleService();
    static LocaleService& instance();
    // Tests: back to Italian with no table, and the default in-memory record of untranslated keys.
    static void resetInstance();

    // Makes language current (also when loading fails) and loads its table; false when the
    // table could not be loaded, in which case the previous table stays. Qt's own texts (the file
    // dialogs, the standard buttons) follow from Qt's translations of the language.
    QCoro::Task<bool> change(LanguageTypes language);
    bool changeNow(LanguageTypes language);

    LanguageTypes language() const { return language_; }
    bool hasTable() const { return table_.has_value(); }

    // The text of key; the empty text when the loaded table lacks it.
    QString translate(const QString& key);
    // Replaces "%1", "%2" ... with the parameters in one pass, so parameter text is never rescanned.
    QString translateParams(const QString& key, const QStringList& parameters);
    // A readable text made from the key while no table is loaded; the key is recorded once.
    QString autoTranslate(const QString& key);
    // Records key among the untranslated keys ("test_tr" of the preferences store).
    void at(const QString& key);
    QStringList untranslatedKeys() const;

    // The preferences store that keeps "test_tr"; in memory until one is given.
    void setUntranslatedStore(std::function<QStringList()> read, std::function<void(const QStringList&)> write);

    static QString deviceLanguageCode();
    static QString languageCodeOf(const QLocale& locale);

    // Folder of the "lang_<code>.json" tables; the compiled-in assets unless tests change it.
    static void setTablesFolder(const QString& folder);
    static QString tablePath(LanguageTypes language);

private:
    // True when Qt told the screens of the change.
    bool switchQtTexts(LanguageTypes language);

    LanguageTypes language_ = LanguageTypes::italiano;
    std::unique_ptr<QTranslator> qtTexts_;
    std::optional<QHash<QString, QString>> table_;
    QStringList memoryKeys_;
    std::function<QStringList()> readKeys_;
    std::function<void(const QStringList&)> writeKeys_;
};

// A visible text kept as its key and parameters, so that it is translated each time it shows.
struct LocalisedText {
    QString key;
    QStringList params;
    QString text() const { return LocaleService::instance().translateParams(key, params); }
    bool operator==(const LocalisedText&) const = default;
};

// Marks a literal as a localisation key that is translated elsewhere (tables of keys), so the
// check of the string tables finds it. Literals given to translate/translateParams count already.
constexpr const char* l10nKey(const char* key) { return key; }
