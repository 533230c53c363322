#include "signing_road_fixture.h"

#include "auth/bloc/auth_bloc.h"
#include "auth/view/auth_form.h"
#include "omni/view/web_anonymous_login_modal.h"
#include "widgets/my_switch.h"

namespace {

class AnonymousRoad : public SigningRoad {};

// An anonymous user with a document open signs in from the global menu's modal: a wrong
// password leaves the anonymous session as it was, the right one keeps the same workspace page
// and its documents, and the logout that follows returns to anonymous access.
TEST_P(AnonymousRoad, SignInFromTheWorkspaceKeepsItsDocuments) {
    startAnonymous();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(Signer::instance().anonymous);
    upload(sourcePdf(QStringLiteral("verbale.pdf"), 1), 1, QStringLiteral("20-anonymous"));
    if (HasFatalFailure())
        return;
    WebPage* page = workspace();
    const QStringList documents = [] {
        QStringList keys;
        for (const auto& d : DocumentsStack::instance().getDocuments())
            keys << d->key;
        return keys;
    }();
    globalMenuEntry("menu.login");
    if (HasFatalFailure())
        return;
    auto* modal = static_cast<WebAnonymousLoginModal*>(page->layer(WebPage::anonymousLogin));
    ASSERT_TRUE(modal->isVisible());
    // The menu goes with the workspace's next state.
    EXPECT_TRUE(until([&] { return !page->layer(WebPage::globalPref)->isVisible(); }, 5000));
    ASSERT_TRUE(modal->form());
    EXPECT_FALSE(modal->form()->anonymousSwitch()->isVisibleTo(modal));
    shoot(QStringLiteral("21-modal"));

    auto signIn = [&](const QString& password) {
        QLineEdit* userId = modal->form()->userIdField();
        QLineEdit* pass = modal->form()->passwordField();
        userId->clear();
        pass->clear();
        QTest::mouseClick(userId, Qt::LeftButton);
        QTest::keyClicks(userId, QStringLiteral("mrossi"));
        QTest::mouseClick(pass, Qt::LeftButton);
        QTest::keyClicks(pass, password);
        QWidget* button = find("loginButton") ? find("loginButton") : find("actionButton");
        ASSERT_TRUE(button);
        click(button);
    };
    // Refused: the failure shows in the modal, the user stays anonymous in the same page.
    const QString uuid = Signer::instance().auth.userId;
    signIn(QStringLiteral("wrong-password"));
    const bool refused = spinUntil([&] { return Signer::instance().session.errorCode == QLatin1String("010"); }, 30000);
    settle(300);
    shoot(QStringLiteral("22-modal-refused"));
    ASSERT_TRUE(refused);
    settle(300);
    EXPECT_TRUE(modal->isVisible());
    EXPECT_EQ(workspace(), page);
    EXPECT_TRUE(Signer::instance().anonymous);
    EXPECT_TRUE(Signer::instance().loggedIn);
    EXPECT_EQ(Signer::instance().auth.userId, uuid);

    // Accepted: the modal closes, the page and its documents stay.
    signIn(QStringLiteral("Password1"));
    ASSERT_TRUE(spinUntil([&] { return !modal->isVisible(); }, 30000)) << "the modal stayed";
    settle(300);
    EXPECT_EQ(workspace(), page);
    EXPECT_FALSE(Signer::instance().anonymous);
    EXPECT_EQ(Signer::instance().auth.userId, QStringLiteral("mrossi"));
    QStringList after;
    for (const auto& d : DocumentsStack::instance().getDocuments())
        after << d->key;
    EXPECT_EQ(after, documents);
    EXPECT_FALSE(page->layer(WebPage::globalPref)->isVisible());
    shoot(QStringLiteral("23-signed-in"));

    // Logout: back to anonymous access, the login form with its anonymous switch on.
    globalMenuEntry("menu.logout");
    if (HasFatalFailure())
        return;
    auto* form = waitFor<AuthForm>("authForm", 30000);
    ASSERT_TRUE(form) << "no login page";
    EXPECT_TRUE(form->anonymousOn());
    EXPECT_EQ(StoreService::instance().getAnonymousAccess(), std::optional<bool>(true));
    shoot(QStringLiteral("24-back-to-anonymous"));
}

INSTANTIATE_TEST_SUITE_P(Looks, AnonymousRoad, ::testing::ValuesIn(kRoadLooks), lookName);

}  // namespace
