/*
 * Drives the login state machine through sign-in, logout, anonymous access, realm reset, settings
 * and biometric enrolment, with fakes behind it and, in one test, the real store. The pattern is
 * to script the fakes, start a machine, type into the shared form, send an event and run the clock
 * for a chosen time. The outcome is then read from four places: the kinds of the emitted states,
 * singletons such as Signer and GlobalSettings, the fakes' call records and the trace log. The
 * singletons and records outlive one machine, so tests that loop over cases reset them before each
 * start. The run times are chosen around the delays, so changing a delay in the machine moves the
 * expectations here.
 */
#include "auth_fixture.h"

#include "core/coded_exception.h"
#include "core/models/signer_perm.h"
#include "core/proxy_settings.h"
#include "core/store_service.h"

#include "run_loop.h"

#include <QFile>
#include <QUuid>

namespace {

using T = AuthStateType;

// Adds to the shared fixture a single helper for the biometric tests, which need a complete
// sign-in against a store they keep hold of and inspect afterwards.
class AuthBlocTest : public AuthBlocFixture {
protected:
    // A new machine on that biometric store, signing in as "mrossi" from a fresh start.
    void signInWith(const std::shared_ptr<FakeBiometricCredentials>& biometric) {
        resetSingletons();
        // Callers run this once per loop pass and compare the whole list of kinds, so states left
        // from the previous pass would break the comparison.
        kinds.clear();
        log.records.clear();
        AuthServices services = fakeAuthServices(repo, store);
        // The shared pointer is captured by value, so the fake lives as long as any copy of the
        // services, while the test reads the same object through its own pointer.
        services.biometric = [biometric]() -> BiometricCredentialsService& { return *biometric; };
        start(services);
        typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
        send<OnAuthenticationEvent>();
        // Long enough for the 500 ms pause before the request and for an immediate answer. With a
        // hanging biometric store the sign-in is still in progress when this returns.
        run(1000);
    }
};

// ---- the login form's fields

TEST_F(AuthBlocTest, TheLoginFieldsAreRegisteredOnceWithTheirRules) {
    start();
    // The form is static and belongs to no single machine, so this reference is still used after
    // the second start below.
    MyFormValidator& form = AuthBloc::basicValidator();
    const auto userId = form.getController(QStringLiteral("userid"));
    ASSERT_TRUE(userId);
    const auto userIdRule = form.getValidation(QStringLiteral("userid"));
    const auto passwordRule = form.getValidation(QStringLiteral("password"));
    EXPECT_EQ(userIdRule(QString()), QStringLiteral("Userid is required"));
    EXPECT_EQ(userIdRule(QStringLiteral("ab")), QStringLiteral("Longer than 3 characters"));
    // A rule takes an optional text and returns a message, or nullopt when the text passes. A
    // missing value and an empty string are both reported as required.
    EXPECT_EQ(passwordRule(std::nullopt), QStringLiteral("Password is required"));
    EXPECT_EQ(passwordRule(QStringLiteral("12345")), QStringLiteral("Longer than 6 characters"));
    // The boundary for the password: five characters give the message, six give no error.
    EXPECT_EQ(passwordRule(QStringLiteral("123456")), std::nullopt);

    // A later login machine keeps what the user typed.
    userId->setText(QStringLiteral("typed"));
    // A second machine must find the fields already registered. Registering them again would
    // replace the controller and lose the text, which is why both the controller itself and its
    // content are compared.
    start();
    EXPECT_EQ(form.getController(QStringLiteral("userid")), userId);
    EXPECT_EQ(AuthBloc::fieldText(QStringLiteral("userid")), QStringLiteral("typed"));
}

// ---- credentials

struct CredentialsCase {
    const char* name;
    QString userId;
    // Typed as given, blanks included. The request is expected to carry the trimmed text.
    QString password;
    // Set up the repository's answer.
    std::function<void(FakeAuthRepository&)> script;
    // The complete sequence of states, so an extra or missing one fails the case.
    Kinds kinds;
    QString sentUserId;  // empty: no request
    // Code and message as they end up in the signer's session, both empty after a success.
    QString code;
    QString message;
};

TEST_F(AuthBlocTest, CredentialsGiveTheirStateSequences) {
    // The first two cases fail on the form's own rules: they go straight to failure with code 010,
    // without inProgress and without a request. The others pass the rules, so inProgress comes
    // first and the repository's answer decides the rest.
    const CredentialsCase cases[] = {
        {"short user id", "ab", "secret1", {}, {T::failure}, "", "010", ""},
        {"short password", "mrossi", "12345", {}, {T::failure}, "", "010", ""},
        {"blanks trimmed", " abc ", " secret1 ", {}, {T::inProgress, T::success}, "abc", "", ""},
        {"refusal keeps code and message",
         "mrossi",
         "secret1",
         [](FakeAuthRepository& r) {
             r.loginAnswer = [](const SignerAuth&) {
                 return QLCGetSignerResponse::error(QStringLiteral("028"), QStringLiteral("Utente disabilitato"));
             };
         },
         {T::inProgress, T::failure},
         "mrossi",
         "028",
         "Utente disabilitato"},
        {"client failure",
         "mrossi",
         "secret1",
         [](FakeAuthRepository& r) {
             // The return type must be spelled out: a body that only throws would be deduced as
             // void, which does not convert to the answer's function type.
             r.loginAnswer = [](const SignerAuth&) -> QLCGetSignerResponse {
                 throw QLCException(QStringLiteral("C010"), QStringLiteral("no route"));
             };
         },
         {T::inProgress, T::failure},
         "mrossi",
         "C010",
         "no route"},
    };
    for (const CredentialsCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetSingletons();
        // A new repository per case drops the previous case's scripted answer and its list of
        // received logins.
        repo = std::make_shared<FakeAuthRepository>();
        store = std::make_shared<FakeAuthStore>();
        kinds.clear();
        log.records.clear();
        // Cases without a script hold an empty function, and calling one throws
        // std::bad_function_call.
        if (c.script)
            c.script(*repo);
        start();
        typeCredentials(c.userId, c.password);
        send<OnAuthenticationEvent>();
        run(1000);
        EXPECT_EQ(kinds, c.kinds);
        if (c.sentUserId.isEmpty()) {
            EXPECT_TRUE(repo->logins.isEmpty());
        } else {
            // Must stop the test on a mismatch, since the next lines index the first login.
            ASSERT_EQ(repo->logins.size(), 1);
            EXPECT_EQ(repo->logins[0].userId, c.sentUserId);
            // For the case with blanks, " secret1 " is typed and "secret1" must arrive.
            EXPECT_EQ(repo->logins[0].password, c.password.trimmed());
        }
        const SignerSession& session = Signer::instance().session;
        EXPECT_EQ(session.errorCode, c.code);
        EXPECT_EQ(session.errorMessage, c.message);
        // The signed-in flag has to agree with the last state: true only for the case that ends in
        // success, false for the four that end in failure.
        EXPECT_EQ(Signer::instance().loggedIn, kinds.back() == T::success);
        // The trace hides the password behind its mask.
        const QStringList trace = log.containing(QStringLiteral("ON.AUTHENTICATION: "));
        ASSERT_EQ(trace.size(), 1);
        // The mask does not give away the length: the password "12345" has five characters, yet
        // seven asterisks are still required after the user id. The user id is traced trimmed, so
        // " abc " appears as "|abc|".
        EXPECT_TRUE(trace[0].contains(QStringLiteral("|") + c.userId.trimmed() + QStringLiteral("|*******")));
    }
}

TEST_F(AuthBlocTest, SuccessStoresTheLoginAndStartsTheScanWithoutWaiting) {
    // The scan takes a minute, far longer than the sign-in, so a machine that waited for it could
    // not reach success within the 650 ms checked below.
    repo->scanDelayMs = 60'000;
    store->writeDelayMs = 50;
    // Puts a failure code into the session beforehand. Without it the later check for an empty
    // code would pass even if the sign-in never renewed the session.
    Signer::instance().session.callback(QStringLiteral("019"));
    start();
    typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
    send<OnAuthenticationEvent>();
    run(450);
    EXPECT_EQ(kinds, (Kinds{T::inProgress}));  // the 500 ms pause
    // 650 ms in all: past the pause, so success is out, the scan has been started once and has not
    // finished.
    run(200);
    EXPECT_EQ(kinds, (Kinds{T::inProgress, T::success}));
    EXPECT_EQ(repo->scans, 1);
    EXPECT_EQ(repo->scansDone, 0);
    run(100);
    // Compared as a whole list, so the order counts as well: first the login, then the mark that
    // the session is not anonymous. The extra 100 ms leaves time for the delayed writes.
    EXPECT_EQ(store->done, (QStringList{"login", "anonymous:false"}));
    const Signer& signer = Signer::instance();
    EXPECT_TRUE(signer.loggedIn);
    EXPECT_FALSE(signer.anonymous);
    // A new session: no code of an earlier failure.
    EXPECT_TRUE(signer.session.errorCode.isEmpty());
    EXPECT_EQ(signer.email, QStringLiteral("mrossi@example.test"));
    secrets << signer.auth.bearerToken;
    // The scan goes on in the background and ends on its own.
    run(60'000);
    EXPECT_EQ(repo->scansDone, 1);
}

TEST_F(AuthBlocTest, AFailureAfterTheServiceAcceptedLeavesTheUserSignedOut) {
    // The answer's settings document has no signature section: binding it fails.
    repo->loginAnswer = [](const SignerAuth& auth) {
        // Done inside the answer, so the settings are intact up to the request and the failure
        // falls after the service has accepted the user.
        GlobalSettings::instance().signatures.reset();
        return FakeAuthRepository::profile(auth.userId);
    };
    start();
    typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
    send<OnAuthenticationEvent>();
    run(1000);
    EXPECT_EQ(kinds, (Kinds{T::inProgress, T::failure}));
    const Signer& signer = Signer::instance();
    EXPECT_FALSE(signer.loggedIn);
    // The code comes from the binding step and not from the service, which had returned a valid
    // profile.
    EXPECT_EQ(signer.session.errorCode, "C.BIND.SETT");
    // The failed binding must be undone completely: tokens, password, email, dashboard settings
    // and menus all go, or the user would be left half signed in.
    EXPECT_TRUE(signer.auth.bearerToken.isEmpty());
    EXPECT_TRUE(signer.accessToken.accessToken.isEmpty());
    EXPECT_TRUE(signer.auth.password.isEmpty());
    EXPECT_FALSE(signer.email.has_value());
    EXPECT_FALSE(GlobalSettings::instance().dash.has_value());
    EXPECT_GE(repo->clears, 1);
    EXPECT_TRUE(DashMenus::instance().layouts.isEmpty());
    // Nothing of the refused binding was persisted, and no scan went out.
    EXPECT_FALSE(store->done.contains("login"));
    // Together with the missing "login" write this fixes the order: storing and scanning come only
    // after the binding has succeeded.
    EXPECT_EQ(repo->scans, 0);
    secrets << QStringLiteral("tok-mrossi-secret");
}

// ---- one sign-in at a time, and the logout wins

TEST_F(AuthBlocTest, ASecondSignInWhileOneRunsIsRefused) {
    // With the pause, the first sign-in lasts about 2500 ms. The four further events arrive at 100
    // ms, well inside it, and the 3000 ms run afterwards sees it finish.
    repo->answerDelayMs = 2000;
    start();
    typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
    send<OnAuthenticationEvent>();
    run(100);
    // Enter under the spinner, then the other roads.
    send<OnAuthenticationEvent>();
    // All roads to a session share one turn, so anonymous access and both Entra ID events are
    // refused just like a second password sign-in.
    send<OnAnonymousAccessEvent>();
    send<OnShowEntraIDEvent>();
    send<OnTokenEntraIDEvent>();
    run(3000);
    // A refused event emits no state, so the sequence is that of a single sign-in.
    EXPECT_EQ(kinds, (Kinds{T::inProgress, T::success}));
    EXPECT_EQ(repo->logins.size(), 1);
    EXPECT_EQ(repo->tokens, 0);
    EXPECT_FALSE(Signer::instance().anonymous);
    // One trace for each of the four refused events. A road that skipped the check would lower
    // this count.
    EXPECT_EQ(log.containing(QStringLiteral("|REFUSED.BUSY")).size(), 4);
    // Once it is over, a new sign-in runs.
    send<OnAuthenticationEvent>();
    run(3000);
    EXPECT_EQ(repo->logins.size(), 2);
    secrets << QStringLiteral("tok-mrossi-secret");
}

TEST_F(AuthBlocTest, AForcedLogoutDuringASignInDropsItsLaterSuccess) {
    // The sign-in pauses until 500 ms and then waits for the service until about 2500 ms. So 200
    // falls before the request and 1500 while it is under way, two different points at which the
    // running sign-in has to notice the logout.
    for (const qint64 logoutAt : {200, 1500}) {  // during the pause, during the service call
        SCOPED_TRACE(logoutAt);
        resetSingletons();
        repo = std::make_shared<FakeAuthRepository>();
        repo->answerDelayMs = 2000;
        kinds.clear();
        start();
        typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
        send<OnAuthenticationEvent>();
        run(logoutAt);
        send<OnLogoutSessionEvent>();
        // Runs well past the time at which the overtaken sign-in would have finished, so a late
        // success would show up in the list.
        run(4000);
        // The failure is the logout's own, with code 140. The overtaken sign-in adds nothing after
        // it and leaves only its dropped trace.
        EXPECT_EQ(kinds, (Kinds{T::inProgress, T::failure}));
        EXPECT_EQ(Signer::instance().session.errorCode, "140");
        EXPECT_FALSE(Signer::instance().loggedIn);
        EXPECT_TRUE(Signer::instance().auth.bearerToken.isEmpty());
        EXPECT_FALSE(Signer::instance().email.has_value());
        EXPECT_EQ(log.containing(QStringLiteral("|DROPPED.LOGOUT")).size(), 1);
        // The next pass expects exactly one dropped trace again, so this pass's trace must not be
        // counted with it.
        log.records.clear();
        // The logout freed the turn: the next sign-in is not refused.
        typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
        send<OnAuthenticationEvent>();
        run(3000);
        EXPECT_EQ(kinds.back(), T::success);
    }
    secrets << QStringLiteral("tok-mrossi-secret");
}

// ---- logouts

TEST_F(AuthBlocTest, LogoutsClearEverySecretAndAnAnonymousSessionStartsClean) {
    struct Case {
        DashEventPtr event;
        AuthStateType kind;
    };
    // The logout the user chose returns to the form as edit, the forced one ends as failure.
    // Everything else they clear is checked alike for both.
    for (const Case& c :
         {Case{sharedEvent<OnLogoutEvent>(), T::edit}, Case{sharedEvent<OnLogoutSessionEvent>(), T::failure}}) {
        resetSingletons();
        kinds.clear();
        start();
        typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
        send<OnAuthenticationEvent>();
        run(1000);
        Signer& signer = Signer::instance();
        ASSERT_TRUE(signer.loggedIn);
        // A plain sign-in leaves the signing codes unset, so they are filled in here. Otherwise
        // their checks after the logout would prove nothing.
        signer.auth.signaturePassword = QStringLiteral("otp-842913");
        MultidocService::instance().submissionParams.otp = QStringLiteral("otp-842913");
        secrets << QStringLiteral("otp-842913") << signer.auth.bearerToken;

        send(c.event);
        run(100);
        EXPECT_EQ(kinds.back(), c.kind);
        EXPECT_FALSE(signer.loggedIn);
        // The user id stays, both in the signer and in the form field, so that only the password
        // has to be typed again.
        EXPECT_EQ(signer.auth.userId, QStringLiteral("mrossi"));
        EXPECT_TRUE(AuthBloc::fieldText(QStringLiteral("password")).isEmpty());
        EXPECT_EQ(AuthBloc::fieldText(QStringLiteral("userid")), QStringLiteral("mrossi"));
        EXPECT_TRUE(signer.auth.password.isEmpty());
        EXPECT_TRUE(signer.auth.signaturePassword.isEmpty());
        EXPECT_TRUE(signer.auth.bearerToken.isEmpty());
        EXPECT_TRUE(signer.accessToken.accessToken.isEmpty());
        EXPECT_TRUE(MultidocService::instance().submissionParams.otp.isEmpty());
        EXPECT_GE(repo->clears, 1);

        // Anonymous access right after the logout must not pick up a password, token or Entra ID
        // identity from the session that just ended.
        send<OnAnonymousAccessEvent>();
        run(100);
        EXPECT_EQ(kinds.back(), T::success);
        EXPECT_TRUE(signer.anonymous);
        EXPECT_TRUE(signer.auth.password.isEmpty());
        EXPECT_TRUE(signer.auth.bearerToken.isEmpty());
        EXPECT_TRUE(signer.auth.entraIdId.isEmpty());
    }
}

TEST_F(AuthBlocTest, SessionLogoutIsAFailure140ThatKeepsTheStoredLogin) {
    start();
    typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
    send<OnAuthenticationEvent>();
    run(1000);
    // Drops the sign-in's own writes, so that the list below holds only what the logout did.
    store->done.clear();
    send<OnLogoutSessionEvent>();
    run(50);
    ASSERT_EQ(kinds.back(), T::failure);
    // The state is an edit state whose kind says failure.
    EXPECT_NE(dynamic_cast<AuthStateEdit*>(states.back().get()), nullptr);
    EXPECT_EQ(Signer::instance().session.errorCode, "140");
    // The single store call is "logout". The calls that erase login data, "resetLoginInfo" and
    // "resetAll", appear with the realm reset and must not appear here.
    EXPECT_EQ(store->done, QStringList{"logout"});
    EXPECT_TRUE(log.containing(QStringLiteral("ON.LOGOUT.SESSION: AuthStateType.failure")).size() == 1);
    secrets << QStringLiteral("tok-mrossi-secret");
}

// Signed documents not saved yet: a sign-out the user asked for waits for the user's answer and
// stays when told so; a forced one keeps them first and says where after its own message.
TEST_F(AuthBlocTest, SignedDocumentsNotSavedYetAreAskedForOrKept) {
    // The callbacks capture these by reference: answer is read when a logout asks, so setting it
    // to true further down changes the outcome of the next logout without new services.
    bool answer = false;
    int asked = 0;
    int kept = 0;
    AuthServices services = fakeAuthServices(repo, store);
    services.confirmLogout = [&]() -> QCoro::Task<bool> {
        ++asked;
        co_return answer;
    };
    const QList<LocalisedText> lines{
        {QStringLiteral("logout.kept.signed"), {QStringLiteral("a"), QStringLiteral("/a")}},
        {QStringLiteral("logout.kept.temporary"), {QStringLiteral("b"), QStringLiteral("/b")}}};
    services.keepSignedForLogout = [&]() -> QCoro::Task<QList<LocalisedText>> {
        ++kept;
        // Still signed in: the documents are kept before the session goes.
        EXPECT_FALSE(AuthBloc::fieldText(QStringLiteral("password")).isEmpty());
        co_return lines;
    };
    start(services);
    typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
    send<OnAuthenticationEvent>();
    run(1000);
    ASSERT_EQ(kinds.back(), T::success);

    // With answer still false the user stays: the last state remains success, the typed password
    // is kept and only the trace records the attempt.
    send<OnLogoutEvent>();
    run(100);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(kinds.back(), T::success) << "signed out though the user stayed";
    EXPECT_EQ(AuthBloc::fieldText(QStringLiteral("password")), QStringLiteral("secret1"));
    EXPECT_EQ(log.containing(QStringLiteral("ON.LOGOUT: |STAYED")).size(), 1);

    // The forced logout must not ask, so asked stays at 1. It keeps the documents instead and
    // hands the returned lines to the view in the state's notices.
    send<OnLogoutSessionEvent>();
    run(100);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(asked, 1) << "a forced logout asked";
    ASSERT_EQ(kinds.back(), T::failure);
    EXPECT_EQ(states.back()->notices, lines);

    answer = true;
    // Needed again because the forced logout emptied the password field.
    typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
    send<OnAuthenticationEvent>();
    run(1000);
    send<OnLogoutEvent>();
    run(100);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(kinds.back(), T::edit);
    // Notices belong to one state only. Those of the earlier forced logout must not show up again
    // here.
    EXPECT_TRUE(states.back()->notices.isEmpty());
}

TEST_F(AuthBlocTest, LogoutAfterASignInFromTheAnonymousModalReturnsToAnonymousAccess) {
    start();
    typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
    send<OnAuthenticationEvent>();
    run(1000);
    Signer& signer = Signer::instance();
    // Marks the session as one begun from the anonymous modal, which a sign-in from the plain form
    // does not do. The realm key is filled so that its clearing can be seen.
    signer.anonymousUpgrade = true;
    Globals::instance().realmKey = QStringLiteral("ACME");
    send<OnLogoutEvent>();
    run(100);
    EXPECT_EQ(kinds.back(), T::edit);
    // This stored flag is what lets a later start resume an anonymous session. The logout itself
    // only marks the return: anonymousReturn is set while anonymous stays false.
    EXPECT_EQ(store->anonymousAccess, true);
    EXPECT_TRUE(Globals::instance().realmKey.isEmpty());
    EXPECT_FALSE(signer.anonymousUpgrade);
    EXPECT_TRUE(signer.anonymousReturn);
    EXPECT_FALSE(signer.anonymous);
    secrets << QStringLiteral("tok-mrossi-secret");
}

TEST_F(AuthBlocTest, AFailedSignInFromAnAnonymousSessionLeavesThatSessionAsItWas) {
    struct Case {
        const char* name;
        const char* password;
        // Null keeps the fake's default answer. The "too short" case needs none, because the
        // form's rule fails before a request is made.
        std::function<QLCGetSignerResponse(const SignerAuth&)> answer;
        const char* code;
    };
    // The cases fail at three depths: on the form's rules, at the service and after acceptance.
    // The deeper the failure, the more of the anonymous session has been overwritten and must be
    // put back.
    const Case cases[] = {
        {"too short", "abc", nullptr, "010"},
        {"refused", "secret1",
         [](const SignerAuth&) {
             QLCGetSignerResponse refused = QLCGetSignerResponse::empty();
             refused.success = false;
             refused.errorCode = QStringLiteral("011");
             refused.errorMessage = QStringLiteral("Credenziali non valide");
             return refused;
         },
         "011"},
        // Accepted, then the binding fails and wipes what it bound.
        {"binding failed", "secret1",
         [](const SignerAuth& auth) {
             GlobalSettings::instance().signatures.reset();
             return FakeAuthRepository::profile(auth.userId);
         },
         "C.BIND.SETT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSingletons();
        repo = std::make_shared<FakeAuthRepository>();
        if (c.answer)
            repo->loginAnswer = c.answer;
        kinds.clear();
        start();
        send<OnAnonymousAccessEvent>();
        run(100);
        Signer& signer = Signer::instance();
        ASSERT_TRUE(signer.anonymous);
        // Id and menu row count are noted before the attempt. The id is random for each session,
        // so an equal id afterwards means the same session and not a new anonymous one.
        const QString uuid = signer.auth.userId;
        const qsizetype menuRows = DashMenus::instance().layouts.size();
        typeCredentials(QStringLiteral("mrossi"), QString::fromLatin1(c.password));
        send<OnAuthenticationEvent>();
        run(1000);
        EXPECT_EQ(kinds.back(), T::failure);
        EXPECT_EQ(signer.session.errorCode, QString::fromLatin1(c.code));
        EXPECT_TRUE(signer.anonymous);
        EXPECT_TRUE(signer.loggedIn);
        EXPECT_EQ(signer.auth.userId, uuid);
        EXPECT_TRUE(signer.auth.password.isEmpty());
        // The last case makes this telling: without an anonymous session, the same binding failure
        // leaves no dashboard settings and no menus. Here both must be back.
        EXPECT_TRUE(GlobalSettings::instance().dash.has_value());
        EXPECT_EQ(DashMenus::instance().layouts.size(), menuRows);
        EXPECT_EQ(log.containing(QStringLiteral("|ANONYMOUS.KEPT")).size(), 1)
            << log.messages().join(QLatin1Char('\n')).toStdString();
        log.records.clear();
    }
    secrets << QStringLiteral("tok-mrossi-secret");
}

// ---- start, anonymous access, full reset

TEST_F(AuthBlocTest, StartShowsTheFormOrResumesAStoredAnonymousSession) {
    start();
    send<OnInitializedEvent>();
    // The form is held back for about 200 ms: nothing at 190, the edit state by 210.
    run(190);
    EXPECT_TRUE(kinds.empty());
    run(20);
    EXPECT_EQ(kinds, Kinds{T::edit});

    resetSingletons();
    kinds.clear();
    // With this flag in the store, the same initial event skips the form and goes straight to
    // success as an anonymous session.
    store->anonymousAccess = true;
    start();
    send<OnInitializedEvent>();
    run(250);
    EXPECT_EQ(kinds, Kinds{T::success});
    const Signer& signer = Signer::instance();
    EXPECT_TRUE(signer.anonymous);
    EXPECT_TRUE(signer.loggedIn);
    const QUuid id(signer.auth.userId);
    EXPECT_FALSE(id.isNull());
    // The id must be a randomly generated UUID, so it tells nothing about the user or the machine.
    EXPECT_EQ(id.version(), QUuid::Random);
    EXPECT_EQ(log.containing(QStringLiteral("|ANONYMOUS.AUTO|") + signer.auth.userId).size(), 1);
    // The built-in settings document with its dashboard menus.
    EXPECT_TRUE(GlobalSettings::instance().dash.has_value());
    EXPECT_FALSE(DashMenus::instance().layouts.isEmpty());
    EXPECT_TRUE(SignerSettings::instance().recoveryUrl.isEmpty());

    // Every anonymous session has an id of its own.
    const QString first = signer.auth.userId;
    send<OnAnonymousAccessEvent>();
    run(50);
    EXPECT_NE(Signer::instance().auth.userId, first);
}

TEST_F(AuthBlocTest, TheFullResetWaitsForTheMachinesOwnWritesBeforeErasing) {
    // Success comes at about 500 ms, but a write needs another 300 ms. At 520 ms the login is
    // therefore still being written, which is the moment this test needs.
    store->writeDelayMs = 300;
    start();
    typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
    send<OnAuthenticationEvent>();
    run(520);
    ASSERT_EQ(kinds.back(), T::success);
    // The login's writes are still on their way when the realm is reset.
    ASSERT_TRUE(store->done.isEmpty());
    // The flags and the layout are moved away from the values expected after the reset, so the
    // checks below cannot pass by default.
    ClientEnvironment::quilEnv().oauth2 = QStringLiteral("true");
    Globals::instance().oauth2Flag = QStringLiteral("true");
    ClientEnvironment::templateLayout() = LayoutPageType::tre;
    send<OnRealmResetEvent>();
    run(1500);
    EXPECT_EQ(kinds.back(), T::edit);
    ASSERT_FALSE(store->done.isEmpty());
    // The erase has to come last. If it overtook the pending login write, that write would land
    // afterwards and bring the erased user back.
    EXPECT_EQ(store->done.last(), "resetAll");
    EXPECT_TRUE(store->done.contains("login"));
    EXPECT_TRUE(store->done.contains("resetLoginInfo"));
    EXPECT_EQ(ClientEnvironment::templateLayout(), LayoutPageType::due);
    EXPECT_EQ(Globals::instance().oauth2Flag, "false");
    EXPECT_EQ(ClientEnvironment::quilEnv().oauth2, "false");
    EXPECT_EQ(repo->discoveries, 1);
    EXPECT_TRUE(AuthBloc::fieldText(QStringLiteral("userid")).isEmpty());
    EXPECT_TRUE(AuthBloc::fieldText(QStringLiteral("password")).isEmpty());
    secrets << QStringLiteral("tok-mrossi-secret");
}

TEST_F(AuthBlocTest, TheFullResetOnTheRealStoreLeavesNothingOfTheSessionForTheNextStart) {
    StoreService& stored = StoreService::instance();
    runTask(stored.init());
    runTask(stored.initStorage());
    ProxySettings proxy;
    proxy.mode = ProxyMode::manual;
    proxy.host = QStringLiteral("proxy.example");
    proxy.port = 3128;
    proxy.username = QStringLiteral("mrossi");
    proxy.password = QStringLiteral("proxy-secret-7");
    // The proxy password goes to the secure store and not to the file, so the reset has two places
    // to empty. The assertions here make sure there is something to erase.
    ASSERT_EQ(runTask(stored.storeProxySettings(proxy)), ProxyStoreResult::saved);
    const QString proxyKey = QString::fromLatin1(StoreService::kProxyPassword);
    ASSERT_TRUE(secure.entries().contains(proxyKey));
    secrets << proxy.password;

    AuthServices services = fakeAuthServices(repo, store);
    // Only the store is real. Repository and the other services stay fake, so the sign-in still
    // needs no network.
    services.store = realAuthServices().store;
    start(std::move(services));
    typeCredentials(QStringLiteral("mrossi"), QStringLiteral("secret1"));
    send<OnAuthenticationEvent>();
    run(1000);
    ASSERT_EQ(kinds.back(), T::success);
    const QString file = home.file(QStringLiteral(".quillora/") + StoreService::storeFileName());
    // Reads the file anew on each call. A file that cannot be opened counts as an empty object, so
    // a reset may either delete the file or empty it.
    auto storedJson = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? nlohmann::ordered_json::parse(f.readAll().toStdString())
                                           : nlohmann::ordered_json::object();
    };
    ASSERT_EQ(storedJson().value(StoreService::kUserId, ""), "mrossi");
    ClientEnvironment::templateLayout() = LayoutPageType::tre;

    send<OnRealmResetEvent>();
    run(1500);
    EXPECT_EQ(kinds.back(), T::edit);
    EXPECT_TRUE(storedJson().empty()) << storedJson().dump();
    EXPECT_FALSE(secure.entries().contains(proxyKey));
    EXPECT_EQ(ClientEnvironment::templateLayout(), LayoutPageType::due);
    EXPECT_TRUE(Signer::instance().auth.userId.isEmpty());
    EXPECT_TRUE(Signer::instance().auth.password.isEmpty());

    // The next start finds no user, no proxy and no password.
    bloc.reset();
    // New instances drop everything held in memory, so what is found next can only come from what
    // was persisted.
    StoreService::resetInstance();
    Signer::resetInstance();
    runTask(StoreService::instance().init());
    runTask(StoreService::instance().initStorage());
    EXPECT_TRUE(Signer::instance().auth.userId.isEmpty());
    const ProxySettings next = runTask(StoreService::instance().readProxySettings());
    // Automatic mode with empty fields is what a store without proxy settings returns, in contrast
    // to the manual proxy saved above.
    EXPECT_EQ(next.mode, ProxyMode::automatic);
    EXPECT_TRUE(next.host.isEmpty());
    EXPECT_TRUE(next.password.isEmpty());
    secrets << QStringLiteral("tok-mrossi-secret");
}

// ---- language, settings dialog, recovery, dashboard

TEST_F(AuthBlocTest, LanguageChangeTranslatesTheLoginMenuOnlyAndStoresTheSetting) {
    start();
    // Builds the dashboard labels in the old language first, so that there is something to compare
    // after the switch.
    DashMenus::instance().reset();
    const QString dashboardLabel =
        DashMenus::instance().layouts[DashMenus::instance().layouts.size() - 1].label.value();
    send(std::make_shared<const OnChangeLanguages>(LanguageTypes::english));
    run(50);
    ASSERT_EQ(kinds, Kinds{T::initial});
    // The kind initial is shared with other states, the settings dialog's among them, so the
    // concrete type is what identifies a language change.
    EXPECT_NE(dynamic_cast<auth::LanguageState*>(states.back().get()), nullptr);
    EXPECT_EQ(SignerSettings::instance().selectedLanguage, LanguageTypes::english);
    EXPECT_EQ(store->done, QStringList{"setting"});
    EXPECT_EQ(log.containing(QStringLiteral("ON.CHANGE.LANG: it->en|MILLS:")).size(), 1);
    AuthMenus::reset();  // as the shell does on a state of kind initial
    EXPECT_EQ(AuthMenus::instance().menu[0].label, LocaleService::instance().translate("menu.dash.language.label"));
    EXPECT_EQ(LocaleService::instance().translate("menu.dash.language.label"), QStringLiteral("Language"));
    // The dashboard keeps the labels of its last build.
    EXPECT_EQ(DashMenus::instance().layouts.last().label.value(), dashboardLabel);
}

TEST_F(AuthBlocTest, SettingsDialogStatesKeepTheKindInitial) {
    start();
    send<OnSettingsDialogEvent>();
    run(10);
    send<OnChangeLogLevel>();
    run(10);
    send<OnSettingsDialogClosingEvent>();
    run(10);
    ASSERT_EQ(states.size(), 3u);
    // Changing the log level happens with the dialog open, so the state must keep it shown. Only
    // the closing event hides it.
    const SettingsModalStatus expected[] = {SettingsModalStatus::show, SettingsModalStatus::show,
                                            SettingsModalStatus::hidden};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(states[i]->authType, T::initial);
        EXPECT_EQ(states[i]->settingsModal, expected[i]);
    }
    // Otherwise both states look alike, same kind and same dialog status. The later time stamp is
    // what tells them apart.
    EXPECT_LT(states[0]->millis, states[1]->millis);
    // Three events, but just one write of the settings.
    EXPECT_EQ(store->done, QStringList{"setting"});
}

TEST_F(AuthBlocTest, RecoveryWithoutAnAddressSaysSoAndWithOneEmitsNothing) {
    start();
    send<OnToRecoveryPassPage>();
    run(10);
    EXPECT_TRUE(kinds.empty());
    // Until here the fake knew a recovery address, and the event emitted no state. Without one,
    // the user has to be told through a state of its own.
    repo->recoveryKnown = false;
    send<OnToRecoveryPassPage>();
    run(10);
    EXPECT_EQ(kinds, Kinds{T::recoveryUnavailable});
    send<OnToPageSupport>();
    run(10);
    EXPECT_EQ(repo->supportPages, 1);
    // Opening the support page emits nothing, so the count stays at the one state from the
    // recovery event.
    EXPECT_EQ(kinds.size(), 1u);
}

TEST_F(AuthBlocTest, DashboardChangeSelectsTheKeyAndRebuildsTheMenus) {
    start();
    // A minimal settings document with one visible dashboard, giving the event's key an entry to
    // match.
    GlobalSettings::instance().fromJson(
        {{"dash",
          {{"dashmenu", {{{"key", "extended"}, {"visible", true}}}}, {"omnimenu", nlohmann::ordered_json::array()}}}});
    send(std::make_shared<const DashChangeEvent>(QStringLiteral("extended")));
    run(10);
    EXPECT_EQ(kinds, Kinds{T::success});
    EXPECT_EQ(SignerSettings::instance().dashKey, "extended");
    const auto& rows = DashMenus::instance().layouts;
    // Guards the access to the second row, where the entry from the settings document is expected.
    ASSERT_GT(rows.size(), 1);
    EXPECT_EQ(rows[1].key, "extended");
    EXPECT_TRUE(rows[1].selected);
}

TEST_F(AuthBlocTest, DesktopBiometricsNeverPromptAndTheAnswersEndInSuccess) {
    start();
    send<OnBiometricEnableEvent>();
    run(10);
    send<OnBiometricDeclineEvent>();
    run(10);
    EXPECT_EQ(kinds, (Kinds{T::success, T::success}));
    // Enabling without a sign-in waiting for the answer has no credentials to save. It is only
    // traced, and still ends in success so that the user is not stuck.
    EXPECT_EQ(log.containing(QStringLiteral("|NO.PENDING.CREDS")).size(), 1);
    EXPECT_EQ(log.containing(QStringLiteral("|DECLINED.PERSISTED")).size(), 1);
}

TEST_F(AuthBlocTest, WhereBiometricsExistASignInAsksToEnrolAndTheAnswerDecides) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        // A new store per pass, since the first pass leaves credentials in it and a second sign-in
        // on it would not ask.
        auto biometric = std::make_shared<FakeBiometricCredentials>();
        signInWith(biometric);
        // The question takes the place of success: the sequence stops at biometricEnroll until one
        // of the two answers arrives.
        EXPECT_EQ(kinds, (Kinds{T::inProgress, T::biometricEnroll}));
        EXPECT_EQ(log.containing(QStringLiteral("|BIO.PROMPT")).size(), 1);
        if (yes)
            send<OnBiometricEnableEvent>();
        else
            send<OnBiometricDeclineEvent>();
        run(10);
        EXPECT_EQ(kinds.back(), T::success);
        // Stops the test on a mismatch, because the next check reads through the optional.
        ASSERT_EQ(biometric->stored.has_value(), yes);
        if (yes) {
            EXPECT_EQ(biometric->stored->userId, QStringLiteral("mrossi"));
        }
        EXPECT_EQ(biometric->declined, !yes);

        // Asked once: enrolled or declined, the next sign-in goes straight to success.
        kinds.clear();
        // Nothing is typed again: the fields still hold the credentials, and the same store
        // remembers the answer.
        send<OnAuthenticationEvent>();
        run(1000);
        EXPECT_EQ(kinds, (Kinds{T::inProgress, T::success}));
    }
}

// A biometric store that never answers holds neither the sign-in nor the enrolment's answers
// longer than the secure store's time: each call gives up and the user is signed in.
TEST_F(AuthBlocTest, ABiometricStoreThatNeverAnswersHoldsNoSignIn) {
    struct Case {
        const char* name;
        bool hangsAtSignIn;
        bool enrol;  // the answer given once the question came
        // The trace each case must leave exactly once: a normal end for the sign-in, a failed save
        // or an unsaved refusal for the two answers.
        const char* traced;
    };
    for (const Case& c : {Case{"sign-in", true, false, "|RES.OK"}, Case{"enable", false, true, "|SAVE.FAILED"},
                          Case{"decline", false, false, "|DECLINED.NOT.PERSISTED"}}) {
        SCOPED_TRACE(c.name);
        auto biometric = std::make_shared<FakeBiometricCredentials>();
        biometric->hanging = c.hangsAtSignIn;
        signInWith(biometric);
        if (c.hangsAtSignIn) {
            // Whether it holds credentials, then whether to ask: each waits its time.
            EXPECT_EQ(kinds, Kinds{T::inProgress});
            // Four calls reach the store during this sign-in and each may use its full timeout, so
            // four timeouts are allowed before success is expected.
            run(4 * StoreService::kSecureStoreTimeoutMs, 100);
            EXPECT_EQ(kinds, (Kinds{T::inProgress, T::success}));
            EXPECT_EQ(biometric->asked, 4);
        } else {
            ASSERT_EQ(kinds, (Kinds{T::inProgress, T::biometricEnroll}));
            // Switched on only after the question has appeared, so the sign-in itself runs
            // normally and just the call made by the answer hangs.
            biometric->hanging = true;
            if (c.enrol)
                send<OnBiometricEnableEvent>();
            else
                send<OnBiometricDeclineEvent>();
            // Brackets the timeout: 100 ms before it the question still stands, 100 ms after it
            // the user is signed in.
            run(StoreService::kSecureStoreTimeoutMs - 100, 100);
            EXPECT_EQ(kinds.back(), T::biometricEnroll);
            run(200);
            EXPECT_EQ(kinds.back(), T::success);
            EXPECT_EQ(biometric->asked, 1);
        }
        EXPECT_EQ(log.containing(QString::fromLatin1(c.traced)).size(), 1);
        EXPECT_FALSE(log.containing(QStringLiteral(": no answer"), LogLevel::WARNING).isEmpty());
        // The machine goes before the hanging calls are let go, so their late answers find no
        // machine left to move to another state.
        bloc.reset();
        biometric->release();
    }
}

}  // namespace
