/*
 * Drives the settings dialog as a user would, from its opening over the login page through its
 * information, proxy and log tabs to its closing, and checks what it shows, what it stores and
 * what the bloc does. The fixture's open() and close() go through the bloc's event and the real
 * close button, and time advances when a test calls run(), so an effect is looked for after a
 * run() long enough to produce it. Two reset tests build a SettingsModal by hand to control its
 * answer about unsaved documents. Realm, signer, language and store are shared singletons, which
 * the tests set before opening the dialog.
 */
#include "login_ui_fixture.h"

#include "auth/view/auth_page.h"
#include "core/environment_properties.h"
#include "core/locale_service.h"
#include "core/log_export.h"
#include "core/store_service.h"
#include "platform/bloc/menu_events.h"
#include "sett/view/settings_modal.h"
#include "sett/view/settings_page.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/my_button.h"
#include "widgets/snack_bar.h"

#include "fake_file_dialogs.h"
#include "test_home.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>

namespace {

// StoreService keeps its file under home. That member is built before the constructor's body and
// destroyed after the destructor's, so the store starts and is reset while home exists.
class SettingsDialogTest : public LoginUiFixture {
protected:
    SettingsDialogTest() {
        // The instance is shared by the whole process, so one left by an earlier test is dropped
        // first. The storage is then ready before the bloc and the page, which may read it.
        StoreService::resetInstance();
        runTask(StoreService::instance().init());
        runTask(StoreService::instance().initStorage());
        // A first start would play the login tour over the dialog.
        Signer::instance().loginTourPending = false;
        startBloc();
        page = show(new AuthPage);
    }
    ~SettingsDialogTest() override { StoreService::resetInstance(); }

    // The returned page belongs to this opening: close() leaves the modal without a page, so a
    // pointer from before must not be used after it. Call open() again for the new one.
    SettingsPage* open() {
        send<OnSettingsDialogEvent>();
        run(20);
        settle();
        return page->settingsModal()->page();
    }
    void close() {
        QTest::mouseClick(page->settingsModal()->closeButton(), Qt::LeftButton);
        run(20);
        settle();
    }
    // Real key events are sent because setText() would not emit textEdited; clearing first keeps a
    // value loaded from the store out of the result.
    void typeInto(QLineEdit* field, const QString& text) {
        field->clear();
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // Reads the saved settings from the service and not from the page, so an edit that was never
    // saved does not show up here.
    ProxySettings stored() const { return StoreService::instance().getProxySettings(); }

    TestHome home;
    AuthPage* page = nullptr;
};

TEST_F(SettingsDialogTest, OpensOverThePageAndClosesThroughTheMachine) {
    SettingsPage* settings = open();
    ASSERT_NE(settings, nullptr);
    SettingsModal* modal = page->settingsModal();
    EXPECT_TRUE(modal->isVisible());
    EXPECT_EQ(modal->geometry(), page->rect());
    // In the 1200 by 800 window this puts the card at 300, 150, the centre.
    EXPECT_EQ(modal->card()->geometry(), QRect((1200 - 600) / 2, (800 - 500) / 2, 600, 500));
    EXPECT_EQ(settings->currentTab(), SettingsPage::information);
    // Leaves the first tab before closing, so that the reopening below proves the tab is not
    // remembered.
    settings->selectTab(SettingsPage::logs);
    close();
    EXPECT_FALSE(modal->isVisible());
    EXPECT_EQ(modal->page(), nullptr);
    EXPECT_EQ(bloc->state()->settingsModal, SettingsModalStatus::hidden);
    EXPECT_EQ(open()->currentTab(), SettingsPage::information);
}

// The sign-in line names only what is known, and a grey Reset says why in its tooltip.
TEST_F(SettingsDialogTest, TheInformationTabShowsWhatIsKnownAndResetIsEnabledByARealmOrAnAnonymousSession) {
    const QString last = QStringLiteral("2026-12-14 09:30:12");
    const auto textOf = [](const char* key, const QStringList& params) {
        return LocaleService::instance().translateParams(QString::fromLatin1(key), params);
    };
    // Reset needs a realm or an anonymous session; a last sign-in alone gives a line of text but
    // leaves the button grey. An anonymous session alone enables the button without any line.
    const struct {
        QString lastLogin;
        QString realm;
        bool anonymous;
        QString line;
        bool enabled;
    } cases[] = {
        {"", "", false, "", false},
        {"", "", true, "", true},
        {last, "", false, textOf("modal.settings.info.4.login", {last}), false},
        {"", "ACME", false, textOf("modal.settings.info.4.realm", {"ACME"}), true},
        {last, "ACME", false, textOf("modal.settings.info.4", {last, "ACME"}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString() + (c.anonymous ? " anonymous" : ""));
        Signer::instance().lastLogin = c.lastLogin;
        Globals::instance().realmKey = c.realm;
        Signer::instance().anonymous = c.anonymous;
        SettingsPage* settings = open();
        EXPECT_EQ(settings->signInLine()->isVisible(), !c.line.isEmpty());
        EXPECT_EQ(settings->signInLine()->text(), c.line);
        EXPECT_EQ(settings->resetButton()->isEnabled(), c.enabled);
        EXPECT_EQ(tooltipOf(settings->resetButton())->text(),
                  c.enabled ? QString() : text("modal.settings.reset.disabled.tooltip"));
        close();
    }
    // With no anonymous session the realm is the one thing that enables Reset, so clearing it must
    // turn the button grey at once. The store's part, resetAll, comes later and needs the run()
    // below.
    Signer::instance().anonymous = false;
    Globals::instance().realmKey = QStringLiteral("ACME");
    SettingsPage* settings = open();
    settings->resetButton()->click();
    EXPECT_TRUE(Globals::instance().realmKey.isEmpty());
    EXPECT_FALSE(settings->resetButton()->isEnabled());
    run(500);
    EXPECT_TRUE(store->done.contains(QStringLiteral("resetAll")));
    EXPECT_EQ(bloc->state()->authType, AuthStateType::edit);
}

TEST_F(SettingsDialogTest, AResetWithSignedUnsavedDocumentsAsksFirst) {
    bool unsaved = true;
    SettingsModal::Host host;
    // The question depends on this callback, which is why the modal is built by hand: the page's
    // own modal would bring its own host.
    host.hasUnsavedSigned = [&] { return unsaved; };
    host.onClose = [] {};
    auto* modal = new SettingsModal(host, page);
    Globals::instance().realmKey = QStringLiteral("ACME");
    modal->setShown(true);
    settle();
    modal->page()->resetButton()->click();
    EXPECT_TRUE(modal->page()->resetConfirmShown());
    EXPECT_EQ(Globals::instance().realmKey, "ACME");
    // The same 500 ms in which a confirmed reset reaches the store, so its absence here means that
    // the reset waits for the answer and is not merely late.
    run(500);
    EXPECT_FALSE(store->done.contains(QStringLiteral("resetAll")));
    static_cast<MyButton*>(modal->page()->resetConfirmButton())->click();
    EXPECT_TRUE(Globals::instance().realmKey.isEmpty());
    run(500);
    EXPECT_TRUE(store->done.contains(QStringLiteral("resetAll")));
}

// The question a Reset with signed unsaved documents asks, as it reads in every look.
TEST_F(SettingsDialogTest, TheResetQuestionInEveryLook) {
    Globals::instance().realmKey = QStringLiteral("ACME");
    inEveryLook([&](LanguageTypes, bool, const QString& suffix) {
        // Each look starts from a new page; this also deletes the one the fixture made.
        delete page;
        page = show(new AuthPage);
        SettingsModal::Host host;
        host.hasUnsavedSigned = [] { return true; };
        host.onClose = [] {};
        auto* modal = new SettingsModal(host, page);
        // The page's own modal covers the page, but this one was not opened by it, so the test
        // sets the size for the picture.
        modal->setGeometry(page->rect());
        modal->setShown(true);
        settle();
        modal->page()->resetButton()->click();
        settle();
        // A failed ASSERT inside the lambda leaves the lambda alone, so this look gets no picture
        // and the test itself goes on.
        ASSERT_TRUE(modal->page()->resetConfirmShown());
        saveShot(QStringLiteral("settings-reset-question") + suffix);
    });
}

TEST_F(SettingsDialogTest, ThePortIsReadAsDecimalOrHexadecimal) {
    // A leading zero does not mean octal: "010" is 10, not 8. Hexadecimal needs its prefix, and
    // 0x1F90 is 4096 + 3840 + 144 = 8080. Text that is no number gives no value, while a negative
    // or very long number stays a number, so that a range check can refuse it. The last row would
    // fit in a qint64 and is still expected as the maximum.
    const struct {
        const char* text;
        std::optional<qint64> value;
    } cases[] = {{"3128", 3128},
                 {" 3128 ", 3128},
                 {"010", 10},
                 {"0x1F90", 8080},
                 {"+80", 80},
                 {"-1", -1},
                 {"31x8", {}},
                 {"", {}},
                 {"0x", {}},
                 {"8 080", {}},
                 {"99999999999999999", std::numeric_limits<qint64>::max()}};
    for (const auto& c : cases)
        EXPECT_EQ(SettingsPage::readPort(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST_F(SettingsDialogTest, TheProxySaveTable) {
    // Text that cannot be read as a number, or none at all, is saved as no port. A number outside
    // 1 to 65535 is refused, which the rows 0, 65535 and 65536 test at the edges.
    const struct {
        const char* port;
        bool saved;
        std::optional<int> storedPort;
    } cases[] = {{" 3128 ", true, 3128}, {"0x1F90", true, 8080}, {"010", true, 10},    {"31x8", true, {}},
                 {"", true, {}},         {"0", false, {}},       {"65536", false, {}}, {"65535", true, 65535}};
    for (const auto& c : cases) {
        SettingsPage* settings = open();
        settings->selectTab(SettingsPage::proxy);
        settings->chooseProxyMode(ProxyMode::manual);
        typeInto(settings->hostField(), QStringLiteral("  proxy.lan "));
        typeInto(settings->portField(), QString::fromLatin1(c.port));
        typeInto(settings->userField(), QStringLiteral(" anna "));
        typeInto(settings->passwordField(), QStringLiteral(" pw 1 "));
        // Earlier rows stay in the store, so a refused save is compared with what the previous row
        // left and not with an empty port.
        const ProxySettings before = stored();
        settings->saveButton()->click();
        run(50);
        settle();
        if (c.saved) {
            EXPECT_TRUE(settings->proxyProblem().isEmpty()) << c.port;
            ASSERT_NE(SnackBar::current(window.get()), nullptr) << c.port;
            EXPECT_EQ(SnackBar::current(window.get())->text(), text("modal.settings.proxy.saved"));
            EXPECT_EQ(stored().mode, ProxyMode::manual);
            // Host and user name lose the spaces around them; the password keeps its own, since
            // they may be part of it.
            EXPECT_EQ(stored().host, "proxy.lan");
            EXPECT_EQ(stored().username, "anna");
            EXPECT_EQ(stored().password, " pw 1 ");
            EXPECT_EQ(stored().port, c.storedPort) << c.port;
        } else {
            EXPECT_EQ(settings->proxyProblem(), text("modal.settings.proxy.port.range")) << c.port;
            EXPECT_EQ(stored().port, before.port) << c.port;
        }
        // A bar left standing would be taken for the next row's answer.
        SnackBar* bar = SnackBar::current(window.get());
        if (bar)
            bar->dismiss();
        close();
    }
    // The password, spaces included, is held by the secure store under its own key.
    EXPECT_TRUE(secure.entries().value(QStringLiteral("proxy.password")) == QStringLiteral(" pw 1 "));
}

// Tab enters the proxy modes on the one chosen, in either direction, and the arrows choose
// another, which Tab then enters on.
TEST_F(SettingsDialogTest, TabEntersTheProxyModesOnTheOneChosen) {
    SettingsPage* settings = open();
    page->window()->activateWindow();
    // QApplication::focusWidget() gives a widget only while one of the program's windows is
    // active, and the key presses below are sent to that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page->window()));
    settings->selectTab(SettingsPage::proxy);
    settle();
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
    };
    // Gives "none" for a focused widget that is not a checked radio button, so a focus on the
    // wrong mode fails the comparison as well.
    const auto checked = [](const QWidget* w) {
        const auto* radio = qobject_cast<const QRadioButton*>(w);
        return (radio && radio->isChecked() ? radio->text() : QStringLiteral("none")).toStdString();
    };
    const auto translate = [](const char* k) {
        return LocaleService::instance().translate(QString::fromLatin1(k)).toStdString();
    };
    const std::string automatic = translate("modal.settings.proxy.auto");
    const std::string manual = translate("modal.settings.proxy.manual");
    settings->saveButton()->setFocus(Qt::TabFocusReason);
    // In automatic mode one step back from Save reaches the modes, because the manual fields do
    // not take part in the Tab order.
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(checked(QApplication::focusWidget()), automatic);
    key(Qt::Key_Down);
    EXPECT_EQ(settings->proxyMode(), ProxyMode::manual);
    EXPECT_EQ(checked(QApplication::focusWidget()), manual);
    settings->saveButton()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 5; ++i)  // the password, user name, port and host fields, then the modes
        key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(checked(QApplication::focusWidget()), manual);
    // Forward from the chosen mode, Tab leaves the whole group in one step and does not visit the
    // other modes.
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), settings->hostField());
    settings->chooseProxyMode(ProxyMode::none);
    settings->saveButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(checked(QApplication::focusWidget()), translate("modal.settings.proxy.none"));
}

TEST_F(SettingsDialogTest, ManualThenNoneStoresNoneWithTheTypedFieldsAndCloseWithoutSavingKeepsTheMode) {
    SettingsPage* settings = open();
    settings->selectTab(SettingsPage::proxy);
    EXPECT_EQ(settings->proxyMode(), ProxyMode::automatic);
    settings->chooseProxyMode(ProxyMode::manual);
    typeInto(settings->hostField(), QStringLiteral("proxy.lan"));
    typeInto(settings->portField(), QStringLiteral("3128"));
    // Leaving manual mode hides the fields but does not clear them, so the save below still stores
    // host and port beside the mode none.
    settings->chooseProxyMode(ProxyMode::none);
    EXPECT_FALSE(settings->hostField()->isVisible());
    settings->saveButton()->click();
    run(50);
    EXPECT_EQ(stored().mode, ProxyMode::none);
    EXPECT_EQ(stored().host, "proxy.lan");
    EXPECT_EQ(stored().port, 3128);
    close();

    settings = open();
    EXPECT_EQ(settings->proxyMode(), ProxyMode::none);
    // Chosen but not saved: the next opening reads the store again and shows none.
    settings->chooseProxyMode(ProxyMode::manual);
    close();
    EXPECT_EQ(open()->proxyMode(), ProxyMode::none);
}

TEST_F(SettingsDialogTest, AnUnavailableSecureStoreIsToldAndThePasswordIsNotStored) {
    secure.setFailing(true);
    SettingsPage* settings = open();
    settings->selectTab(SettingsPage::proxy);
    settings->chooseProxyMode(ProxyMode::manual);
    typeInto(settings->hostField(), QStringLiteral("proxy.lan"));
    typeInto(settings->userField(), QStringLiteral("anna"));
    typeInto(settings->passwordField(), QStringLiteral("pw-secret-9"));
    secrets << QStringLiteral("pw-secret-9");
    settings->saveButton()->click();
    // The wait goes past the secure store's time limit, so the outcome is settled whether the
    // store reports its failure early or lets the time run out.
    run(StoreService::kSecureStoreTimeoutMs + 100);
    settle();
    EXPECT_EQ(settings->proxyProblem(), text("modal.settings.proxy.secure.unavailable"));
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);
    // The file on disk is searched, because a password written there in plain text would not show
    // in the dialog.
    QFile file(home.file(QStringLiteral(".quillora/") + StoreService::storeFileName()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("pw-secret-9"));
}

TEST_F(SettingsDialogTest, TheLogLevelIsAppliedPersistedAndShownOnReopen) {
    SettingsPage* settings = open();
    settings->selectTab(SettingsPage::logs);
    EXPECT_EQ(settings->levelShown(), "info");
    static_cast<CustomPopupMenu*>(settings->levelBox())->openMenu();
    settle();
    // Searched from the window, since the entry of an open menu need not be a child of the
    // settings page.
    auto* error = window->findChild<MyButton*>(QStringLiteral("level.error"));
    ASSERT_NE(error, nullptr);
    error->click();
    // The shown level and the logger change with the click itself, where "error" maps to SEVERE;
    // saving it takes the run() that follows.
    EXPECT_EQ(settings->levelShown(), "error");
    EXPECT_EQ(Logging::rootLevel(), LogLevel::SEVERE);
    run(50);
    settle();
    EXPECT_TRUE(store->done.contains(QStringLiteral("setting")));
    EXPECT_TRUE(page->settingsModal()->isVisible());
    close();
    EXPECT_EQ(open()->levelShown(), "error");
    // The setting outlives this test in its singleton, and the test expects to start from "info".
    SignerSettings::instance().setLogLevel(QStringLiteral("info"));
}

TEST_F(SettingsDialogTest, AFailedLogExportIsTold) {
    // One flag is set in each pass, because the two failures have different messages: a refused
    // file name and an archive that could not be written.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the chosen name refused" : "the archive not written");
        store->exportFails = !refused;
        store->exportRefused = refused;
        SettingsPage* settings = open();
        settings->selectTab(SettingsPage::logs);
        settings->exportButton()->click();
        run(50);
        settle();
        ASSERT_NE(SnackBar::current(window.get()), nullptr);
        EXPECT_EQ(SnackBar::current(window.get())->text(),
                  text(refused ? "modal.file.save.refused" : "modal.settings.log.download.failed"));
        close();
    }
}

// The program's own store: without a key for the log export the press asks no place to save and
// the dialog's bar says the export is not configured; with one it asks, and a cancel says nothing.
TEST_F(SettingsDialogTest, WithoutAnExportKeyNoSaveDialogIsAskedAndTheBarSaysSo) {
    FakeFileDialogs dialogs;
    ASSERT_TRUE(QDir().mkpath(StoreService::instance().sandboxLogs()));
    // The page goes before the bloc it was built on is replaced. The new bloc has to be provided
    // to the window before the next AuthPage is made.
    delete page;
    AuthServices services = fakeAuthServices(repo, store);
    services.store = std::make_shared<StoreServiceAuthStore>();
    start(std::move(services));
    AuthBloc::provide(window.get(), bloc.get());
    // Returns the bar's text, or an empty string when no bar is shown, which is how a cancelled
    // save dialog is recognised below.
    const auto exportOnce = [&] {
        SettingsPage* settings = open();
        settings->selectTab(SettingsPage::logs);
        settings->exportButton()->click();
        run(50);
        // The real store does its work outside the test clock, so this waits up to ten seconds for
        // the bloc to finish while it keeps the clock moving.
        EXPECT_TRUE(spinUntil([&] { return !bloc->logExportRunning(); }, 10000, [&] { clock.advance(10); }));
        settle();
        const SnackBar* bar = SnackBar::current(window.get());
        return bar ? bar->text() : QString();
    };
    ASSERT_FALSE(LogExport::configured());
    inEveryLook([&](LanguageTypes, bool, const QString& suffix) {
        // The page was deleted before the loop, so each look makes its own and deletes it at the
        // end, with the dialog closed first.
        page = show(new AuthPage);
        EXPECT_EQ(exportOnce(), text("modal.settings.log.download.unconfigured"));
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join('\n').toStdString();
        saveShot(QStringLiteral("settings-logs-unconfigured") + suffix);
        close();
        delete page;
    });

    QFile props(home.file(QStringLiteral("environment.properties")));
    ASSERT_TRUE(props.open(QIODevice::WriteOnly));
    props.write("log.export.key=0123456789abcdefghijklmnopqrstuv\nlog.export.nonce=NONCE-0123456789\n");
    props.close();
    // The properties are held by a singleton, so a changed variable counts only after
    // resetInstance(). The guard does both again in reverse, even when an assertion ends the test
    // early, so later tests do not inherit the key.
    qputenv("QUILLORA_ENVIRONMENT", props.fileName().toLocal8Bit());
    const auto restore = qScopeGuard([] {
        qunsetenv("QUILLORA_ENVIRONMENT");
        EnvironmentProperties::resetInstance();
    });
    EnvironmentProperties::resetInstance();
    ASSERT_TRUE(LogExport::configured());
    run(10000, 100);  // the last bar goes
    // exportOnce() reads whichever bar is showing, so the message from the loop must be gone
    // before an empty answer can mean anything.
    ASSERT_EQ(SnackBar::current(window.get()), nullptr);
    page = show(new AuthPage);
    EXPECT_EQ(exportOnce(), QString());
    EXPECT_EQ(dialogs.shown.size(), 1);
}

TEST_F(SettingsDialogTest, EveryTextFollowsALanguageChangeWhileShownAndOnTheNextOpening) {
    Globals::instance().realmKey = QStringLiteral("ACME");
    SettingsPage* settings = open();
    SettingsModal* modal = page->settingsModal();
    ASSERT_EQ(foreignTexts(modal, LanguageTypes::italiano), QStringList());
    settings->selectTab(SettingsPage::proxy);
    settings->chooseProxyMode(ProxyMode::manual);
    typeInto(settings->hostField(), QStringLiteral("proxy.lan"));
    // Above 65535, so the save leaves a message on the page, and that message has to follow the
    // language too.
    typeInto(settings->portField(), QStringLiteral("70000"));
    settings->saveButton()->click();
    settle();
    ASSERT_EQ(settings->proxyProblem(), text("modal.settings.proxy.port.range"));

    // The login machine's language state closes the dialog; the language itself changes it in place.
    LocaleService::instance().changeNow(LanguageTypes::english);
    settle();
    // The same pointer shows that the page was translated in place and not built anew, which is
    // what keeps the tab and the typed text.
    ASSERT_EQ(modal->page(), settings);
    EXPECT_EQ(foreignTexts(modal, LanguageTypes::english), QStringList());
    EXPECT_EQ(settings->proxyProblem(), text("modal.settings.proxy.port.range"));
    // Still on the same tab, with what was typed.
    EXPECT_EQ(settings->currentTab(), SettingsPage::proxy);
    EXPECT_EQ(settings->hostField()->text(), "proxy.lan");

    // Changed while the dialog was closed: the next opening shows the new language, title included.
    close();
    // This time the change goes through the bloc as an event, while the modal has no page to
    // translate.
    send(std::make_shared<const OnChangeLanguages>(LanguageTypes::italiano));
    run(50);
    open();
    EXPECT_EQ(foreignTexts(modal, LanguageTypes::italiano), QStringList());
}

TEST_F(SettingsDialogTest, TheExportButtonSaysTheExportRunsAndTakesNoSecondPress) {
    // Long enough for the second press and the extra event to arrive while the first export is
    // still running.
    store->exportDelayMs = 2000;
    SettingsPage* settings = open();
    settings->selectTab(SettingsPage::logs);
    EXPECT_FALSE(settings->exportShownRunning());
    settings->exportButton()->click();
    run(50);
    settle();
    EXPECT_TRUE(settings->exportShownRunning());
    EXPECT_FALSE(settings->exportButton()->isEnabled());
    settings->exportButton()->click();
    // The event goes past the grey button straight to the bloc, so the bloc has to drop it by
    // itself. By the end 2550 ms have passed, more than the export's 2000, and the count is still
    // one.
    bloc->add(sharedEvent<OnDownloadLog>());
    run(2500);
    settle();
    EXPECT_EQ(store->exports, 1);
    EXPECT_FALSE(settings->exportShownRunning());
    EXPECT_TRUE(settings->exportButton()->isEnabled());
}

// A first start knows no sign-in and no realm: the information tab shows neither, and the grey
// Reset's tooltip says why it cannot be used yet.
TEST_F(SettingsDialogTest, TheFirstStartPicture) {
    inEveryLook([&](LanguageTypes, bool, const QString& suffix) {
        delete page;
        page = show(new AuthPage);
        SettingsPage* settings = open();
        ASSERT_FALSE(settings->signInLine()->isVisible());
        ASSERT_FALSE(settings->resetButton()->isEnabled());
        // No pointer hovers over the button in a test, so the tooltip is told to show before the
        // picture is taken.
        tooltipOf(settings->resetButton())->showNow();
        ASSERT_TRUE(tooltipOf(settings->resetButton())->isVisible());
        saveShot(QStringLiteral("settings-information-first-start") + suffix);
        close();
    });
}

// The three tabs, in both languages and both themes.
TEST_F(SettingsDialogTest, Screenshots) {
    Globals::instance().realmKey = QStringLiteral("ACME");
    Signer::instance().lastLogin = QStringLiteral("2026-12-14 09:30:12");
    inEveryLook([&](LanguageTypes, bool, const QString& suffix) {
        delete page;
        page = show(new AuthPage);
        SettingsPage* settings = open();
        saveShot(QStringLiteral("settings-information") + suffix);
        settings->selectTab(SettingsPage::proxy);
        settings->chooseProxyMode(ProxyMode::manual);
        typeInto(settings->hostField(), QStringLiteral("proxy.lan"));
        // A port out of range, so that the proxy picture includes the error message.
        typeInto(settings->portField(), QStringLiteral("70000"));
        settings->saveButton()->click();
        settle();
        saveShot(QStringLiteral("settings-proxy") + suffix);
        settings->selectTab(SettingsPage::logs);
        settle();
        tooltipOf(settings->exportButton())->showNow();
        saveShot(QStringLiteral("settings-logs") + suffix);
        close();
    });
}

}  // namespace
