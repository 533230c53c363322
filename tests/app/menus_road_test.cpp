// The menus as a user meets them in the program's own window, where every popup is a layer of a
// plain top-level window and the machines sit on pages below it: each entry of the login page's
// gear menu, of the dashboard's menus and of the workspace's global menu reaches its machine.

#include "signing_road_fixture.h"

#include "app/app_view.h"
#include "core/locale_service.h"
#include "core/models/global_settings.h"
#include "sett/view/settings_page.h"
#include "widgets/custom_popup_menu.h"

#include "foreign_texts.h"

#include <QAbstractButton>
#include <QPointer>
#include <QStackedWidget>

namespace {

class MenusRoad : public SigningRoad {
protected:
    // The popup button of that name opened, and the row of the entry key in it tapped.
    void tapEntry(const char* button, const QString& key) {
        // The tap may take the opener's page away (a logout): then the menu went with it.
        QPointer<CustomPopupMenu> opener = waitFor<CustomPopupMenu>(button, 10000);
        ASSERT_TRUE(opener) << "no " << button;
        click(opener);
        settle();
        ASSERT_TRUE(opener->isOpen()) << button << " did not open";
        QWidget* row = waitFor(("menu." + key).toStdString().c_str(), 5000);
        ASSERT_TRUE(row) << "no entry " << key.toStdString() << " in " << button;
        click(row);
        settle(300);
        EXPECT_FALSE(opener && opener->isOpen()) << "the tap on " << key.toStdString() << " left the menu open";
    }
    // Every text of the page shown is in language once the tap has had its effect.
    void expectLanguage(LanguageTypes language, const QString& step) {
        const auto foreign = [&] { return foreignTexts(app->view()->currentPage(), language); };
        const bool switched =
            until([&] { return LocaleService::instance().language() == language && foreign().isEmpty(); }, 10000);
        EXPECT_TRUE(switched) << step.toStdString() << ": still shown in the other language: "
                              << foreign().join(QStringLiteral(" | ")).toStdString();
        shoot(step);
    }
    // Both languages from the menu of button, starting from the test's own and back to it.
    void switchLanguages(const char* button, const QString& step) {
        const LanguageTypes own = GetParam().language;
        const LanguageTypes other = own == LanguageTypes::italiano ? LanguageTypes::english : LanguageTypes::italiano;
        for (LanguageTypes language : {other, own}) {
            tapEntry(button, QStringLiteral("auth.") + languageCode(language));
            if (HasFatalFailure())
                return;
            expectLanguage(language, step + QLatin1Char('-') + languageCode(language));
        }
    }
    // The settings dialog is up with its three tabs, each of which shows when tapped; its close
    // icon takes it away.
    void expectSettingsDialog(const QString& step) {
        auto* settings = waitFor<SettingsPage>("settingsPage", 10000);
        ASSERT_TRUE(settings) << "no settings dialog";
        const auto tabs = settings->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(tabs.size(), 3);
        ASSERT_EQ(settings->findChild<QStackedWidget*>()->count(), 3);
        for (int tab : {SettingsPage::proxy, SettingsPage::logs, SettingsPage::information}) {
            click(tabs[tab]);
            settle();
            EXPECT_EQ(settings->currentTab(), tab);
        }
        shoot(step);
        QWidget* close = find("settingsClose");
        ASSERT_TRUE(close);
        click(close);
        EXPECT_TRUE(until([&] { return !find("settingsPage"); }, 5000)) << "the settings dialog stayed";
    }
    // The tap opened one more address in the browser, ending as expected.
    void expectBrowserOpened(qsizetype before, const QString& pathEnd) {
        ASSERT_TRUE(until([&] { return browser.opened.size() > before; }, 10000))
            << "nothing opened for " << pathEnd.toStdString();
        EXPECT_TRUE(browser.opened.last().path().endsWith(pathEnd)) << browser.opened.last().toString().toStdString();
    }
};

// Before anyone signs in: the languages, the settings dialog, support and the password recovery
// (whose address the realm's discovery names), each from the login page's gear menu.
TEST_P(MenusRoad, TheLoginPagesGearMenuReachesTheLoginMachine) {
    start(R"("realm.key": "default", )");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor<QLineEdit>("userid")) << "no login page";
    settle(600);  // the first page fades in
    switchLanguages("settingsButton", QStringLiteral("10-login"));
    if (HasFatalFailure())
        return;

    tapEntry("settingsButton", QStringLiteral("settings"));
    if (HasFatalFailure())
        return;
    expectSettingsDialog(QStringLiteral("11-login-settings"));
    if (HasFatalFailure())
        return;

    qsizetype before = browser.opened.size();
    tapEntry("settingsButton", QStringLiteral("support"));
    expectBrowserOpened(before, QStringLiteral("/pages/support"));
    before = browser.opened.size();
    tapEntry("settingsButton", QStringLiteral("password"));
    expectBrowserOpened(before, QStringLiteral("/pages/recovery"));
    EXPECT_TRUE(log.containing(QStringLiteral("MENU.NO.RECEIVER")).isEmpty());
}

// Signed in to the workspace: the global menu's settings dialog, support and logout.
TEST_P(MenusRoad, TheWorkspacesGlobalMenuReachesBothMachines) {
    signedIn();
    if (HasFatalFailure())
        return;
    globalMenuEntry("menu.settings");
    if (HasFatalFailure())
        return;
    expectSettingsDialog(QStringLiteral("12-workspace-settings"));
    if (HasFatalFailure())
        return;
    const qsizetype before = browser.opened.size();
    globalMenuEntry("menu.support");
    expectBrowserOpened(before, QStringLiteral("/pages/support"));
    globalMenuEntry("menu.logout");
    EXPECT_TRUE(until([&] { return !workspace() && find("userid"); }, 10000)) << "no login page after the logout";
    EXPECT_FALSE(Signer::instance().loggedIn);
    EXPECT_TRUE(log.containing(QStringLiteral("MENU.NO.RECEIVER")).isEmpty());
}

// A user whose settings open the dashboard: its languages, support and logout.
TEST_P(MenusRoad, TheDashboardsMenusReachTheLoginMachine) {
    // The service keeps the user's settings with the essential dashboard chosen.
    QFile file(GlobalSettings::assetPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Json settings = Json::parse(file.readAll().toStdString());
    for (Json& row : settings["dash"]["dashmenu"])
        row["active"] = row["key"] == "essential";
    const Json account = {
        {"userid", "mrossi"}, {"password", "Password1"}, {"version", "1"}, {"revision", ""}, {"experience", "v2"}};
    sim.post(QStringLiteral("/svc/QUILLORA/v1/sign/signature/setSigner"),
             {{"AccountCredentials", account},
              {"SettingsB64", QByteArray::fromStdString(settings.dump()).toBase64().toStdString()}});
    start();
    if (HasFatalFailure())
        return;
    auto* userId = waitFor<QLineEdit>("userid");
    ASSERT_TRUE(userId);
    QTest::mouseClick(userId, Qt::LeftButton);
    QTest::keyClicks(userId, QStringLiteral("mrossi"));
    auto* pass = find<QLineEdit>("password");
    QTest::mouseClick(pass, Qt::LeftButton);
    QTest::keyClicks(pass, QStringLiteral("Password1"));
    click(find("loginButton") ? find("loginButton") : find("actionButton"));
    ASSERT_TRUE(waitFor("dashTop", 60000)) << "no dashboard";
    settle(600);
    shoot(QStringLiteral("13-dashboard"));

    switchLanguages("languageMenu", QStringLiteral("14-dashboard"));
    if (HasFatalFailure())
        return;
    const qsizetype before = browser.opened.size();
    tapEntry("dashboardMenu", QStringLiteral("support"));
    expectBrowserOpened(before, QStringLiteral("/pages/support"));
    tapEntry("dashboardMenu", QStringLiteral("logout"));
    EXPECT_TRUE(until([&] { return !find("dashTop") && find("userid"); }, 10000)) << "no login page after the logout";
    EXPECT_FALSE(Signer::instance().loggedIn);
    EXPECT_TRUE(log.containing(QStringLiteral("MENU.NO.RECEIVER")).isEmpty());
}

constexpr Look kMenuLooks[] = {{false, LanguageTypes::italiano}, {true, LanguageTypes::english}};
INSTANTIATE_TEST_SUITE_P(Looks, MenusRoad, ::testing::ValuesIn(kMenuLooks), lookName);

}  // namespace
