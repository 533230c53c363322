/*
 * Drives a RealmCheck by hand on top of the login machine, without a form. verify() sends the
 * event the check hands out, and each state of the machine goes back through onState(), whose
 * outcomes are recorded. Discovery takes 300 ms of virtual time, which leaves room for other
 * states to arrive before its answer.
 */
#include "auth_fixture.h"

#include "auth/bloc/realm_check.h"

namespace {

class RealmCheckTest : public AuthBlocFixture {
protected:
    RealmCheckTest() {
        // Discovery chooses the service of realm "ACME".
        repo->discoveryEffect = [] {
            // The realm typed by a test is compared with this one, so "acme" matches and "other"
            // does not.
            ClientEnvironment::quilEnv().realm = QStringLiteral("ACME");
            ClientEnvironment::quilEnv().key = QStringLiteral("ACME1");
            Globals::instance().discoveryOk = true;
            Globals::instance().oauth2Flag = QStringLiteral("true");
        };
        repo->answerDelayMs = 300;
        start();
        QObject::connect(bloc.get(), &BlocBase::stateChanged,
                         [this] { outcomes.push_back(check.onState(*bloc->state())); });
        check.domainMode = true;
        check.storeRealmInfo = [this] { ++realmStored; };
    }

    void verify(const QString& typed) {
        check.realmText = typed;
        // The check gives no event for a realm it will not verify, such as "ab".
        if (DashEventPtr event = check.verify())
            send(event);
    }

    RealmCheck check;
    std::vector<RealmCheck::Outcome> outcomes;
    int realmStored = 0;
};

TEST_F(RealmCheckTest, TheCheckTakesItsOwnDiscoveryAnswerNotTheNextState) {
    // The outer spaces and the lower case are dropped before the realm becomes the key.
    verify(QStringLiteral(" acme "));
    EXPECT_EQ(Globals::instance().realmKey, "ACME");
    run(100);
    // A language and a settings state arrive while discovery runs: neither is the answer.
    send(std::make_shared<const OnChangeLanguages>(LanguageTypes::english));
    send<OnSettingsDialogEvent>();
    // 200 ms of the 300 have passed here, so the check must still be pending.
    run(100);
    EXPECT_TRUE(check.pending());
    EXPECT_FALSE(check.domainVerified);
    run(500);
    EXPECT_FALSE(check.pending());
    EXPECT_TRUE(check.domainVerified);
    EXPECT_FALSE(check.domainMismatch);
    EXPECT_EQ(realmStored, 1);
    EXPECT_EQ(outcomes.back(), RealmCheck::Outcome::matched);
    EXPECT_EQ(log.containing(QStringLiteral("AUTH.VERIFY: MATCH:true|REALM:ACME|KEY:ACME1|OAUTH2:true")).size(), 1);
}

TEST_F(RealmCheckTest, AnotherRealmIsAMismatchAndShortRealmsAreNotChecked) {
    verify(QStringLiteral("ab"));
    EXPECT_EQ(repo->discoveries, 0);
    run(1000);
    EXPECT_EQ(repo->discoveries, 0);

    verify(QStringLiteral("other"));
    run(1000);
    EXPECT_TRUE(check.domainMismatch);
    EXPECT_FALSE(check.domainVerified);
    // The key set for the attempt is taken back when the realm is refused.
    EXPECT_TRUE(Globals::instance().realmKey.isEmpty());
    EXPECT_EQ(realmStored, 0);
    // A later state keeps the mismatch shown.
    send<OnCancelDomainSelectionEvent>();
    run(10);
    EXPECT_TRUE(check.domainMismatch);
}

TEST_F(RealmCheckTest, AnInitialStateLeavesTheRealmBeingTypedAlone) {
    // Typed but never verified, so the text exists only in the check and a careless reset would
    // lose it.
    check.realmText = QStringLiteral("ACM");
    send(std::make_shared<const OnChangeLanguages>(LanguageTypes::english));
    send<OnSettingsDialogEvent>();
    run(10);
    EXPECT_EQ(check.realmText, "ACM");
    EXPECT_TRUE(check.domainMode);
    // A logout drops the realm: the row empties.
    send<OnLogoutEvent>();
    run(10);
    EXPECT_TRUE(check.realmText.isEmpty());
    EXPECT_FALSE(check.domainMode);
}

}  // namespace
