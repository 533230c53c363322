/*
 * Plays the login page's guided tour against a real page in a window while virtual time drives the
 * delays and the typing. A test opens the page, moves the singleton TourController to a step by
 * its id, lets it settle, then compares the overlay, the form widgets and the bloc's field texts.
 * The page must be open before the tour plays, because its steps work on the form. Several tests
 * leave a step or delete the page midway and check that the user's own input comes back.
 */
#include "login_ui_fixture.h"

#include "auth/view/auth_form.h"
#include "auth/view/auth_page.h"
#include "auth/view/auth_tour.h"
#include "omni/tour/bubble_card.h"
#include "omni/tour/tour_controller.h"
#include "omni/tour/tour_overlay.h"
#include "omni/tour/tour_registry.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/my_button.h"
#include "widgets/my_switch.h"
#include "widgets/my_text.h"

#include <QLineEdit>

namespace {

class AuthTourTest : public LoginUiFixture {
protected:
    AuthTourTest() { startBloc(); }
    // The controller is a singleton that outlives a test, so it is dropped here. A derived
    // destructor runs before its base's, so the fixture's window still stands at this point.
    ~AuthTourTest() override { TourController::resetInstance(); }

    AuthForm* openPage() {
        page = show(new AuthPage);
        return page->form();
    }
    AuthForm* form() const { return page->form(); }
    static TourController& controller() { return TourController::instance(); }
    // Lets virtual time run until the controller has settled.
    void settleTour() {
        // Each idle turn delivers Qt events and moves the clock by 10 ms, so the virtual time this
        // uses depends on how long the controller stays busy. A test that counts milliseconds
        // starts counting after this call. ASSERT_TRUE leaves only this helper, not the calling
        // test.
        ASSERT_TRUE(spinUntil([] { return !controller().busy(); }, 20000,
                              [this] {
                                  QCoreApplication::processEvents();
                                  clock.advance(10);
                              }));
        settle();
    }
    void goTo(const char* id) {
        // Does nothing when the step is already showing. If the tour ends before reaching the id,
        // the loop stops as well, and the assertion below reports the wrong step instead of
        // spinning forever.
        while (controller().running() && controller().currentId() != QLatin1String(id)) {
            controller().next();
            settleTour();
        }
        ASSERT_EQ(controller().currentId(), id);
    }
    void playTo(const char* id) {
        // Starts the tour directly, so a test needs neither the pending flag nor the start delay.
        controller().play(form(), AuthTour::authTour());
        settleTour();
        goTo(id);
    }
    // Reads the text held by the bloc rather than the line edit. Tests compare both, since the
    // tour has to keep them in step.
    QString userId() const { return AuthBloc::fieldText(QStringLiteral("userid")); }
    QString password() const { return AuthBloc::fieldText(QStringLiteral("password")); }

    // Set by openPage(); form() dereferences it unchecked. A test that deletes the page sets it
    // back to null.
    AuthPage* page = nullptr;
};

TEST_F(AuthTourTest, StartsOnceWhenDueAndSpotlightsTheCredentialsBlock) {
    Signer::instance().loginTourPending = true;
    openPage();
    // Brackets the start delay: nothing runs after 340 ms, and 20 ms later the tour is due.
    run(340);
    EXPECT_FALSE(controller().running());
    run(20);
    settleTour();
    ASSERT_TRUE(controller().running());
    EXPECT_EQ(controller().currentId(), "auth.overview");
    EXPECT_FALSE(Signer::instance().loginTourPending);
    // The overlay covers the whole window, so the block is mapped to window coordinates first. The
    // hole is 6 pixels larger on each side: a block of 300 by 100 would give a hole of 312 by 112.
    const QRect block(form()->overview()->mapTo(window.get(), QPoint(0, 0)), form()->overview()->size());
    EXPECT_EQ(controller().overlay()->hole(), QRectF(block.marginsAdded(QMargins(6, 6, 6, 6))));
    EXPECT_EQ(controller().overlay()->geometry(), window->rect());
    EXPECT_EQ(controller().overlay()->bubble()->text()->text(), text("onboard.auth.overview"));
}

// The tour is stored as seen through the login machine's store, once: a later tour finds the
// flag clear.
TEST_F(AuthTourTest, StartingStoresTheTourAsSeenThroughTheMachineOnce) {
    Signer::instance().loginTourPending = true;
    openPage();
    run(360);
    settleTour();
    ASSERT_TRUE(controller().running());
    EXPECT_EQ(store->loginToursSeen, 1);
    controller().close();
    settleTour();
    playTo("auth.overview");
    EXPECT_EQ(store->loginToursSeen, 1);
}

TEST_F(AuthTourTest, TheCredentialsStepTypesTheExampleAndLeavingPutsTheUserIdBack) {
    openPage();
    form()->userIdField()->setFocus();
    // Typed before the tour starts, so this is the text that the credentials step has to put back
    // when it is left.
    QTest::keyClicks(form()->userIdField(), QStringLiteral("lbianchi"));
    static_cast<MyButton*>(form()->tourButton())->click();
    settleTour();
    controller().next();
    settleTour();
    ASSERT_EQ(controller().currentId(), "auth.credentials");
    // Retyped one character each 60 ms, then the example password.
    EXPECT_EQ(form()->userIdField()->text(), "l");
    clock.advance(60);
    settle();
    EXPECT_EQ(form()->userIdField()->text(), "lb");
    // Two of the eight letters of "lbianchi" are already there. Six more intervals finish the user
    // id, and three more type the first three characters of the password, "K#v".
    run(60 * 6 + 60 * 3);
    EXPECT_EQ(userId(), "lbianchi");
    EXPECT_EQ(password(), "K#v");
    EXPECT_EQ(form()->passwordField()->text(), "K#v");

    // Enter cannot sign in with the example: the keyboard is the tour's.
    QTest::keyClick(form()->passwordField(), Qt::Key_Return);
    run(100);
    EXPECT_TRUE(repo->logins.isEmpty());

    // Left while the password is typed: the typing stops, the password is empty.
    controller().next();
    settleTour();
    // Ten typing intervals: a timer that was still alive would have written more characters by
    // now.
    run(600);
    EXPECT_EQ(userId(), "lbianchi");
    EXPECT_EQ(form()->userIdField()->text(), "lbianchi");
    EXPECT_TRUE(password().isEmpty());
    EXPECT_TRUE(form()->passwordField()->text().isEmpty());
}

TEST_F(AuthTourTest, AnEmptyUserIdShowsTheExampleAndTheRealmStepTypesTheExampleRealm) {
    openPage();
    playTo("auth.credentials");
    // Forty intervals of 60 ms, 2400 ms in all, which is enough to finish the example user id and
    // the password after it.
    run(60 * 40);
    EXPECT_EQ(userId(), text("onboard.auth.demo.userid"));
    EXPECT_EQ(password(), AuthTour::kDemoPassword);
    controller().next();
    settleTour();
    ASSERT_EQ(controller().currentId(), "auth.domain");
    // Both fields were empty before the step, so leaving it empties them again instead of keeping
    // the example.
    EXPECT_TRUE(userId().isEmpty());
    EXPECT_TRUE(password().isEmpty());
    // The realm step switches the form to domain mode by itself; leaving it has to undo both the
    // mode and the typed realm.
    EXPECT_TRUE(form()->realmCheck().domainMode);
    run(250 + 60 * 4);
    EXPECT_EQ(form()->realmField()->text(), AuthTour::kDemoRealm);
    controller().next();
    settleTour();
    EXPECT_EQ(controller().currentId(), "auth.anonymous");
    EXPECT_FALSE(form()->realmCheck().domainMode);
    EXPECT_TRUE(form()->realmField()->text().isEmpty());
}

TEST_F(AuthTourTest, TheMenuOpensForItsStepsAndClosesAfterTheLastEvenWithRecoveryMissing) {
    // With OAuth2 on there is no "password" entry.
    Globals::instance().oauth2Flag = QStringLiteral("true");
    openPage();
    auto* menu = static_cast<CustomPopupMenu*>(form()->settingsButton());
    playTo("auth.anonymous");
    controller().next();
    settleTour();
    // Opened before the first menu entry, whose rows are the targets.
    ASSERT_TRUE(menu->isOpen());
    EXPECT_EQ(controller().currentId(), "auth.lang");
    // A null key means that the target is not one menu row found by object name, but the widget
    // registered under the step id. The language step needs this because it spans two rows.
    const std::pair<const char*, const char*> steps[] = {
        {"auth.lang", nullptr}, {"auth.sett", "menu.settings"}, {"auth.faq", "menu.support"}};
    for (const auto& [id, key] : steps) {
        goTo(id);
        QWidget* target = key ? menu->menu()->findChild<QWidget*>(QLatin1String(key))
                              : TourRegistry::instance().handle(QLatin1String(id))->key.data();
        ASSERT_NE(target, nullptr) << id;
        EXPECT_TRUE(menu->menu()->isAncestorOf(target)) << id;
        // The hole follows the registered rectangle with the same 6 pixel margin as for the form's
        // block.
        EXPECT_EQ(controller().overlay()->hole(),
                  QRectF(*TourRegistry::instance().rectOf(QLatin1String(id))).marginsAdded(QMarginsF(6, 6, 6, 6)));
        EXPECT_TRUE(menu->isOpen());
    }
    // The language step spotlights both language rows.
    const QRect lang = *TourRegistry::instance().rectOf(QStringLiteral("auth.lang"));
    for (const char* key : {"menu.auth.en", "menu.auth.it"}) {
        QWidget* r = menu->menu()->findChild<QWidget*>(QLatin1String(key));
        EXPECT_TRUE(lang.contains(QRect(r->mapTo(window.get(), QPoint(0, 0)), r->size()))) << key;
    }
    EXPECT_EQ(menu->menu()->findChild<QWidget*>(QStringLiteral("menu.password")), nullptr);
    // The overlay lies above the menu.
    EXPECT_GT(window->children().indexOf(controller().overlay()), window->children().indexOf(menu->menu()));
    controller().next();
    settleTour();
    EXPECT_FALSE(controller().running());
    // The menu outlives the tour for a moment: it is still open when the controller stops and has
    // closed 200 ms later.
    EXPECT_TRUE(menu->isOpen());
    run(200);
    EXPECT_FALSE(menu->isOpen());
}

TEST_F(AuthTourTest, TheRealmStepsArePassedOverWithTheSingleLoginButton) {
    // Set before the page is built, so that the form comes up without its realm row. Steps whose
    // target is not there are skipped, and one next() goes from the credentials straight to the
    // language step.
    store->anonymousAccess = false;
    openPage();
    ASSERT_FALSE(form()->realmRowShown());
    playTo("auth.credentials");
    ASSERT_EQ(controller().currentId(), "auth.credentials");
    controller().next();
    settleTour();
    // Realm and anonymous switch missing: on to the menu; the fields are as before.
    EXPECT_EQ(controller().currentId(), "auth.lang");
    EXPECT_FALSE(form()->realmCheck().domainMode);
    EXPECT_TRUE(userId().isEmpty());
}

TEST_F(AuthTourTest, ThePageGoingAwayRestoresTheFields) {
    openPage();
    // Written after the page opens and before the tour plays, so "mrossi" is the text to be
    // restored.
    AuthBloc::setFieldText(QStringLiteral("userid"), QStringLiteral("mrossi"));
    playTo("auth.credentials");
    run(60 * 20);
    EXPECT_FALSE(password().isEmpty());
    // Deletes the page in the middle of a step, with the example password in the field. The bloc
    // outlives the page, so its texts can still be checked afterwards.
    delete page;
    page = nullptr;
    settleTour();
    EXPECT_FALSE(controller().running());
    EXPECT_EQ(userId(), "mrossi");
    EXPECT_TRUE(password().isEmpty());
}

// The credentials step, after its typing, and the settings step of the menu, in both languages and themes.
TEST_F(AuthTourTest, ScreenshotsOfTheCredentialsAndTheSettingsSteps) {
    // typingMs is the time to wait before the shot: 2400 ms lets the example be typed in full,
    // while the menu step types nothing.
    const struct {
        const char* id;
        qint64 typingMs;
        const char* textKey;
        const char* name;
    } steps[] = {{"auth.credentials", 60 * 40, "onboard.auth.credentials", "tour-login-credentials-"},
                 {"auth.sett", 0, "onboard.auth.sett", "tour-login-menu-sett-"}};
    for (const auto& step : steps) {
        inEveryLook([&](LanguageTypes, bool, const QString& suffix) {
            openPage();
            playTo(step.id);
            run(step.typingMs);
            EXPECT_EQ(controller().overlay()->bubble()->text()->text(), text(step.textKey));
            // The names already end in a dash, so the first character of the suffix is dropped.
            saveShot(QLatin1String(step.name) + suffix.mid(1));
            // The next look starts from nothing: the controller goes while the page still exists,
            // then the page, then the tour's singleton and the field texts, which would otherwise
            // carry over.
            TourController::resetInstance();
            delete page;
            page = nullptr;
            AuthTour::resetInstance();
            AuthBloc::resetFieldTexts();
        });
    }
}

}  // namespace
