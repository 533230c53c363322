/*
 * Checks the company sign-in page that the login page shows in place of the credentials form when
 * OAuth2 is on and a realm is set. The first fixture uses fake services and changes Globals and
 * Signer directly, so each test picks the discovery result, the texts or the refusal that it
 * needs. The second fixture runs the real services against the simulator, from typing the realm to
 * the signed-in state. In both, the widgets follow the bloc, so a test sends an event or clicks,
 * lets time run, and only then looks at the page.
 */
#include "login_ui_fixture.h"

#include "auth/view/auth_form.h"
#include "auth/view/auth_page.h"
#include "auth/view/auth_waiting.h"
#include "auth/view/oauth_page.h"
#include "widgets/my_button.h"
#include "widgets/my_switch.h"
#include "widgets/snack_bar.h"

#include "fake_auth_services.h"
#include "sign_in_support.h"

#include <QElapsedTimer>
#include <QLineEdit>

namespace {

class OauthPageTest : public LoginUiFixture {
protected:
    // The flag and the realm key together select the OAuth2 page. They are set before the bloc
    // starts; a test that needs other values changes them before it builds the page.
    OauthPageTest() {
        Globals::instance().oauth2Flag = QStringLiteral("true");
        Globals::instance().realmKey = QStringLiteral("ACME");
        Signer::instance().oauth.title = QStringLiteral("Acme Entra");
        Signer::instance().oauth.description = QStringLiteral("Accesso aziendale Acme");
        startBloc();
    }
    AuthPage* page = nullptr;
};

TEST_F(OauthPageTest, AnEmptyRealmShowsTheCredentialsForm) {
    // The flag stays "true" here, which shows that the flag without a realm is not enough.
    Globals::instance().realmKey.clear();
    page = show(new AuthPage);
    EXPECT_FALSE(page->showsOauth());
    EXPECT_TRUE(page->form()->isVisible());
}

TEST_F(OauthPageTest, ShowsTheDiscoveredTextsAndBackResetsToTheForm) {
    page = show(new AuthPage);
    ASSERT_TRUE(page->showsOauth());
    OauthPage* oauth = page->oauthPage();
    EXPECT_TRUE(oauth->isVisible());
    EXPECT_EQ(oauth->title(), "Acme Entra");
    EXPECT_EQ(oauth->description(), "Accesso aziendale Acme");
    EXPECT_EQ(oauth->mainButtonText(), text("v3.login.oauth2.btm"));

    // Empty texts from discovery: the page's own.
    Signer::instance().oauth.title.clear();
    Signer::instance().oauth.description.clear();
    // The cleared texts are plain fields, so an event is sent to have the page look at them again.
    send<OnSettingsDialogClosingEvent>();
    run(20);
    settle();
    EXPECT_EQ(oauth->title(), text("v3.login.oauth2.title"));
    EXPECT_EQ(oauth->description(), text("v3.login.oauth2.description"));

    static_cast<MyButton*>(oauth->backButton())->click();
    EXPECT_TRUE(Globals::instance().realmKey.isEmpty());
    // The realm key is cleared at the click itself, but the change back to the form takes time.
    // The flag and the stored settings are checked after it.
    run(500);
    settle();
    EXPECT_FALSE(page->showsOauth());
    EXPECT_TRUE(page->form()->isVisible());
    EXPECT_EQ(Globals::instance().oauth2Flag, "false");
    EXPECT_TRUE(store->done.contains(QStringLiteral("resetAll")));
}

// The failed discovery changes both the description and the label of the main button. The fake's
// effect flips discoveryOk during the retry, so a single click, counted as one discovery, brings
// the sign-in label back.
TEST_F(OauthPageTest, AFailedDiscoveryOffersARetryThatSwitchesTheButtonBack) {
    Globals::instance().discoveryOk = false;
    page = show(new AuthPage);
    OauthPage* oauth = page->oauthPage();
    EXPECT_EQ(oauth->description(), text("v3.error.discovery"));
    EXPECT_EQ(oauth->mainButtonText(), text("v3.login.discovery.retry.btm"));
    repo->discoveryEffect = [] { Globals::instance().discoveryOk = true; };
    oauth->mainButton()->click();
    run(300);
    settle();
    EXPECT_EQ(repo->discoveries, 1);
    EXPECT_EQ(oauth->mainButtonText(), text("v3.login.oauth2.btm"));
}

TEST_F(OauthPageTest, ARefusedSignInShowsItsMessageOnceForFiveSeconds) {
    page = show(new AuthPage);
    // The exchange of a code the service refuses.
    repo->tokenAnswer = [] {
        // The answer is a refusal with code 028A, which the page has to turn into the "user
        // disabled" text. The event below goes straight to the code exchange, with no browser
        // involved.
        QLCGetSignerResponse refused = QLCGetSignerResponse::empty();
        refused.success = false;
        refused.errorCode = QStringLiteral("028A");
        return refused;
    };
    send<OnTokenEntraIDEvent>();
    run(700);
    settle();
    SnackBar* bar = SnackBar::current(window.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), text("code.error.auth.user.disabled"));
    EXPECT_EQ(bar->durationMs(), OauthPage::kFailureMs);
    // A refusal leaves the state at edit, so the user can try again.
    EXPECT_EQ(bloc->state()->authType, AuthStateType::edit);
    // Runs 100 ms past the bar's whole duration. No second bar may follow, since the message
    // belongs to one refusal.
    run(OauthPage::kFailureMs + 100);
    settle();
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);
}

TEST_F(OauthPageTest, ALowWindowShrinksLogoAndTexts) {
    page = show(new AuthPage);
    // The width stays at 900 in both sizes, so the height alone decides: 300 gives a logo of 100
    // and a title of 14, 700 gives 230 and 20.
    resizeWindow(page, 900, 300);
    const OauthPage::Metrics m = page->oauthPage()->metrics();
    EXPECT_EQ(m.logoWidth, 100);
    EXPECT_EQ(m.titleSize, 14);
    EXPECT_EQ(m.descriptionSize, 10);
    resizeWindow(page, 900, 700);
    EXPECT_EQ(page->oauthPage()->metrics().logoWidth, 230);
    EXPECT_EQ(page->oauthPage()->metrics().titleSize, 20);
}

// The page with its own title and description, in both languages and both themes.
TEST_F(OauthPageTest, Screenshots) {
    Signer::instance().oauth.title.clear();
    Signer::instance().oauth.description.clear();
    inEveryLook([&](LanguageTypes, bool, const QString& suffix) {
        page = show(new AuthPage);
        saveShot(QStringLiteral("login-oauth2") + suffix);
        // Each look builds its own page, so the old one is removed before the next is shown.
        delete page;
        page = nullptr;
        settle();
    });
}

// The whole Entra ID road through the real login page: the realm typed and checked against the
// simulator's discovery, the page's button, the browser on the simulator's authorize page, the
// loopback redirect and the code exchange, to the signed-in state.
class EntraIdThroughThePage : public SignInFixture {
protected:
    // Theme, styles and language are in place before the first widget is created. The bloc is
    // provided on the window, and the page, a child of that window, is created later in the test.
    EntraIdThroughThePage() {
        ThemeCustomizer::fromStoredText(std::nullopt);
        AppStyle::init();
        LocaleService::instance().changeNow(LanguageTypes::italiano);
        bloc = std::make_unique<AuthBloc>(realAuthServices());
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        AuthBloc::provide(window.get(), bloc.get());
    }
    // The widgets go first because they use the bloc, and the bloc goes before the styles are
    // reset.
    ~EntraIdThroughThePage() override {
        window.reset();
        bloc.reset();
        AppStyle::resetInstance();
    }
    // Feeds real elapsed time into the virtual clock, because the simulator answers in real time
    // while timers and animations wait for the virtual one. With turns at 12 ms and 30 ms the
    // clock moves by 12 and then by 18.
    bool runUntil(const std::function<bool()>& done) {
        QElapsedTimer real;
        real.start();
        qint64 last = 0;
        return spinUntil([&] {
            const qint64 now = real.elapsed();
            clock.advance(now - last);
            last = now;
            return done();
        });
    }

    // Declared first, so it is constructed before the bloc and the window and destroyed after
    // them.
    VirtualTime clock;
    std::unique_ptr<AuthBloc> bloc;
    std::unique_ptr<QWidget> window;
};

TEST_F(EntraIdThroughThePage, TheRealmThePageAndTheRedirectSignIn) {
    auto* page = new AuthPage(window.get());
    page->setGeometry(window->rect());
    window->show();
    AuthForm* form = page->form();
    ASSERT_TRUE(runUntil([&] { return form->isVisible(); }));
    form->domainSwitch()->click();
    form->realmField()->setFocus();
    QTest::keyClicks(form->realmField(), QStringLiteral("acme"));
    form->actionButton()->click();
    // The realm has to be verified before its key is read; "acme" as typed is stored as "ACME".
    ASSERT_TRUE(runUntil([&] { return form->realmCheck().domainVerified; }));
    EXPECT_EQ(Globals::instance().realmKey, "ACME");
    // The simulator's realm keeps OAuth2 off for the other tests; here its service has it on.
    Globals::instance().oauth2Flag = QStringLiteral("true");
    // Chosen before the button is pressed, because the sign-in that it starts needs the address to
    // which the browser is sent back.
    Signer::instance().oauth.redirectUri = freeLoopbackRedirect();
    bloc->add(sharedEvent<OnSettingsDialogClosingEvent>());
    ASSERT_TRUE(runUntil([&] { return page->showsOauth(); }));
    EXPECT_EQ(page->oauthPage()->title(), "Entra ID");

    page->oauthPage()->mainButton()->click();
    // The address to open is collected in a list instead of reaching a desktop browser. The test
    // checks the waiting cover first, then plays the browser's part with browse(), whose redirect
    // lets the code exchange finish.
    ASSERT_TRUE(runUntil([&] { return !browser.opened.isEmpty(); }));
    EXPECT_TRUE(page->waiting()->covering());
    browse(browser.opened.takeFirst());
    ASSERT_TRUE(runUntil([&] { return bloc->state()->authType == AuthStateType::success; }));
    EXPECT_TRUE(Signer::instance().loggedIn);
    EXPECT_EQ(Signer::instance().auth.userId, "lbianchi");
}

}  // namespace
