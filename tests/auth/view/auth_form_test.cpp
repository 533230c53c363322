/*
 * Drives the login page through its widgets, with clicks and key presses, while the machine behind
 * it runs on fakes and virtual time. Tests open the page, act on the form, then call run() for the
 * machine's answers and settle() before looking at the widgets. Later fixtures replace the bloc
 * with one that has a biometric service or documents kept at logout, which must happen before a
 * page is opened. Screenshot tests repeat their steps in each look and build a new page for each.
 */
#include "login_ui_fixture.h"

#include "auth/view/auth_form.h"
#include "auth/view/auth_page.h"
#include "auth/view/auth_waiting.h"
#include "auth/view/login_notice.h"
#include "auth/view/oauth_page.h"
#include "platform/bloc/menu_events.h"
#include "theme/brand_color.h"
#include "widgets/my_button.h"
#include "widgets/my_dialog.h"
#include "widgets/my_switch.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QLineEdit>

namespace {

using T = AuthStateType;

class AuthFormTest : public LoginUiFixture {
protected:
    AuthFormTest() {
        repo->discoveryEffect = [this] {
            // Read when discovery runs, not when the lambda is made, so a test can change
            // discoveredRealm between two checks on the same page.
            ClientEnvironment::quilEnv().realm = discoveredRealm;
            ClientEnvironment::quilEnv().key = discoveredRealm + QStringLiteral("1");
            Globals::instance().discoveryOk = true;
        };
        startBloc();
    }
    AuthPage* openPage() {
        page = show(new AuthPage);
        return page;
    }
    AuthForm* form() const { return page->form(); }
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // Turns domain mode on and asks to verify realm.
    void verifyRealm(const QString& realm) {
        // The click toggles, so this helper expects domain mode to be off. The realm field accepts
        // typing only once the mode is on, hence settle() before it.
        form()->domainSwitch()->click();
        settle();
        type(form()->realmField(), realm);
        form()->actionButton()->click();
        // Lets the discovery answer reach the form, so callers can look at the result at once.
        run(300);
        settle();
    }

    QString discoveredRealm = QStringLiteral("ACME");
    AuthPage* page = nullptr;
};

TEST_F(AuthFormTest, TheRealmFieldTakesLettersAndDashUpperCasedUpToTen) {
    openPage();
    form()->domainSwitch()->click();
    settle();
    QLineEdit* realm = form()->realmField();
    ASSERT_TRUE(realm->isEnabled());
    // The digit is dropped and the letters are raised: "a-1b" leaves "A-B".
    type(realm, QStringLiteral("a-1b"));
    EXPECT_EQ(realm->text(), "A-B");
    // Three characters are there already, so only seven of these nine letters fit into ten:
    // "cdefghi" goes in, "jk" is lost.
    type(realm, QStringLiteral("cdefghijk"));
    EXPECT_EQ(realm->text(), "A-BCDEFGHI");
    // Two letters are too short to check: the blue button does nothing.
    realm->clear();
    type(realm, QStringLiteral("ab"));
    form()->actionButton()->click();
    // Waits well beyond a discovery answer, so a request that was merely late would be counted
    // too.
    run(500);
    EXPECT_EQ(repo->discoveries, 0);
}

TEST_F(AuthFormTest, TheRealmCheckDrivesTheButtonItsColourAndTheRedBorder) {
    openPage();
    const BrandColor& brand = BrandColor::instance();
    form()->domainSwitch()->click();
    settle();
    // With the domain mode on, the credentials stay locked until the realm is verified.
    EXPECT_FALSE(form()->fieldsEnabled());
    EXPECT_FALSE(form()->userIdField()->isEnabled());
    EXPECT_EQ(form()->actionButton()->currentBackground(), brand.primary);

    // Another realm: red border, realm key dropped, fields still locked; typing clears the border.
    discoveredRealm = QStringLiteral("OTHER");
    type(form()->realmField(), QStringLiteral("acme"));
    form()->actionButton()->click();
    run(300);
    settle();
    EXPECT_TRUE(form()->realmCheck().domainMismatch);
    EXPECT_EQ(form()->actionButton()->borderColor(), brand.alert);
    EXPECT_TRUE(Globals::instance().realmKey.isEmpty());
    EXPECT_FALSE(form()->passwordField()->isEnabled());
    // The letter is added to what is there, so the field now holds "ACMEX". The next check relies
    // on that text.
    type(form()->realmField(), QStringLiteral("x"));
    settle();
    EXPECT_FALSE(form()->actionButton()->borderColor().has_value());

    // The right realm: fields open, the button turns green and signs in.
    discoveredRealm = QStringLiteral("ACMEX");
    // The same button verifies again, since the realm is not yet accepted. Only the discovered
    // realm has changed, to the one now in the field.
    form()->actionButton()->click();
    run(300);
    settle();
    EXPECT_TRUE(form()->realmCheck().domainVerified);
    EXPECT_TRUE(form()->passwordField()->isEnabled());
    EXPECT_EQ(form()->actionButton()->currentBackground(), brand.accent);
    EXPECT_FALSE(form()->actionButton()->borderColor().has_value());
}

TEST_F(AuthFormTest, TheEyeShowsAndHidesThePassword) {
    openPage();
    QLineEdit* password = form()->passwordField();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The action is found by its object name, so renaming it in the form breaks this test.
    auto* eye = password->findChild<QAction*>(QStringLiteral("eye"));
    ASSERT_NE(eye, nullptr);
    eye->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    eye->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    // The keys reach it too: the Tab stop after the field, where Space and Enter do the tap.
    password->window()->activateWindow();
    // Keyboard focus is given only to widgets of the active window, so the Tab step below would
    // prove nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(password->window()));
    password->setFocus(Qt::TabFocusReason);
    QTest::keyClick(password, Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    // The focus lies on the button that the line edit made for the action, not on the action
    // itself. Its associated objects tell whether it is the right one.
    ASSERT_TRUE(focus && eye->associatedObjects().contains(focus))
        << (focus ? focus->metaObject()->className() : "none");
    QTest::keyClick(focus, Qt::Key_Space);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
}

TEST_F(AuthFormTest, EnterSignsInOnceAndTheVeilTakesEverythingTyped) {
    // The slow answer keeps the sign-in running, and so the veil up, while the keys below are
    // pressed.
    repo->answerDelayMs = 2000;
    openPage();
    type(form()->userIdField(), QStringLiteral("lbianchi"));
    type(form()->passwordField(), QStringLiteral("Password2"));
    // Typed into the widget and not through typeCredentials(), so it has to be added by hand for
    // the log check in TearDown().
    secrets << QStringLiteral("Password2");
    QTest::keyClick(form()->passwordField(), Qt::Key_Return);
    run(100);
    settle();
    // Only 100 ms of the 2000 have passed, so the machine is still waiting for the repository.
    ASSERT_TRUE(page->waiting()->covering());
    // Under the veil: the keyboard goes to the veil, Enter signs nobody in, typing changes nothing.
    QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus, page->waiting());
    // Keys go to whichever widget holds the focus, as a user's would. Sending them to the password
    // field directly would bypass the veil.
    QTest::keyClicks(focus, QStringLiteral("zz"));
    QTest::keyClick(focus, Qt::Key_Return);
    QTest::keyClick(focus, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->waiting());
    EXPECT_EQ(form()->passwordField()->text(), "Password2");
    // Passes the 2000 ms answer with room for a second one to begin, so a sign-in started by the
    // Enter under the veil would show up in the count.
    run(3000);
    settle();
    EXPECT_EQ(repo->logins.size(), 1);
    EXPECT_EQ(repo->logins.first().userId, "lbianchi");
    EXPECT_EQ(bloc->state()->authType, AuthStateType::success);
}

TEST_F(AuthFormTest, AFailureShowsItsMessageOnceForThreeSeconds) {
    openPage();
    type(form()->userIdField(), QStringLiteral("lbianchi"));
    type(form()->passwordField(), QStringLiteral("abc"));
    // Which of the two buttons is shown depends on whether the form has its realm row, and either
    // one starts the sign-in.
    form()->loginButton()->isVisible() ? form()->loginButton()->click() : form()->actionButton()->click();
    run(50);
    settle();
    SnackBar* bar = SnackBar::current(window.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), text("code.error.auth.failed"));
    EXPECT_EQ(bar->durationMs(), AuthForm::kFailureMs);
    EXPECT_EQ(bar->background(), BrandColor::instance().danger);
    // The bloc has left the failure state by now, so the message and the red password have to last
    // without it.
    EXPECT_EQ(bloc->state()->authType, AuthStateType::initial);  // shown, so drawn as initial again
    EXPECT_TRUE(form()->passwordField()->styleSheet().contains(QStringLiteral("#ffed230d")));
    // The display time runs on the virtual clock. The extra 100 ms step over its end.
    run(AuthForm::kFailureMs + 100);
    settle();
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);

    // A later state shows nothing again and draws the password without red.
    send<OnSettingsDialogClosingEvent>();
    run(50);
    settle();
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);
    EXPECT_FALSE(form()->passwordField()->styleSheet().contains(QStringLiteral("#ffed230d")));
    // What was typed and the focus stay across the states.
    EXPECT_EQ(form()->userIdField()->text(), "lbianchi");
}

TEST_F(AuthFormTest, ANewAttemptTakesTheLastFailuresMessageAway) {
    // Applies to the second attempt. The first failure is expected after 50 ms, so it must not
    // depend on an answer that takes 2000 ms.
    repo->answerDelayMs = 2000;
    openPage();
    type(form()->userIdField(), QStringLiteral("lbianchi"));
    type(form()->passwordField(), QStringLiteral("abc"));
    QTest::keyClick(form()->passwordField(), Qt::Key_Return);
    run(50);
    settle();
    ASSERT_NE(SnackBar::current(window.get()), nullptr);

    // Well within the message's three seconds, the right password: the failure is no longer true.
    type(form()->passwordField(), QStringLiteral("Password2"));
    secrets << QStringLiteral("Password2");
    QTest::keyClick(form()->passwordField(), Qt::Key_Return);
    run(50);
    settle();
    // The new attempt is still running here, so the message went when the attempt began and not
    // when it succeeded.
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);
    run(3000);
    settle();
    EXPECT_EQ(bloc->state()->authType, AuthStateType::success);
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);
}

TEST_F(AuthFormTest, TheSessionExpiryMessageShowsOnce) {
    openPage();
    send<OnLogoutSessionEvent>();
    run(50);
    settle();
    SnackBar* bar = SnackBar::current(window.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), text("code.error.session.expired"));
    // Closed by hand, so that a bar seen after the next state could only be a new one.
    bar->dismiss();
    settle();
    send<OnSettingsDialogClosingEvent>();
    run(50);
    settle();
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);
}

TEST_F(AuthFormTest, TheLayoutFollowsTheWindowHeight) {
    // The heights sit on both sides of the limits, 349 and 350, 699 and 700, where the gaps
    // change. Below 350 the gaps are 1 and the logo takes what is left: 300 gives 12 and 349 gives
    // 61, both 288 less than the window. It then stays at 62. At 12 the logo is not shown.
    const struct {
        int height;
        AuthForm::Metrics metrics;
        bool logo;
    } cases[] = {
        {300, {1, 1, 1, 1, 12}, false},  {349, {1, 1, 1, 1, 61}, true},    {350, {7, 12, 4, 14, 62}, true},
        {699, {7, 12, 4, 14, 62}, true}, {700, {14, 24, 8, 21, 62}, true}, {900, {14, 24, 8, 21, 62}, true},
    };
    openPage();
    for (const auto& c : cases) {
        // The window is 800 wide, more than the panel's 600 limit, so the width check below tests
        // the limit and not the window.
        resizeWindow(page, 800, c.height);
        const AuthForm::Metrics m = form()->metrics();
        EXPECT_EQ(m.topGap, c.metrics.topGap) << c.height;
        EXPECT_EQ(m.logoGap, c.metrics.logoGap) << c.height;
        EXPECT_EQ(m.labelGap, c.metrics.labelGap) << c.height;
        EXPECT_EQ(m.bottomGap, c.metrics.bottomGap) << c.height;
        EXPECT_EQ(m.logoHeight, c.metrics.logoHeight) << c.height;
        EXPECT_EQ(m.logoShown(), c.logo) << c.height;
        // The white panel: at most 600 wide, at least min(height, 410) high, centred.
        const QRect panel = page->panel()->geometry();
        EXPECT_EQ(panel.width(), 600) << c.height;
        // A window lower than kFormMinHeight cannot hold the full panel, so the window's own
        // height is the least then.
        EXPECT_GE(panel.height(), qMin(c.height, AuthPage::kFormMinHeight)) << c.height;
        EXPECT_LE(panel.height(), c.height) << c.height;
        EXPECT_EQ(panel.center().x(), page->rect().center().x()) << c.height;
        // Above its least height the panel ends with the form's last row, without empty room below.
        if (panel.height() > qMin(c.height, AuthPage::kFormMinHeight) && panel.height() < c.height) {
            // The settings button stands in the last row. Its bottom edge is mapped into the
            // panel, so the difference is the empty room below it, of which up to 12 pixels are
            // allowed.
            QWidget* last = form()->settingsButton();
            const int lastBottom = last->mapTo(page->panel(), QPoint(0, last->height())).y();
            EXPECT_LE(panel.height() - lastBottom, 12) << c.height;
        }
    }
}

TEST_F(AuthFormTest, AfterAFirstSignInTheSingleButtonReplacesTheRealmRow) {
    // Together with a known last login this selects the single button. The page reads both when it
    // is built, so they are set before openPage().
    store->anonymousAccess = false;
    Signer::instance().lastLogin = QStringLiteral("2026-12-14 09:30:12");
    inEveryLook([&](LanguageTypes language, bool, const QString& suffix) {
        openPage();
        EXPECT_FALSE(form()->realmRowShown());
        EXPECT_TRUE(form()->loginButton()->isVisible());
        EXPECT_FALSE(form()->actionButton()->isVisible());
        // Its tooltip is the kit's, filled with the last login and the realm when it shows.
        EXPECT_TRUE(form()->loginButton()->toolTip().isEmpty());
        CustomTooltip* tip = tooltipOf(form()->loginButton());
        ASSERT_NE(tip, nullptr);
        tip->showNow();
        EXPECT_TRUE(tip->isVisible());
        if (language == LanguageTypes::italiano) {
            // No realm key is set in this test, so the text ends right after the label of the
            // realm.
            EXPECT_EQ(tip->text(), "Ultimo accesso: 2026-12-14 09:30:12 - Dominio: ");
        }
        saveShot(QStringLiteral("login-form-tooltip") + suffix);
        // The next look must build its own page. The pointer is cleared because openPage() has not
        // yet replaced it.
        delete page;
        page = nullptr;
        settle();
    });
}

TEST_F(AuthFormTest, BackToAnonymousOpensWithTheSwitchOnAndTheRealmRow) {
    store->anonymousAccess = true;
    // A request for one page only: building the page uses the flag up, as the check after
    // openPage() shows, so a later page does not open in anonymous mode again.
    Signer::instance().anonymousReturn = true;
    openPage();
    EXPECT_TRUE(form()->anonymousOn());
    EXPECT_TRUE(form()->realmRowShown());
    EXPECT_FALSE(form()->userIdField()->isEnabled());
    EXPECT_FALSE(form()->domainSwitch()->isEnabled());
    EXPECT_FALSE(Signer::instance().anonymousReturn);
    // With the anonymous switch on, the button signs in without credentials or a realm check.
    form()->actionButton()->click();
    run(300);
    EXPECT_EQ(bloc->state()->authType, AuthStateType::success);
    EXPECT_TRUE(Signer::instance().anonymous);
}

TEST_F(AuthFormTest, ARecoveryPageThatIsMissingOrDoesNotOpenIsTold) {
    const struct {
        bool known;
        bool fails;
        const char* key;
    } cases[] = {{false, false, "lnk.password.unavailable"}, {true, true, "lnk.password.open.failed"}};
    // One page serves both cases, so each case must leave it without a message.
    openPage();
    for (const auto& c : cases) {
        // An unknown page is told as unavailable whatever fails says. The second case knows the
        // page and lets the opening fail, which has a message of its own.
        repo->recoveryKnown = c.known;
        repo->recoveryFails = c.fails;
        send<OnToRecoveryPassPage>();
        run(20);
        settle();
        SnackBar* bar = SnackBar::current(window.get());
        ASSERT_NE(bar, nullptr) << c.key;
        EXPECT_EQ(bar->text(), text(c.key));
        EXPECT_EQ(bar->durationMs(), AuthForm::kRecoveryMs);
        // Lets the message run out, so that the bar found in the next case is surely the new one.
        run(AuthForm::kRecoveryMs + 100);
        settle();
        EXPECT_EQ(SnackBar::current(window.get()), nullptr);
    }
}

// Pictures of the form as users see it, in both languages and both themes: the credentials, the
// realm row with a refused realm (wide and narrow), a failure, and the veil of a running sign-in.
TEST_F(AuthFormTest, ALanguageChangeWhileShownTranslatesEveryTextAndKeepsWhatIsTyped) {
    for (bool oauth : {false, true}) {
        // The flag and the realm key together decide which page is built, so they are set before
        // openPage(). The assertion on showsOauth() guards that choice.
        Globals::instance().oauth2Flag = oauth ? QStringLiteral("true") : QStringLiteral("false");
        Globals::instance().realmKey = oauth ? QStringLiteral("ACME") : QString();
        LocaleService::instance().changeNow(LanguageTypes::italiano);
        // On the first pass the pointer is null, and deleting null does nothing. On the second it
        // removes the credentials page before the Entra ID one is built.
        delete page;
        openPage();
        ASSERT_EQ(page->showsOauth(), oauth);
        // Checked before any change, so that a text found later in the wrong language is the fault
        // of the change and not of the first drawing.
        ASSERT_EQ(foreignTexts(page, LanguageTypes::italiano), QStringList());
        QLineEdit* userId = form()->userIdField();
        if (!oauth)
            type(userId, QStringLiteral("mrossi"));

        // The page starts in Italian, so this goes to English and back. Returning also catches a
        // text that is translated only once.
        for (LanguageTypes language : {LanguageTypes::english, LanguageTypes::italiano}) {
            send(std::make_shared<const OnChangeLanguages>(language));
            run(50);
            settle();
            EXPECT_EQ(foreignTexts(page, language), QStringList()) << "oauth " << oauth;
            if (oauth) {
                EXPECT_EQ(page->oauthPage()->mainButtonText(), text("v3.login.oauth2.btm"));
                continue;
            }
            EXPECT_EQ(userId->placeholderText(), text("label.field.userid"));
            EXPECT_EQ(form()->actionButton()->findChild<MyText*>()->text(), text("btm.login"));
            // The same field, with what was typed and the focus.
            EXPECT_EQ(form()->userIdField(), userId);
            EXPECT_EQ(userId->text(), "mrossi");
            // Asks the window and not the application, because the window remembers its focus
            // widget even while it is not the active one.
            EXPECT_EQ(window->focusWidget(), userId);
        }
    }
}

TEST_F(AuthFormTest, Screenshots) {
    inEveryLook([&](LanguageTypes language, bool dark, const QString& suffix) {
        auto shot = [&](const char* what) { saveShot(QLatin1String(what) + suffix); };
        // The field texts are held outside the page, so those of the last look would fill the new
        // form and the typing would add to them.
        AuthBloc::setFieldText(QStringLiteral("userid"), QString());
        AuthBloc::setFieldText(QStringLiteral("password"), QString());
        openPage();
        type(form()->userIdField(), QStringLiteral("lbianchi"));
        type(form()->passwordField(), QStringLiteral("Password2"));
        shot("login-form-credentials");
        // Differs from the "acme" typed next, which gives the red border wanted in the picture.
        discoveredRealm = QStringLiteral("OTHER");
        verifyRealm(QStringLiteral("acme"));
        shot("login-form-realm-mismatch");
        resizeWindow(page, 520, 640);
        shot("login-form-realm-narrow");
        resizeWindow(page, 1200, 800);
        AuthBloc::setFieldText(QStringLiteral("password"), QStringLiteral("x"));
        // Turns the domain mode off again. With the realm still refused, the button would verify
        // the realm instead of signing in.
        form()->domainSwitch()->click();
        settle();
        form()->actionButton()->click();
        run(50);
        settle();
        shot("login-form-failure");
        // Longer than kFailureMs, so the failure message is gone before the next picture.
        run(4000);
        if (language == LanguageTypes::italiano) {
            // The veil has no text: one picture per theme. The service refuses, so the
            // machine stays on the login page for the next pictures.
            repo->answerDelayMs = 2000;
            // This answer stays in place for the looks that follow. They need no successful
            // sign-in, since their failure comes from the short password.
            repo->loginAnswer = [](const SignerAuth&) {
                QLCGetSignerResponse refused = QLCGetSignerResponse::empty();
                refused.success = false;
                refused.errorCode = QStringLiteral("009");
                return refused;
            };
            AuthBloc::setFieldText(QStringLiteral("password"), QStringLiteral("Password2"));
            form()->actionButton()->click();
            run(100);
            settle();
            EXPECT_TRUE(page->waiting()->covering());
            saveShot(themed(QStringLiteral("login-waiting-veil"), dark));
            // The time for the answer, then for its failure message, then some room, so that
            // neither reaches into the next look.
            run(2000 + AuthForm::kFailureMs + 500);
            // The next look waits only 300 ms for its discovery, which a delay of 2000 would
            // outlast.
            repo->answerDelayMs = 0;
        }
        delete page;
        page = nullptr;
        settle();
    });
}

// The login page on a platform with biometrics: a sign-in that worked asks whether to enrol.
class BiometricEnrolmentTest : public AuthFormTest {
protected:
    // The base constructor has already started a bloc without biometrics, so it is replaced here.
    // The order matters: drop the old one, start the new one, provide it to the window, and only
    // then open the page, which would otherwise work with the wrong bloc.
    BiometricEnrolmentTest() {
        AuthServices services = fakeAuthServices(repo, store);
        services.biometric = [this]() -> BiometricCredentialsService& { return biometric; };
        // Without this the old bloc would live until start() assigns the new one, so both would
        // exist for a moment.
        bloc.reset();
        start(std::move(services));
        AuthBloc::provide(window.get(), bloc.get());
        openPage();
    }
    void signIn() {
        // Credentials already stored, or an earlier refusal, would keep the question from being
        // asked, so both are cleared before each sign-in.
        biometric.stored.reset();
        biometric.declined = false;
        AuthBloc::setFieldText(QStringLiteral("userid"), QStringLiteral("mrossi"));
        AuthBloc::setFieldText(QStringLiteral("password"), QStringLiteral("Password1"));
        secrets << QStringLiteral("Password1");
        // Lets callers compare the whole list of states with those of this one sign-in.
        kinds.clear();
        form()->actionButton()->click();
        run(1000);
        settle();
    }
    MyDialog* question() const { return form()->biometricDialog(); }

    FakeBiometricCredentials biometric;
};

TEST_F(BiometricEnrolmentTest, YesEnablesAndNoEscapeOrATapBesideTheCardDecline) {
    enum class Answer { yes, no, escape, tapBeside };
    for (const Answer answer : {Answer::yes, Answer::no, Answer::escape, Answer::tapBeside}) {
        SCOPED_TRACE(static_cast<int>(answer));
        signIn();
        // The sign-in has worked but success is held back: the machine stops at biometricEnroll
        // until the question is answered.
        ASSERT_EQ(kinds, (Kinds{T::inProgress, T::biometricEnroll}));
        MyDialog* dialog = question();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(MyDialog::current(page), dialog);
        EXPECT_TRUE(dialog->isVisible());
        switch (answer) {
            case Answer::yes:
                // Buttons count from the left of the answers: 0 declines and 1 accepts.
                dialog->button(1)->click();
                break;
            case Answer::no:
                dialog->button(0)->click();
                break;
            case Answer::escape:
                // Where the user's key goes: the question holds the focus.
                ASSERT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                break;
            case Answer::tapBeside:
                // The dialog widget covers more than its card, so a point 5 pixels from its corner
                // falls outside the card and counts as a dismissal.
                QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
                break;
        }
        run(20);
        settle();
        EXPECT_EQ(question(), nullptr);
        EXPECT_EQ(MyDialog::current(page), nullptr);
        // Declining costs only the enrolment. Each of the four answers lets the sign-in finish.
        EXPECT_EQ(kinds.back(), T::success);
        EXPECT_EQ(biometric.stored.has_value(), answer == Answer::yes);
        EXPECT_EQ(biometric.declined, answer != Answer::yes);
        EXPECT_EQ(log.containing(answer == Answer::yes ? QStringLiteral("ON.BIO.ENABLE: ")
                                                       : QStringLiteral("ON.BIO.DECLINE: "))
                      .size(),
                  1);
        // Each pass expects exactly one line, so those of the last answer must not be counted
        // again.
        log.records.clear();
    }
}

TEST_F(BiometricEnrolmentTest, TheQuestionWaitsForAnotherOneToBeAnswered) {
    MyDialog::Options other;
    other.titleKey = QStringLiteral("dlg.biometric.enroll.title");
    int otherAnswer = 0;
    other.onAnswer = [&](int a) { otherAnswer = a; };
    // Opened before the sign-in, so it already holds the page when the machine asks for the
    // enrolment.
    MyDialog* first = MyDialog::open(page, other);
    signIn();
    ASSERT_EQ(kinds.back(), T::biometricEnroll);
    // The machine is in biometricEnroll, but the form has not made its dialog yet. Opening it now
    // would cover a question the user has not answered.
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(MyDialog::current(page), first);
    // Closing the first dialog is what brings the waiting question up. No new state of the machine
    // is needed for it.
    first->answer(MyDialog::kDismissed);
    settle();
    EXPECT_EQ(otherAnswer, MyDialog::kDismissed);
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(MyDialog::current(page), question());
    // The dismissal belonged to the other dialog and must not be taken as an answer about the
    // enrolment.
    EXPECT_TRUE(biometric.declined == false && !biometric.stored);
}

TEST_F(BiometricEnrolmentTest, ItsTextsInEveryLookAndThePageLogsOnItsOwnLogger) {
    // The text before the colon is the logger's name, padded to a fixed width, so the spaces are
    // part of what is searched. The fixture's constructor opened the page that wrote the line.
    EXPECT_FALSE(log.containing(QStringLiteral("AuthPage       : AUTH.PAGE.REBUILD")).isEmpty());
    inEveryLook([&](LanguageTypes language, bool, const QString& suffix) {
        delete page;
        openPage();
        signIn();
        MyDialog* dialog = question();
        ASSERT_NE(dialog, nullptr);
        // The sign-in took the language of the user's settings; the question follows a change.
        LocaleService::instance().changeNow(language);
        settle();
        QStringList shown;
        // The texts come in the order of the widget tree, so the comparison checks the order of
        // title, body and buttons as well as the words.
        for (const MyText* t : dialog->findChildren<MyText*>())
            shown << t->text();
        EXPECT_EQ(shown, (QStringList{text("dlg.biometric.enroll.title"), text("dlg.biometric.enroll.body"),
                                      text("dlg.biometric.enroll.no"), text("dlg.biometric.enroll.yes")}));
        for (const QString& t : shown)
            EXPECT_FALSE(t.isEmpty());
        EXPECT_EQ(foreignTexts(dialog, language), QStringList());
        // Waits out the dialog's entry, so that the picture does not catch it halfway.
        run(MyDialog::kEntryMs + 50);
        settle();
        saveShot(QStringLiteral("login-biometric-enroll") + suffix);
        // The machine still waits in biometricEnroll. Answering ends the sign-in before the page
        // is deleted for the next look.
        dialog->answer(MyDialog::kDismissed);
        run(20);
        settle();
    });
}

// A forced logout that kept signed documents not yet saved: what it tells is a line of the card
// that covers none of the form's controls and stays until closed or signed in again.
class LoginNoticeTest : public AuthFormTest {
protected:
    // Replaces the base fixture's bloc but opens no page: the Entra ID test has to set its flag
    // and realm key first.
    LoginNoticeTest() {
        AuthServices services = fakeAuthServices(repo, store);
        // Answers at once, without waiting for anything, so 50 ms in forcedLogout() are enough for
        // the notice to appear.
        services.keepSignedForLogout = [this]() -> QCoro::Task<QList<LocalisedText>> { co_return kept; };
        bloc.reset();
        start(std::move(services));
        AuthBloc::provide(window.get(), bloc.get());
    }
    void forcedLogout() {
        send<OnLogoutSessionEvent>();
        run(50);
        settle();
    }
    // Builds the expected text anew on each call: the expiry message first, then one line for each
    // kept document. After a language change it gives the new language, so it must be called again
    // and not stored.
    QString told() const {
        QStringList lines{text("code.error.session.expired")};
        for (const LocalisedText& line : kept)
            lines << line.text();
        return lines.join(QLatin1Char('\n'));
    }
    // Where a widget lies in the window.
    QRect inWindow(const QWidget* w) const { return QRect(w->mapTo(window.get(), QPoint()), w->size()); }

    const QList<LocalisedText> kept{
        {QStringLiteral("logout.kept.signed"),
         {QStringLiteral("offerta.pdf.p7m"), QStringLiteral("/home/u/offerta.pdf.p7m")}},
        {QStringLiteral("logout.kept.temporary"),
         {QStringLiteral("verbale.pdf.p7m"), QStringLiteral("/home/u/.quillora/tmp/verbale.pdf.p7m")}}};
};

TEST_F(LoginNoticeTest, StaysInTheCardUntilClosedOrSignedInAndFollowsTheLanguage) {
    openPage();
    forcedLogout();
    LoginNotice* notice = form()->notice();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), told());
    // The expiry message is the first line of the notice here, so it must not be shown a second
    // time as a passing bar.
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);
    // A minute is far beyond the three seconds of a failure message. Steps of 100 ms make it 600
    // rounds instead of 6000.
    run(60000, 100);
    settle();
    ASSERT_TRUE(notice->isVisible()) << "gone while the user was away";
    for (QWidget* control :
         {static_cast<QWidget*>(form()->userIdField()), static_cast<QWidget*>(form()->passwordField()),
          form()->realmRowShown() ? static_cast<QWidget*>(form()->actionButton())
                                  : static_cast<QWidget*>(form()->loginButton()),
          form()->settingsButton(), form()->tourButton()})
        EXPECT_FALSE(inWindow(notice).intersects(inWindow(control))) << control->objectName().toStdString();

    send(std::make_shared<const OnChangeLanguages>(LanguageTypes::english));
    run(50);
    settle();
    // The notice was already on show, so it has to translate the lines it holds, file names
    // included in their places.
    EXPECT_EQ(notice->text(), told());
    EXPECT_EQ(foreignTexts(page, LanguageTypes::english), QStringList());

    QTest::mouseClick(notice->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(notice->isVisible());

    // Told again by the next forced logout, and gone once the user is signed in.
    forcedLogout();
    ASSERT_TRUE(notice->isVisible());
    AuthBloc::setFieldText(QStringLiteral("userid"), QStringLiteral("mrossi"));
    AuthBloc::setFieldText(QStringLiteral("password"), QStringLiteral("Password1"));
    secrets << QStringLiteral("Password1");
    // Sent to the machine directly, so the notice must go because of the state and not because a
    // button was clicked.
    send<OnAuthenticationEvent>();
    run(1000);
    settle();
    ASSERT_EQ(bloc->state()->authType, AuthStateType::success);
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(LoginNoticeTest, TheEntraIdPageTellsItToo) {
    // Both values are needed before the page is built, or it would show the credentials form and
    // its own notice instead.
    Globals::instance().oauth2Flag = QStringLiteral("true");
    Globals::instance().realmKey = QStringLiteral("ACME");
    openPage();
    ASSERT_TRUE(page->showsOauth());
    forcedLogout();
    EXPECT_TRUE(page->oauthPage()->notice()->isVisible());
    EXPECT_EQ(page->oauthPage()->notice()->text(), told());
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);
}

TEST_F(LoginNoticeTest, Screenshots) {
    inEveryLook([&](LanguageTypes, bool, const QString& suffix) {
        // Null on the first pass, since this fixture opens no page of its own. Later passes remove
        // the page of the last look together with its notice.
        delete page;
        openPage();
        forcedLogout();
        ASSERT_TRUE(form()->notice()->isVisible());
        saveShot(QStringLiteral("login-kept-on-logout") + suffix);
    });
}

}  // namespace
