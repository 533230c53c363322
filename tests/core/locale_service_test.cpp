/*
 * Follows a text key through LocaleService: into a loaded table, or, with no table, into a text
 * made from the key and a record of what was missing. Changing the language sets the language,
 * tries to load its table and switches Qt's own texts, and these can succeed separately.
 * MessageErrors sits on top: it maps an error code to a key and has the service translate it. The
 * tables folder is set by a static call and affects later loads, so the fixture puts it back after
 * each test.
 */
#include "core/locale_service.h"
#include "core/message_errors.h"

#include "clean_state.h"
#include "run_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LocaleTest : public CleanStateTest {
protected:
    // Without this, later tests would look for their tables in a temporary folder that is gone by
    // then.
    void TearDown() override { LocaleService::setTablesFolder(QStringLiteral(":/brand/assets/l10n")); }
    // A folder of tables: code -> content.
    void tables(const std::map<QString, QByteArray>& files) {
        // The code becomes part of the file name, "en" giving lang_en.json. Each QFile closes at
        // the end of its turn, so its content is on disk before the folder is handed over.
        for (const auto& [code, content] : files) {
            QFile f(QDir(dir.path()).filePath(QStringLiteral("lang_") + code + QStringLiteral(".json")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        LocaleService::setTablesFolder(dir.path());
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(LocaleTest, WithoutATableKeysBecomeTextsAndAreRecordedOnce) {
    auto& l10n = LocaleService::instance();
    EXPECT_EQ(l10n.language(), LanguageTypes::italiano);
    // Underscores separate words and each word gets a capital. Dots do not separate, so the error
    // code below only has its first letter raised, and a doubled underscore leaves the key as it
    // is.
    EXPECT_EQ(l10n.translate(QStringLiteral("menu_open")), QStringLiteral("Menu Open"));
    EXPECT_EQ(l10n.translate(QStringLiteral("menu_open")), QStringLiteral("Menu Open"));
    // The text made from the key has no markers, so the parameter is dropped.
    EXPECT_EQ(l10n.translateParams(QStringLiteral("label_brand_name"), {QStringLiteral("x")}),
              QStringLiteral("Label Brand Name"));
    EXPECT_EQ(l10n.translate(QStringLiteral("code.error.auth.failed")), QStringLiteral("Code.error.auth.failed"));
    EXPECT_EQ(l10n.translate(QStringLiteral("a__b")), QStringLiteral("a__b"));
    // Keys are listed in the order of their first use. The second "menu_open" and the call with
    // parameters add no duplicates.
    EXPECT_EQ(l10n.untranslatedKeys(),
              (QStringList{"menu_open", "label_brand_name", "code.error.auth.failed", "a__b"}));
}

TEST_F(LocaleTest, UntranslatedKeysGoToTheGivenStore) {
    QStringList stored{QStringLiteral("old")};
    // The service reads and writes the list through these two functions. "old" is in it already
    // and is not added again.
    LocaleService::instance().setUntranslatedStore([&] { return stored; }, [&](const QStringList& l) { stored = l; });
    LocaleService::instance().translate(QStringLiteral("old"));
    LocaleService::instance().translate(QStringLiteral("new_key"));
    EXPECT_EQ(stored, (QStringList{"old", "new_key"}));
}

TEST_F(LocaleTest, LoadedTableTranslatesAndFillsParametersInOnePass) {
    // The table covers the awkward values: a number, a marker followed by a digit, and an empty
    // text.
    tables({{"en", R"({"two": "%1 and %2", "self": "%1/%2", "num": 5, "ten": "%10", "empty": ""})"}});
    auto& l10n = LocaleService::instance();
    ASSERT_TRUE(runTask(l10n.change(LanguageTypes::english)));
    // Once a table is loaded, a missing key gives an empty text and is not recorded, the opposite
    // of what happens without one.
    EXPECT_EQ(l10n.translate(QStringLiteral("missing")), QString());
    EXPECT_TRUE(l10n.untranslatedKeys().isEmpty());
    EXPECT_EQ(l10n.translate(QStringLiteral("num")), QStringLiteral("5"));

    // Expected fillings. A marker has a single digit, so "%10" is %1 followed by a 0 and gives
    // "a0". A marker without a parameter stays as it is, so "two" filled with just "x" gives "x
    // and %2".
    struct Case {
        const char* key;
        QStringList params;
        QString expected;
    } cases[] = {
        {"two", {"x", "y"}, "x and y"}, {"two", {"x"}, "x and %2"},
        {"self", {"%2", "b"}, "%2/b"},  // a parameter is never scanned again
        {"ten", {"a", "b"}, "a0"},      {"empty", {"a"}, ""},
        {"missing", {"a"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(l10n.translateParams(QString::fromLatin1(c.key), c.params), c.expected) << c.key;
}

TEST_F(LocaleTest, AFailedChangeKeepsTheOldTableButTheNewLanguage) {
    // The English table is valid JSON but a list, not an object, so loading it fails.
    tables({{"it", R"({"k": "testo"})"}, {"en", "[1, 2]"}});
    auto& l10n = LocaleService::instance();
    ASSERT_TRUE(l10n.changeNow(LanguageTypes::italiano));
    EXPECT_FALSE(l10n.changeNow(LanguageTypes::english));
    // The language changes even though the load failed. From here on it says English while the
    // texts are still Italian.
    EXPECT_EQ(l10n.language(), LanguageTypes::english);
    EXPECT_EQ(l10n.translate(QStringLiteral("k")), QStringLiteral("testo"));
    // A missing folder fails in the same way as a table of the wrong shape, and the old texts
    // survive this too.
    LocaleService::setTablesFolder(dir.path() + QStringLiteral("/nowhere"));
    EXPECT_FALSE(l10n.changeNow(LanguageTypes::italiano));
    EXPECT_EQ(l10n.translate(QStringLiteral("k")), QStringLiteral("testo"));
}

// Qt's own texts come from Qt's translations of the language made current, a language whose
// table fails to load included, and go back to Qt's English with the service.
TEST_F(LocaleTest, QtsOwnTextsFollowTheLanguage) {
    // A function and not a stored string, because the text must be looked up again after each
    // change.
    const auto lookIn = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
    auto& l10n = LocaleService::instance();
    l10n.changeNow(LanguageTypes::italiano);
    EXPECT_EQ(lookIn(), QStringLiteral("Cerca in:"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "All Files (*)"), QStringLiteral("Tutti i file (*)"));
    l10n.changeNow(LanguageTypes::english);
    EXPECT_EQ(lookIn(), QStringLiteral("Look in:"));
    LocaleService::setTablesFolder(dir.path() + QStringLiteral("/nowhere"));
    EXPECT_FALSE(l10n.changeNow(LanguageTypes::italiano));
    EXPECT_EQ(lookIn(), QStringLiteral("Cerca in:"));
    LocaleService::resetInstance();
    EXPECT_EQ(lookIn(), QStringLiteral("Look in:"));
}

TEST_F(LocaleTest, DeviceLanguageIsItalianOrEnglish) {
    // Only the language of the locale counts, not its country. Anything other than Italian becomes
    // English.
    EXPECT_EQ(LocaleService::languageCodeOf(QLocale(QLocale::Italian, QLocale::Switzerland)), QStringLiteral("it"));
    EXPECT_EQ(LocaleService::languageCodeOf(QLocale(QLocale::Italian, QLocale::Italy)), QStringLiteral("it"));
    EXPECT_EQ(LocaleService::languageCodeOf(QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("en"));
    const QString device = LocaleService::deviceLanguageCode();
    // The result depends on the machine running the test, so either code is accepted.
    EXPECT_TRUE(device == QStringLiteral("it") || device == QStringLiteral("en"));
    EXPECT_EQ(languageFromCode(QStringLiteral("it")), LanguageTypes::italiano);
    EXPECT_EQ(languageFromCode(QStringLiteral("fr")), LanguageTypes::english);
    EXPECT_EQ(languageEnumText(LanguageTypes::italiano), QStringLiteral("LanguageTypes.italiano"));
}

TEST_F(LocaleTest, ErrorCodesMapToTheirMessageKeys) {
    // One row per code with the keys expected for signing in and for signing. The two mappings are
    // separate: "028A" equals "028" for signing in but is generic for signing. Codes match
    // exactly, so "c001" and " C001" are unknown codes and get the fallbacks,
    // code.error.auth.failed and code.error.sign.generic.
    struct Case {
        const char* code;
        const char* auth;
        const char* sign;
    } cases[] = {
        {"009", "code.error.auth.failed", "code.error.sign.param"},
        {"010", "code.error.auth.failed", "code.error.sign.auth"},
        {"010A", "code.error.auth.failed", "code.error.sign.auth"},
        {"030", "code.error.auth.failed", "code.error.sign.auth"},
        {"019", "code.error.auth.failed", "code.error.sign.otp"},
        {"027", "code.error.auth.failed.ext", "code.error.sign.blocked"},
        {"127", "code.error.auth.failed.ext", "code.error.sign.expired"},
        {"028", "code.error.auth.user.disabled", "code.error.sign.disabled"},
        {"028A", "code.error.auth.user.disabled", "code.error.sign.generic"},
        {"140", "code.error.session.expired", "code.error.sign.generic"},
        {"C001", "code.error.auth.call.error", "v3.error.client.timeout"},
        {"C002", "code.error.auth.call.error", "v3.error.client.call.error"},
        {"C003", "code.error.auth.call.error", "v3.error.client.status.code"},
        {"C004", "code.error.auth.failed", "v3.error.client.get.signer"},
        {"C010", "code.error.auth.failed", "v3.error.client.login"},
        {"C050", "code.error.auth.failed", "v3.error.client.parser.json"},
        {"C060", "code.error.auth.failed", "v3.error.client.cades.error"},
        {"C.STORE", "code.error.auth.failed", "code.error.sign.store"},
        {"A.CALL", "code.error.auth.call.error", "v3.error.tvl.client.error"},
        {"A.TENANT", "code.error.auth.failed", "v3.error.tvl.tenant.wrong"},
        {"A.GENERIC", "code.error.auth.failed", "v3.error.tvl.generic.error"},
        {"A.TIMEOUT", "code.error.auth.failed", "v3.error.tvl.client.timeout"},
        {"A.RESPEMPTY", "code.error.auth.failed", "v3.error.tvl.response.error"},
        {"A.PUTDOC", "code.error.auth.failed", "v3.error.tvl.put.docs.error"},
        {"A.PUTPROC", "code.error.auth.failed", "v3.error.tvl.put.proces.error"},
        {"A.SEAL", "code.error.auth.failed", "v3.error.tvl.seal.notfound"},
        {"", "code.error.auth.failed", "code.error.sign.generic"},
        {"c001", "code.error.auth.failed", "code.error.sign.generic"},
        {" C001", "code.error.auth.failed", "code.error.sign.generic"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageErrors::authenticationKey(QString::fromLatin1(c.code)), QLatin1String(c.auth)) << c.code;
        EXPECT_EQ(MessageErrors::signingKey(QString::fromLatin1(c.code)), QLatin1String(c.sign)) << c.code;
    }
}

TEST_F(LocaleTest, ErrorMessagesAreTranslatedTexts) {
    // Without a table: the key-derived text.
    EXPECT_EQ(MessageErrors::authentication(QStringLiteral("140")), QStringLiteral("Code.error.session.expired"));
    ASSERT_TRUE(LocaleService::instance().changeNow(LanguageTypes::english));
    // Compared with the table's own text, so the wording can change without breaking the test.
    EXPECT_EQ(MessageErrors::signing(QStringLiteral("019")),
              LocaleService::instance().translate(QStringLiteral("code.error.sign.otp")));
    // A key missing from the table would give an empty text on both sides above, and that
    // comparison would still pass.
    EXPECT_FALSE(MessageErrors::signing(QStringLiteral("019")).isEmpty());
    ASSERT_TRUE(LocaleService::instance().changeNow(LanguageTypes::italiano));
    EXPECT_NE(MessageErrors::signing(QStringLiteral("019")), QString());
}
