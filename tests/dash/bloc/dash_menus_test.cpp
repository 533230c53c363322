/*
 * Checks the rows that DashMenus and AuthMenus build from shared state: the settings document, the
 * current dashboard key, the OAuth2 flag and the language. Each test first sets that state, then
 * calls reset(), and only then reads the rows, because it is reset() that turns the state into
 * rows. The fixture keeps a parsed copy of the built-in document from which the tests make their
 * variants. Rows are addressed by index, so the tests depend on the order of the rows as much as
 * on their content.
 */
#include "dash/bloc/dash_menus.h"
#include "auth/bloc/auth_events.h"
#include "auth/bloc/auth_menus.h"
#include "core/client_environment.h"
#include "core/locale_service.h"
#include "core/models/global_settings.h"
#include "core/models/signer_settings.h"
#include "omni/bloc/omni_events.h"

#include "clean_state.h"
#include "run_loop.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

class MenusTest : public CleanStateTest {
protected:
    // The expected labels are Italian, so the language is set before any menu is built.
    MenusTest() {
        LocaleService::instance().changeNow(LanguageTypes::italiano);
        base = runTask(GlobalSettings::parserJsonFromAssets());
    }

    // The built-in document with every dashboard entry visible and the given permissions.
    void document(const QString& custom, const QString& own, const QString& lang = QStringLiteral("it")) {
        // Works on a copy, so one call's changes never reach base or the next call.
        Json doc = base;
        for (Json& entry : doc["dash"]["dashmenu"])
            entry["visible"] = true;
        doc["permissions"]["dash.custom"] = custom.toStdString();
        // "hidden" gets no permission of its own here: only "dash.custom" governs it, which the
        // gating cases below rely on.
        for (const char* key : {"dash.essential", "dash.extended", "dash.tarvelin"})
            doc["permissions"][key] = own.toStdString();
        doc["lang"] = lang.toStdString();
        GlobalSettings::instance().fromJson(doc);
    }

    // A row without a key, such as a title or a divider, is listed by the name of its type, so one
    // comparison checks order, kind and number of rows.
    static QStringList keys(const QList<MenuStruct>& rows) {
        QStringList out;
        for (const MenuStruct& m : rows)
            out << (m.key ? *m.key : menuStructTypeText(m.type));
        return out;
    }

    Json base;
};

TEST_F(MenusTest, DashboardTableHasElevenRowsWithTheirEventsAndColours) {
    document("enable", "enable");
    SignerSettings::instance().dashKey = QStringLiteral("essential");
    DashMenus& menus = DashMenus::instance();
    menus.reset();
    // An ASSERT, since the checks below index up to rows[10] and must not run on a shorter list.
    ASSERT_EQ(keys(menus.layouts), (QStringList{"MenuStructType.title", "hidden", "essential", "extended", "tarvelin",
                                                "MenuStructType.divider", "MenuStructType.title", "settings", "support",
                                                "MenuStructType.divider", "logout"}));
    const auto& rows = menus.layouts;
    EXPECT_EQ(rows[0].label, "DASHBOARD");
    EXPECT_EQ(rows[0].backgroundColor(), 0xFF1E8B3Cu);
    // The document's choice is "hidden": its row is drawn in blue.
    EXPECT_EQ(rows[1].color(), 0xFF235789u);
    EXPECT_EQ(rows[2].color(), MenuStruct::C_ENABLE);
    // The current key is enabled and selected.
    EXPECT_TRUE(rows[2].selected);
    EXPECT_EQ(rows[2].backgroundColor(), 0xFF235789u);
    EXPECT_EQ(rows[2].iconColor(), 0xFF235789u);
    EXPECT_EQ(rows[2].splashColor(), 0xFF235789u);
    EXPECT_FALSE(rows[3].selected);
    EXPECT_EQ(rows[3].backgroundColor(), 0xFF1E8B3Cu);
    EXPECT_EQ(rows[4].icon->codePoint, 62875u);
    // The cast to a reference throws std::bad_cast when the event has another type, so a wrong
    // event fails the test; the pointer casts below give null instead.
    auto dashKey = [](const MenuStruct& m) { return dynamic_cast<const DashChangeEvent&>(*m.event).key; };
    EXPECT_EQ(dashKey(rows[3]), "extended");
    EXPECT_NE(dynamic_cast<const OnPreferencesLoadingEvent*>(rows[7].event.get()), nullptr);
    // This row carries translation keys in place of a finished label, unlike the logout row, whose
    // label is already translated.
    EXPECT_FALSE(rows[8].label.has_value());
    EXPECT_EQ(rows[8].labelKey, "menu.dash.support.label");
    EXPECT_EQ(rows[8].tooltipKey, "menu.dash.support.tooltip");
    EXPECT_NE(dynamic_cast<const OnToPageSupport*>(rows[8].event.get()), nullptr);
    EXPECT_EQ(rows[10].color(), 0xFFDC3545u);
    EXPECT_EQ(rows[10].splashColor(), 0xFFDC3545u);
    EXPECT_EQ(rows[10].label, LocaleService::instance().translate(QStringLiteral("btm.logout")));
    EXPECT_NE(dynamic_cast<const OnLogoutEvent*>(rows[10].event.get()), nullptr);
    EXPECT_TRUE(menus.settings.isEmpty());

    // Languages: Italian first, the document's language in blue.
    ASSERT_EQ(keys(menus.languages), (QStringList{"auth.it", "auth.en"}));
    EXPECT_EQ(menus.languages[0].color(), 0xFF235789u);
    EXPECT_EQ(menus.languages[1].color(), MenuStruct::C_ENABLE);
    EXPECT_EQ(dynamic_cast<const OnChangeLanguages&>(*menus.languages[1].event).selectedLanguage,
              LanguageTypes::english);

    // A second reset rebuilds in place: one copy of each row.
    menus.reset();
    EXPECT_EQ(menus.layouts.size(), 11);
    EXPECT_EQ(menus.languages.size(), 2);
}

TEST_F(MenusTest, DashboardRowsAreGatedByVisibilityCustomAndTheirOwnPermission) {
    struct Case {
        const char* custom;
        const char* own;
        const char* current;
        // enabled of hidden, essential, extended, tarvelin
        bool enabled[4];
    };
    // "hidden" needs only the custom permission; the other three need custom and their own. The
    // current key is enabled regardless: in the last case both permissions are "disable", yet
    // "extended" stays enabled because it is the current one.
    const Case cases[] = {
        {"enable", "enable", "", {true, true, true, true}},
        {"enable", "disable", "", {true, false, false, false}},
        {"disable", "enable", "", {false, false, false, false}},
        {"disable", "disable", "extended", {false, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.custom) + "/" + c.own + "/" + c.current);
        document(QString::fromLatin1(c.custom), QString::fromLatin1(c.own));
        SignerSettings::instance().dashKey = QString::fromLatin1(c.current);
        DashMenus::instance().reset();
        const auto& rows = DashMenus::instance().layouts;
        for (int i = 0; i < 4; ++i) {
            // rows[0] is the title, so the four entries are rows 1 to 4, in the order of the
            // enabled array.
            const MenuStruct& row = rows[1 + i];
            EXPECT_EQ(row.enabled, c.enabled[i]) << row.key->toStdString();
            // An empty current key matches no row, so the first three cases expect no selection at
            // all.
            EXPECT_EQ(row.selected, *row.key == QLatin1String(c.current));
            if (!row.enabled) {
                EXPECT_EQ(row.color(), MenuStruct::C_DISABLE);
            }
        }
    }

    // Hidden rows, and a document without a dashboard section, leave the entries out.
    Json doc = base;
    // Entry 1 is "essential". The divider in third place shows that "tarvelin" is left out too:
    // this document comes straight from base, without document() making every entry visible.
    doc["dash"]["dashmenu"][1]["visible"] = false;
    GlobalSettings::instance().fromJson(doc);
    DashMenus::instance().reset();
    EXPECT_EQ(keys(DashMenus::instance().layouts).mid(1, 3),
              (QStringList{"hidden", "extended", "MenuStructType.divider"}));
    // With the document gone the four entries disappear: 11 - 4 = 7 rows, namely two titles, two
    // dividers, settings, support and logout.
    GlobalSettings::resetInstance();
    DashMenus::instance().reset();
    EXPECT_EQ(DashMenus::instance().layouts.size(), 7);
}

TEST_F(MenusTest, LoginMenuRowsWithAndWithoutOAuth2) {
    Globals::instance().oauth2Flag = QStringLiteral("false");
    AuthMenus::reset();
    // The second reset must replace the rows; if it appended, the list of keys below would hold
    // each one twice.
    AuthMenus::reset();
    const auto& menu = AuthMenus::instance().menu;
    QStringList rowKeys;
    for (const AuthMenuStruct& m : menu)
        rowKeys << (m.key ? *m.key : authMenuStructTypeText(m.type));
    EXPECT_EQ(rowKeys, (QStringList{"AuthMenuStructType.title", "auth.en", "auth.it", "AuthMenuStructType.divider",
                                    "AuthMenuStructType.title", "settings", "support", "password"}));
    EXPECT_EQ(menu[0].label, LocaleService::instance().translate(QStringLiteral("menu.dash.language.label")));
    EXPECT_EQ(menu[1].label, "English");
    EXPECT_EQ(menu[1].color(), 0xFF235789u);
    EXPECT_EQ(menu[1].image, "./brand/assets/lang/en.jpg");
    // Index 5 is the settings row and index 3 the divider, which has a different splash colour.
    EXPECT_EQ(menu[5].color(), MenuStruct::C_ENABLE);
    EXPECT_EQ(menu[5].splashColor(), 0xFF1E8B3Cu);
    EXPECT_EQ(menu[3].splashColor(), 0xFF235789u);
    EXPECT_EQ(menu[5].backgroundColor(), MenuStruct::C_TRANSPARENT);
    for (const AuthMenuStruct& m : menu) {
        EXPECT_TRUE(m.enabled);
        EXPECT_FALSE(m.selected);
        EXPECT_TRUE(m.buttons.isEmpty());
    }
    EXPECT_NE(dynamic_cast<const OnSettingsDialogEvent*>(menu[5].event.get()), nullptr);
    EXPECT_NE(dynamic_cast<const OnToRecoveryPassPage*>(menu[7].event.get()), nullptr);

    // With Entra ID the password is not recovered here.
    Globals::instance().oauth2Flag = QStringLiteral("true");
    // The changed flag shows in the menu after a new reset: "password" is dropped, leaving 8 - 1 =
    // 7 rows with "support" last.
    AuthMenus::reset();
    EXPECT_EQ(AuthMenus::instance().menu.size(), 7);
    EXPECT_EQ(AuthMenus::instance().menu.last().key, "support");

    // A reset in the other language translates titles and tools, not the language names.
    LocaleService::instance().changeNow(LanguageTypes::english);
    AuthMenus::reset();
    EXPECT_EQ(AuthMenus::instance().menu[4].label, "Tools");
    EXPECT_EQ(AuthMenus::instance().menu[2].label, "Italiano");
    // Switching back shows that the titles follow the language in force at each reset, not the one
    // of the first build.
    LocaleService::instance().changeNow(LanguageTypes::italiano);
    AuthMenus::reset();
    EXPECT_EQ(AuthMenus::instance().menu[4].label, "Strumenti");
}

}  // namespace
