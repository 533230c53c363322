// The Entra ID sign-in of the login machine against the simulator: the authorize address in the
// browser, the loopback redirect, the code exchange, and every way the wait for the browser ends.

#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_events.h"
#include "core/logger.h"
#include "dash/bloc/dash_menus.h"
#include "qlc/qlc_repository.h"

#include "fake_auth_services.h"
#include "log_capture.h"
#include "sign_in_support.h"
#include "virtual_time.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QUrlQuery>

namespace {

using T = AuthStateType;
using Kinds = std::vector<AuthStateType>;

class AuthEntraId : public SignInFixture {
protected:
    AuthEntraId() {
        Globals::instance().realmKey = QStringLiteral("acme");
        runTask(QlcRepository().discovery());
        Signer::instance().oauth.redirectUri = freeLoopbackRedirect();
        bloc = std::make_unique<AuthBloc>(realAuthServices());
        QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] { kinds.push_back(bloc->state()->authType); });
    }
    ~AuthEntraId() override { bloc.reset(); }

    // Virtual time follows real time (the service calls' time-outs run on it too) until done().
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
    bool settledIn(AuthStateType last) {
        return runUntil([&] { return !kinds.empty() && kinds.back() == last && !bloc->signInRunning(); });
    }
    // Starts the sign-in and answers the authorize address the browser got.
    QUrl show() {
        bloc->add(sharedEvent<OnShowEntraIDEvent>());
        EXPECT_TRUE(runUntil([&] { return !browser.opened.isEmpty(); }));
        return browser.opened.isEmpty() ? QUrl() : browser.opened.takeFirst();
    }
    std::size_t tokenRequests() {
        return sim.requests("/svc/ACME1/ql/v2/signature/identity/token").size() +
               sim.requests("/svc/ACME2/ql/v2/signature/identity/token").size();
    }

    VirtualTime clock;
    std::unique_ptr<AuthBloc> bloc;
    Kinds kinds;
    LogCapture log;
};

TEST_F(AuthEntraId, TheLoopbackRedirectSignsInAndEachAttemptHasAFreshState) {
    const QUrl authorize = show();
    EXPECT_EQ(kinds, Kinds{T::tokenProgress});
    const QString state = QUrlQuery(authorize).queryItemValue(QStringLiteral("state"));
    EXPECT_FALSE(state.isEmpty());
    EXPECT_TRUE(authorize.path().endsWith(QStringLiteral("/oauth2/v2.0/authorize")));
    browse(authorize);
    ASSERT_TRUE(settledIn(T::success));
    EXPECT_EQ(kinds, (Kinds{T::tokenProgress, T::tokenProgress, T::success}));
    EXPECT_TRUE(Signer::instance().loggedIn);
    EXPECT_EQ(Signer::instance().auth.userId, "lbianchi");
    EXPECT_FALSE(WebSignIn::instance().isListening());
    EXPECT_GT(tokenRequests(), 0u);
    EXPECT_EQ(log.containing(QStringLiteral("ON.ENTRAID.SHOW: |AUTH.URL.OK|SCHEME=http|CALLBACK.RECEIVED")).size(), 1);

    // The stored login keeps no access token.
    const QString token = Signer::instance().accessToken.accessToken;
    ASSERT_FALSE(token.isEmpty());
    QFile stored(home.file(QStringLiteral(".quillora/") + StoreService::storeFileName()));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray storeText = stored.readAll();
    EXPECT_TRUE(storeText.contains("lbianchi"));
    EXPECT_FALSE(storeText.contains(token.toUtf8()));
    EXPECT_TRUE(log.containing(token).isEmpty()) << log.containing(token).join('\n').toStdString();

    bloc->add(sharedEvent<OnLogoutEvent>());
    ASSERT_TRUE(settledIn(T::edit));
    const QUrl again = show();
    EXPECT_NE(QUrlQuery(again).queryItemValue(QStringLiteral("state")), state);
}

TEST_F(AuthEntraId, EveryOtherEndOfTheWaitIsAFailure028A) {
    struct Case {
        const char* name;
        // Plays the user's part once the browser has the authorize address.
        std::function<void(const QUrl&)> act;
        const char* traced;
        bool exchangeTried;
    };
    const Case cases[] = {
        {"platform failure",
         [this](const QUrl& a) {
             browse(a, [](QUrl back) {
                 const QString state = QUrlQuery(back).queryItemValue(QStringLiteral("state"));
                 back.setQuery(QStringLiteral("error=access_denied&error_description=The%20user%20said%20no&state=") +
                               state);
                 return back;
             });
         },
         "|EXC.PLT: access_denied|The user said no", false},
        {"refused exchange",
         [this](const QUrl& a) {
             sim.injectFault({{"path", "/svc/ACME1/ql/v2/signature/identity/token"},
                              {"errorCode", "028"},
                              {"errorMessage", "Utente disabilitato"}});
             sim.injectFault({{"path", "/svc/ACME2/ql/v2/signature/identity/token"},
                              {"errorCode", "028"},
                              {"errorMessage", "Utente disabilitato"}});
             browse(a);
         },
         "|RES.KO: 028|Utente disabilitato", true},
        {"escape", [this](const QUrl&) { bloc->add(sharedEvent<OnCancelEntraIDEvent>()); }, "|EXC.PLT: CANCELLED|",
         false},
        {"five minutes", [this](const QUrl&) { clock.advance(AuthBloc::kEntraIdWaitMs); }, "|EXC.PLT: TIMEOUT|", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearRequests();
        kinds.clear();
        log.records.clear();
        Signer::instance().session.callback(QString());
        c.act(show());
        ASSERT_TRUE(settledIn(T::failure));
        EXPECT_EQ(Signer::instance().session.errorCode, "028A");
        EXPECT_FALSE(Signer::instance().loggedIn);
        EXPECT_FALSE(WebSignIn::instance().isListening());
        EXPECT_EQ(tokenRequests() > 0, c.exchangeTried);
        EXPECT_EQ(log.containing(QStringLiteral("ON.ENTRAID.")).filter(QString::fromLatin1(c.traced)).size(), 1)
            << log.containing(QString()).join('\n').toStdString();
    }
}

// No browser could be started: nothing was refused, so no failure; the machine says the page
// does not open and goes back to the page, with nothing left listening.
TEST_F(AuthEntraId, ABrowserThatDoesNotStartIsToldAndNoFailure) {
    QStringList told;
    QObject::connect(bloc.get(), &AuthBloc::noticeRaised, [&](const QString& key) { told << key; });
    browser.refuses = true;
    Signer::instance().session.callback(QString());
    bloc->add(sharedEvent<OnShowEntraIDEvent>());
    ASSERT_TRUE(settledIn(T::edit));
    EXPECT_EQ(kinds, (Kinds{T::tokenProgress, T::edit}));
    EXPECT_EQ(told, QStringList{AuthBloc::kNoticeSignInPageFailed});
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(Signer::instance().session.errorCode, QString());
    EXPECT_FALSE(WebSignIn::instance().isListening());
    EXPECT_EQ(log.containing(QStringLiteral("|EXC.PLT: LAUNCH|")).size(), 1);
}

// Another user can reach the loopback port and read the state on the browser's command line: an
// answer to anything but the pending request leaves the sign-in waiting, and sends no code.
TEST_F(AuthEntraId, AnswersToAnotherRequestLeaveTheSignInWaiting) {
    const QUrl authorize = show();
    const QUrl genuine = authorizeRedirect(authorize);
    const QString state = QUrlQuery(genuine).queryItemValue(QStringLiteral("state"));
    for (const QString& query : {QStringLiteral("code=theirs"), QStringLiteral("code=theirs&state=") + state + "x",
                                 QStringLiteral("error=access_denied&state=") + state + "x"}) {
        SCOPED_TRACE(query.toStdString());
        QUrl forged = genuine;
        forged.setQuery(query);
        EXPECT_EQ(land(forged), 400);
        EXPECT_EQ(kinds, Kinds{T::tokenProgress});
        EXPECT_TRUE(WebSignIn::instance().isListening());
        EXPECT_TRUE(bloc->signInRunning());
    }
    EXPECT_EQ(tokenRequests(), 0u);
    EXPECT_EQ(land(genuine), 200);
    ASSERT_TRUE(settledIn(T::success));
    EXPECT_EQ(kinds, (Kinds{T::tokenProgress, T::tokenProgress, T::success}));
}

TEST_F(AuthEntraId, AResponseForwardedByASecondStartReachesOnlyTheWaitingSignIn) {
    // While the sign-in waits: the forwarded response ends the wait like the loopback would.
    const QUrl authorize = show();
    const QUrlQuery back(authorizeRedirect(authorize));
    // What a later start hands over with its arguments.
    const QMap<QString, QString> forwarded{{"state", back.queryItemValue("state")},
                                           {"code", back.queryItemValue("code")}};
    EXPECT_TRUE(WebSignIn::instance().deliver(forwarded));
    ASSERT_TRUE(settledIn(T::success));
    EXPECT_EQ(kinds, (Kinds{T::tokenProgress, T::tokenProgress, T::success}));

    // Signed in, nothing waits: a forwarded response, this one or another, changes nothing.
    kinds.clear();
    log.records.clear();
    QSignalSpy redirected(&WebSignIn::instance(), &WebSignIn::redirected);
    for (const auto& response : {forwarded, QMap<QString, QString>{{"state", "s"}, {"code", "theirs"}}})
        EXPECT_FALSE(WebSignIn::instance().deliver(response));
    // Dropped before the machine hears of it.
    EXPECT_EQ(redirected.count(), 0);
    EXPECT_TRUE(kinds.empty());
    EXPECT_TRUE(Signer::instance().loggedIn);
    EXPECT_EQ(Signer::instance().auth.userId, "lbianchi");
    EXPECT_TRUE(Signer::instance().session.errorCode.isEmpty());
    EXPECT_EQ(log.containing(QStringLiteral("WEB.SIGNIN.REDIRECT.DROPPED: NOT.EXPECTED"), LogLevel::WARNING).size(), 2);
}

}  // namespace
