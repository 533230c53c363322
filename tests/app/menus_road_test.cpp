// The menus as a user meets them in the program's own window, where every popup is a layer of a
// plain top-level window and the machines sit on pages below it: each entry of the login page's
// gear menu, of the dashboard's menus and of the workspace's global menu reaches its machine.

#include "signing_road_fixture.h"

#include "app/app_view.h"
#include "core/locale_service.h"
#include "core/models/global_settings.h"
#include "platform/desktop/widget_file_dialogs.h"
#include "sett/view/settings_page.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/snack_bar.h"

#include "foreign_texts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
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
    // The bar over the window tells the text of key, for as long as such bars stay.
    void expectTold(const char* key, const QString& step) {
        SnackBar* bar = nullptr;
        const bool shown = until([&] { return (bar = SnackBar::current(window.get())) != nullptr; }, 10000);
        shoot(step);
        ASSERT_TRUE(shown) << "nothing told for " << key;
        EXPECT_EQ(bar->text(), LocaleService::instance().translate(QString::fromLatin1(key)));
        EXPECT_EQ(bar->durationMs(), SnackBar::kReadMs);
        bar->dismiss();
        settle();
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
    // Without a browser the dashboard says so, as the login page does.
    browser.refuses = true;
    tapEntry("dashboardMenu", QStringLiteral("support"));
    expectTold("menu.dash.support.open.failed", QStringLiteral("15-refused-dashboard-support"));
    tapEntry("dashboardMenu", QStringLiteral("logout"));
    EXPECT_TRUE(until([&] { return !find("dashTop") && find("userid"); }, 10000)) << "no login page after the logout";
    EXPECT_FALSE(Signer::instance().loggedIn);
    EXPECT_TRUE(log.containing(QStringLiteral("MENU.NO.RECEIVER")).isEmpty());
}

// No browser can be started: every entry that hands an address to the system says that its
// page does not open, on the login page and in the workspace.
TEST_P(MenusRoad, AnEntryWhosePageDoesNotOpenSaysSo) {
    browser.refuses = true;
    start(R"("realm.key": "default", )");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor<QLineEdit>("userid")) << "no login page";
    settle(600);  // the first page fades in
    const struct {
        bool workspace;
        const char* entry;
        const char* key;
    } entries[] = {
        {false, "support", "menu.dash.support.open.failed"},
        {false, "password", "lnk.password.open.failed"},
        {true, "menu.support", "menu.dash.support.open.failed"},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.entry);
        if (e.workspace && !workspace()) {
            signIn(QStringLiteral("mrossi"), QStringLiteral("Password1"));
            if (HasFatalFailure())
                return;
        }
        const qsizetype before = browser.opened.size();
        if (e.workspace)
            globalMenuEntry(e.entry);
        else
            tapEntry("settingsButton", QString::fromLatin1(e.entry));
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(until([&] { return browser.opened.size() > before; }, 10000)) << "no address handed over";
        expectTold(e.key, QStringLiteral("15-refused-") + QString::fromLatin1(e.entry));
    }
}

constexpr Look kMenuLooks[] = {{false, LanguageTypes::italiano}, {true, LanguageTypes::english}};
INSTANTIATE_TEST_SUITE_P(Looks, MenusRoad, ::testing::ValuesIn(kMenuLooks), lookName);

// Qt's own texts of the program's file dialogs speak the program's language: Italian from the
// start, English once the gear menu switched to it, Italian again after.
class QtTextsRoad : public MenusRoad {
protected:
    // The program's save dialog opened over the window, a picture kept and then cancelled: its
    // labels (look in, file name, type), its first filter and its two buttons.
    QStringList saveDialogTexts(const QString& step) {
        WidgetFileDialogs real(window.get());
        auto saving = real.saveAs(QStringLiteral("Salva"), home.path(), QStringLiteral("contratto-signed.pdf"));
        QFileDialog* dialog = nullptr;
        EXPECT_TRUE(until([&] { return (dialog = real.openDialog()) != nullptr; }, 10000)) << "no save dialog";
        if (!dialog)
            return {};
        settle(300);
        keepScreenshot(*dialog, QDir(out).filePath(step + QStringLiteral(".png")));
        QStringList texts;
        for (const char* label : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            auto* l = dialog->findChild<QLabel*>(QString::fromLatin1(label));
            texts << (l ? l->text() : QString());
        }
        auto* filters = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        texts << (filters ? filters->itemText(0) : QString());
        auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        for (QDialogButtonBox::ButtonRole role : {QDialogButtonBox::AcceptRole, QDialogButtonBox::RejectRole}) {
            QString text;
            for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>())
                if (box->buttonRole(b) == role)
                    text = b->text();
            texts << text;
        }
        dialog->reject();
        EXPECT_TRUE(until([&] { return saving.isReady(); }, 10000)) << "the dialog did not end";
        return texts;
    }
};

TEST_P(QtTextsRoad, TheFileDialogsFollowTheLanguage) {
    start();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor<QLineEdit>("userid")) << "no login page";
    settle(600);  // the first page fades in
    const QStringList italian{"Cerca in:", "&Nome del file:", "File di tipo:", "Tutti i file (*)", "&Salva", "Annulla"};
    const QStringList english{"Look in:", "File &name:", "Files of type:", "All Files (*)", "&Save", "Cancel"};
    EXPECT_EQ(saveDialogTexts(QStringLiteral("16-save-dialog-it")), italian);
    tapEntry("settingsButton", QStringLiteral("auth.en"));
    expectLanguage(LanguageTypes::english, QStringLiteral("16-login-en"));
    EXPECT_EQ(saveDialogTexts(QStringLiteral("16-save-dialog-en")), english);
    tapEntry("settingsButton", QStringLiteral("auth.it"));
    expectLanguage(LanguageTypes::italiano, QStringLiteral("16-login-it"));
    EXPECT_EQ(saveDialogTexts(QStringLiteral("16-save-dialog-it-again")), italian);
}

INSTANTIATE_TEST_SUITE_P(Italian, QtTextsRoad, ::testing::Values(Look{false, LanguageTypes::italiano}), lookName);

}  // namespace
