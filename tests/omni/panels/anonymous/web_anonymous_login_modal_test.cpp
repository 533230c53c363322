/*
 * Drives the anonymous login modal inside a web page and checks how it closes, which sign-in view
 * it holds and what it tells the workspace. The fixture first brings the session to anonymous
 * access; openModal() then builds the page and shows the modal through the controller singleton,
 * whose visible state the tests read back. A recording bloc takes the workspace's place, so a
 * dismissal, which sends no hide event, can be told from a sign-in, which sends one.
 */
#include "login_ui_fixture.h"

#include "auth/view/auth_form.h"
#include "auth/view/oauth_page.h"
#include "core/app_engine.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/panels/anonymous/anonymous_login_modal_controller.h"
#include "omni/view/web_anonymous_login_modal.h"
#include "omni/view/web_page.h"
#include "widgets/my_switch.h"

namespace {

// Keeps the events the modal sends to the workspace.
class RecordingOmni : public OmniBloc {
public:
    // Stores the event without passing it to the base class, so nothing acts on it.
    void add(DashEventPtr event) override { events.push_back(std::move(event)); }
    int hides() const {
        int n = 0;
        for (const auto& e : events)
            n += dynamic_cast<const OnHideGlobalPreferenceEvent*>(e.get()) != nullptr;
        return n;
    }
    std::vector<DashEventPtr> events;
};

class WebAnonymousLoginModalTest : public LoginUiFixture {
protected:
    WebAnonymousLoginModalTest() {
        startBloc();
        send<OnAnonymousAccessEvent>();
        run(100);
    }
    // The page goes while the controller it was shown through still exists; only then is the
    // singleton reset for the next test.
    ~WebAnonymousLoginModalTest() override {
        page.reset();
        AnonymousLoginModalController::resetInstance();
    }
    WebAnonymousLoginModal* openModal() {
        // A second call builds the new page before reset() deletes the old one.
        page.reset(show(new WebPage(nullptr, &omni)));
        AnonymousLoginModalController::instance().setVisible(true);
        settle();
        return modal();
    }
    // The cast is unchecked: it relies on this layer holding the anonymous login modal.
    WebAnonymousLoginModal* modal() const {
        return static_cast<WebAnonymousLoginModal*>(page->layer(WebPage::anonymousLogin));
    }

    RecordingOmni omni;
    std::unique_ptr<WebPage> page;
};

TEST_F(WebAnonymousLoginModalTest, TheCloseIconAndTheVeilCloseItAndLeaveTheSessionAnonymous) {
    for (const bool byVeil : {false, true}) {
        SCOPED_TRACE(byVeil ? "veil" : "close icon");
        WebAnonymousLoginModal* shown = openModal();
        ASSERT_TRUE(shown->isVisible());
        // As wide as it may be, centred, and as high as the form it holds.
        const QRect card = shown->card()->geometry();
        EXPECT_EQ(card.width(), 600);
        // Centred in a width of 1200: (1200 - 600) / 2 = 300.
        EXPECT_EQ(card.left(), 300);
        EXPECT_LT(card.height(), 700);
        EXPECT_GT(card.height(), 300);
        EXPECT_EQ(card.top(), (800 - card.height()) / 2);
        ASSERT_TRUE(shown->form());
        EXPECT_FALSE(shown->form()->anonymousSwitch()->isVisibleTo(shown));
        // A press on the card is not one on the veil.
        QTest::mouseClick(shown, Qt::LeftButton, {}, shown->card()->geometry().center());
        settle();
        EXPECT_TRUE(shown->isVisible());
        // The point x = 20 lies left of the card, which starts at 300, so it hits the veil.
        if (byVeil)
            QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(20, 400));
        else
            QTest::mouseClick(shown->closeButton(), Qt::LeftButton, {}, QPoint(13, 13));
        settle();
        EXPECT_FALSE(shown->isVisible());
        EXPECT_FALSE(AnonymousLoginModalController::instance().visible());
        EXPECT_TRUE(Signer::instance().anonymous);
        EXPECT_FALSE(Signer::instance().anonymousUpgrade);
        EXPECT_EQ(omni.hides(), 0);
    }
}

TEST_F(WebAnonymousLoginModalTest, TheEntraIdPageOnlyForAnOauth2RealmThatIsSet) {
    Globals::instance().oauth2Flag = QStringLiteral("true");
    Globals::instance().realmKey.clear();
    EXPECT_TRUE(openModal()->form());
    EXPECT_EQ(modal()->oauthPage(), nullptr);
    AnonymousLoginModalController::instance().setVisible(false);
    // The realm changes while the modal is hidden, so the next showing has to swap the form for
    // the OAuth page on the same web page.
    Globals::instance().realmKey = QStringLiteral("ACME");
    AnonymousLoginModalController::instance().setVisible(true);
    settle();
    EXPECT_EQ(modal()->form(), nullptr);
    EXPECT_TRUE(modal()->oauthPage());
}

TEST_F(WebAnonymousLoginModalTest, ASuccessfulSignInClosesItAndHidesTheGlobalMenu) {
    WebAnonymousLoginModal* shown = openModal();
    typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
    send<OnAuthenticationEvent>();
    run(1000);
    settle();
    EXPECT_FALSE(shown->isVisible());
    EXPECT_FALSE(AnonymousLoginModalController::instance().visible());
    EXPECT_TRUE(Signer::instance().anonymousUpgrade);
    EXPECT_FALSE(Signer::instance().anonymous);
    EXPECT_EQ(omni.hides(), 1);
    secrets << QStringLiteral("tok-mrossi-secret");
}

TEST_F(WebAnonymousLoginModalTest, Screenshots) {
    inEveryLook([&](LanguageTypes, bool, const QString& suffix) {
        openModal();
        saveShot(QStringLiteral("anonymous-login-modal") + suffix);
        AnonymousLoginModalController::instance().setVisible(false);
        // Dropping the page here makes the next look build its own from the start.
        page.reset();
    });
}

}  // namespace
