/*
 * Tests the application shell: which page each login state leads to, when a session times out,
 * what a forced logout closes and how a file opened through the host arrives. Most tests replace
 * the login machine with a fake that records events and emits states on request, so they drive the
 * shell from both ends; the last one runs the real AuthBloc over fake services. Time is virtual
 * and moves when a test advances or sets it, which lets limits of ten minutes be checked to the
 * millisecond.
 */
#include "app/app_view.h"
#include "app/app.h"
#include "app/auth_wiring.h"
#include "app/splash_page.h"
#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_events.h"
#include "auth/view/auth_page.h"
#include "core/client_environment.h"
#include "core/logger.h"
#include "core/logout_service.h"
#include "core/models/signer.h"
#include "dash/view/dash_page.h"
#include "omni/panels/anonymous/anonymous_login_modal_controller.h"
#include "omni/view/web_page.h"

#include "clean_state.h"
#include "fake_auth_services.h"
#include "fake_native_host.h"
#include "log_capture.h"
#include "run_loop.h"
#include "virtual_time.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// A login machine that records its events and emits what the test asks for.
class FakeAuthBloc final : public AuthBloc {
public:
    explicit FakeAuthBloc(QObject* parent) : AuthBloc(programAuthServices(), parent) {}
    // Records the event instead of passing it to the real machine. Only a logout gets an answer, a
    // failure state, which is what takes the shell back to the login page in the timeout tests.
    void add(DashEventPtr event) override {
        events.push_back(event);
        if (dynamic_cast<const OnLogoutSessionEvent*>(event.get()))
            emitKind(AuthStateType::failure);
    }
    // Emits a new state with nothing but its kind set; Signer is not signed in by it, so tests
    // that need a user set loggedIn themselves.
    void emitKind(AuthStateType type) {
        auto state = std::make_shared<AuthStateInitial>();
        state->authType = type;
        emitState(state);
    }

    template <typename E>
    int count() const {
        int n = 0;
        for (const auto& e : events)
            n += dynamic_cast<const E*>(e.get()) != nullptr;
        return n;
    }
    std::vector<DashEventPtr> events;
};

// The shell on a clean state: nobody signed in, no redirect pending, no modal shown.
class ShellTest : public CleanStateTest {
protected:
    App::Options options() {
        App::Options o;
        // Each App built from these options replaces bloc, so the pointer refers to the machine of
        // the latest one.
        o.createBloc = [this](QObject* parent) {
            bloc = new FakeAuthBloc(parent);
            return bloc;
        };
        o.hooks.resetAuthMenus = [this] { ++menuResets; };
        return o;
    }

    QString pageClass(const App& app) const { return app.view()->currentPage()->metaObject()->className(); }

    VirtualTime time;
    FakeNativeHost host;
    FakeAuthBloc* bloc = nullptr;
    int menuResets = 0;
};

TEST_F(ShellTest, FirstEventDependsOnAPendingRedirect) {
    {
        // The scope destroys this App before the second is built, so the two do not react to the
        // same singletons together.
        App app(options());
        EXPECT_EQ(bloc->count<OnInitializedEvent>(), 1);
        EXPECT_EQ(bloc->count<OnTokenEntraIDEvent>(), 0);
        EXPECT_EQ(AuthBloc::of(app.view()->currentPage()), bloc);
    }
    // Stands for a sign-in redirect that came back before the shell started: the first event must
    // then be the token exchange and not the plain initialisation.
    Signer::instance().oauth.codeReceived = true;
    App app(options());
    EXPECT_EQ(bloc->count<OnInitializedEvent>(), 0);
    EXPECT_EQ(bloc->count<OnTokenEntraIDEvent>(), 1);
}

TEST_F(ShellTest, NavigationFollowsTheKindOfEachLoginState) {
    App app(options());
    EXPECT_EQ(pageClass(app), "SplashPage");

    bloc->emitKind(AuthStateType::initial);
    // The initial state resets the menus without leaving the splash page. The same count at the
    // end of the test shows that none of the later states resets them.
    EXPECT_EQ(menuResets, 1);
    EXPECT_EQ(pageClass(app), "SplashPage");

    bloc->emitKind(AuthStateType::edit);
    EXPECT_EQ(pageClass(app), "AuthPage");
    EXPECT_TRUE(app.view()->firstRouteDone());
    QWidget* first = app.view()->currentPage();
    EXPECT_NE(first->graphicsEffect(), nullptr);  // the first page enters with a transition

    bloc->emitKind(AuthStateType::inProgress);
    QWidget* second = app.view()->currentPage();
    EXPECT_EQ(pageClass(app), "AuthPage");
    // Comparing pointers and not class names tells a page that stayed from a new one of the same
    // class, which would lose what the user typed.
    EXPECT_EQ(second, first);  // the login page shown stays
    EXPECT_EQ(app.view()->pageCount(), 1);

    for (AuthStateType still :
         {AuthStateType::tokenProgress, AuthStateType::biometricEnroll, AuthStateType::recoveryUnavailable}) {
        bloc->emitKind(still);
        EXPECT_EQ(app.view()->currentPage(), second);
    }

    // Set again here to check that a success consumes the flag; left set, it would make the next
    // start look like a pending redirect.
    Signer::instance().oauth.codeReceived = true;
    // The dash key decides where a success leads: "essential" opens the dash page, "hidden" goes
    // straight to the workspace.
    Signer::instance().settings().dashKey = "essential";
    bloc->emitKind(AuthStateType::success);
    EXPECT_EQ(pageClass(app), "DashPage");
    EXPECT_FALSE(Signer::instance().oauth.codeReceived);

    Signer::instance().settings().dashKey = "hidden";
    bloc->emitKind(AuthStateType::success);
    EXPECT_EQ(pageClass(app), "WebPage");
    // A later success keeps the workspace and the documents it holds.
    QWidget* workspace = app.view()->currentPage();
    bloc->emitKind(AuthStateType::success);
    EXPECT_EQ(app.view()->currentPage(), workspace);

    bloc->emitKind(AuthStateType::failure);
    EXPECT_EQ(pageClass(app), "AuthPage");
    // Earlier pages are removed and do not pile up beneath the login page.
    EXPECT_EQ(app.view()->pageCount(), 1);
    EXPECT_EQ(menuResets, 1);
}

TEST_F(ShellTest, NoNavigationWhileTheAnonymousLoginModalIsShown) {
    App app(options());
    bloc->emitKind(AuthStateType::edit);
    QWidget* login = app.view()->currentPage();
    // The modal handles its own login, so the shell must ignore states meanwhile: neither the
    // success nor the initial state, which would otherwise reset the menus, has an effect.
    AnonymousLoginModalController::instance().setVisible(true);
    bloc->emitKind(AuthStateType::success);
    bloc->emitKind(AuthStateType::initial);
    EXPECT_EQ(app.view()->currentPage(), login);
    EXPECT_EQ(menuResets, 0);
}

TEST_F(ShellTest, InactivityCountsFromSignInAndKeyPressesCount) {
    LogCapture log{LogCapture::Levels::asConfigured};
    App app(options());
    app.show();
    Signer::instance().loggedIn = true;
    bloc->emitKind(AuthStateType::success);

    // The key comes 500 s into the 600 s limit and restarts the count. Without that the logout
    // would fall 100 s later; with it, nothing happens for 599,999 ms and the next millisecond
    // brings it.
    time.advance(500'000);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // Sent straight to the page, so the test does not depend on which window has the focus.
    QApplication::sendEvent(app.view()->currentPage(), &key);
    time.advance(599'999);
    EXPECT_EQ(bloc->count<OnLogoutSessionEvent>(), 0);
    time.advance(1);
    EXPECT_EQ(bloc->count<OnLogoutSessionEvent>(), 1);
    EXPECT_FALSE(
        log.containing("SESSION.TIMEOUT: INACTIVITY|LOGGED:true|TIMEOUT_SESSION:600s", LogLevel::INFO).isEmpty());
    EXPECT_FALSE(log.containing("LOGOUT.FORCED: SESSION.INACTIVITY|LOGGED:true", LogLevel::INFO).isEmpty());
    EXPECT_FALSE(Signer::instance().loggedIn);
    EXPECT_EQ(pageClass(app), "AuthPage");

    // Signed out: no further count.
    time.advance(2 * 600'000);
    EXPECT_EQ(bloc->count<OnLogoutSessionEvent>(), 1);
}

TEST_F(ShellTest, FocusTimeOutLogsOutOnlyASignedInUser) {
    LogCapture log{LogCapture::Levels::asConfigured};
    App app(options());
    SessionTimeout& timeout = app.view()->sessionTimeout();

    // 601 s away exceeds the limit with nobody signed in: the timeout is logged, but no logout
    // follows.
    timeout.applicationStateChanged(Qt::ApplicationHidden);
    time.advance(601'000);
    timeout.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(log.containing("SESSION.TIMEOUT: FOCUS|LOGGED:false|TIMEOUT_SESSION:600s").isEmpty());
    EXPECT_TRUE(log.containing("LOGOUT.FORCED").isEmpty());
    EXPECT_EQ(bloc->count<OnLogoutSessionEvent>(), 0);

    Signer::instance().loggedIn = true;
    bloc->emitKind(AuthStateType::success);
    timeout.applicationStateChanged(Qt::ApplicationInactive);
    // One second under the limit, so coming back keeps the session.
    time.advance(599'000);
    timeout.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(bloc->count<OnLogoutSessionEvent>(), 0);

    // Away while the machine slept: the clock moved, no timer ran.
    timeout.applicationStateChanged(Qt::ApplicationHidden);
    // Only the clock is set, without running due tasks as advance() would, so the logout must come
    // from comparing times on return.
    time.setNow(time.nowMs() + 601'000);
    timeout.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(bloc->count<OnLogoutSessionEvent>(), 1);
    EXPECT_FALSE(log.containing("LOGOUT.FORCED: SESSION.APP.FOCUS|LOGGED:true", LogLevel::INFO).isEmpty());
    EXPECT_EQ(pageClass(app), "AuthPage");
}

TEST_F(ShellTest, ExpiredSessionFromTheServiceLogsOutAndClosesPopupsAndModals) {
    LogCapture log{LogCapture::Levels::asConfigured};
    App app(options());
    app.show();
    Signer::instance().loggedIn = true;
    bloc->emitKind(AuthStateType::success);

    QDialog dialog(&app);
    dialog.setModal(true);
    dialog.show();
    QMenu menu(&dialog);
    menu.addAction(QStringLiteral("entry"));
    menu.popup(QPoint(10, 10));
    // Both must be on screen first, or the later checks that they closed would pass without
    // proving anything.
    ASSERT_TRUE(spinUntil([&] { return menu.isVisible() && dialog.isVisible(); }, 5000));
    EXPECT_EQ(QApplication::activePopupWidget(), &menu);
    EXPECT_EQ(QApplication::activeModalWidget(), &dialog);

    // Takes effect before the call returns: the checks below run without turning the event loop.
    LogoutService::instance().sendNotificationToListeners(QStringLiteral("BE.015X"));
    EXPECT_FALSE(log.containing("LOGOUT.FORCED: BE.015X|LOGGED:true", LogLevel::INFO).isEmpty());
    EXPECT_EQ(bloc->count<OnLogoutSessionEvent>(), 1);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(pageClass(app), "AuthPage");

    // Nobody signed in: still notified, reason N/D when empty.
    LogoutService::instance().sendNotificationToListeners(QString());
    EXPECT_FALSE(log.containing("LOGOUT.FORCED: N/D|LOGGED:false").isEmpty());
    // Unlike a timeout, a notification adds a logout event even when nobody is signed in.
    EXPECT_EQ(bloc->count<OnLogoutSessionEvent>(), 2);
}

TEST_F(ShellTest, TheHostsOpenedFileIsHandedToTheWorkspace) {
    host.openedFile = "/data/opened.pdf";
    {
        App app(options());
        app.show();
        // The host's answer arrives asynchronously, so the test turns the event loop until the
        // path is there.
        ASSERT_TRUE(spinUntil([&] { return !Globals::instance().openWithPath.isEmpty(); }, 5000));
        EXPECT_EQ(Globals::instance().openWithPath, "/data/opened.pdf");
        app.hide();
        app.show();
        // Showing the window a second time must not ask the host again, or the same file would be
        // opened twice.
        EXPECT_EQ(host.requests.count(QStringLiteral("openAs")), 1);
    }
    // Emptied so that the last check proves the failed request stored no path.
    Globals::instance().openWithPath.clear();
    LogCapture log{LogCapture::Levels::asConfigured};
    host.failOpenAs = true;
    App app(options());
    app.show();
    ASSERT_TRUE(spinUntil([&] { return !log.containing("OPEN.AS.WINDOWS.ERROR: ").isEmpty(); }, 5000));
    EXPECT_FALSE(log.containing("OPEN.AS.WINDOWS.ERROR: no host side for openAs", LogLevel::SEVERE).isEmpty());
    EXPECT_TRUE(Globals::instance().openWithPath.isEmpty());
}

// The login page comes within a second of the reset, however long the service then takes.
TEST_F(ShellTest, AResetAfterASignInSignsOutStopsTheTimersAndDropsTheDocuments) {
    // Runs once with an immediate answer and once with one that takes 30 s, to show that leaving
    // the session does not wait for the service.
    for (const qint64 serviceDelayMs : {qint64(0), qint64(30'000)}) {
        SCOPED_TRACE(serviceDelayMs);
        auto repo = std::make_shared<FakeAuthRepository>();
        auto store = std::make_shared<FakeAuthStore>();
        // Declared before app, which is destroyed first, since the callbacks held by its machine
        // refer to these counters.
        int documentResets = 0;
        int handOverStops = 0;
        AuthServices services = fakeAuthServices(repo, store);
        services.resetDocuments = [&] { ++documentResets; };
        services.disposeHandOver = [&] { ++handOverStops; };
        App::Options o;
        AuthBloc* real = nullptr;
        // The services are moved into the machine, so this factory can serve a single App.
        o.createBloc = [&](QObject* parent) { return real = new AuthBloc(std::move(services), parent); };
        // Plain widgets take the place of the real pages and are told apart by object name, which
        // keeps the test to the shell and the login machine.
        const auto named = [](const char* name) {
            auto* page = new QWidget;
            page->setObjectName(QString::fromLatin1(name));
            return page;
        };
        o.hooks.authPage = [&] { return named("auth"); };
        o.hooks.dashPage = [&] { return named("dash"); };
        o.hooks.webPage = [&] { return named("workspace"); };
        App app(std::move(o));
        // Advances in steps of 10 ms and handles posted events between them, so that work queued
        // by one timer can start the next. A single large step would run the timers without the
        // event loop in between. With 0 it only handles what is posted.
        auto run = [&](qint64 ms) {
            for (qint64 t = 0; t < ms; t += 10) {
                QCoreApplication::processEvents();
                time.advance(10);
            }
            QCoreApplication::processEvents();
        };
        AuthBloc::setFieldText(QStringLiteral("userid"), QStringLiteral("mrossi"));
        AuthBloc::setFieldText(QStringLiteral("password"), QStringLiteral("secret1"));
        real->add(sharedEvent<OnAuthenticationEvent>());
        run(600);
        Signer& signer = Signer::instance();
        ASSERT_TRUE(signer.loggedIn);
        ASSERT_EQ(signer.email.value_or(QString()), "mrossi@example.test");
        ASSERT_EQ(app.view()->currentPage()->objectName(), "workspace");
        ASSERT_TRUE(app.view()->sessionTimeout().counting());
        // Signing in may already have reset the documents, so the check below asks for an increase
        // over this count.
        const int resetsBefore = documentResets;

        // Set after the sign-in, so the delay applies to the reset alone.
        repo->answerDelayMs = serviceDelayMs;
        Globals::instance().realmKey.clear();
        real->add(sharedEvent<OnRealmResetEvent>());
        // In the second round the answer is still 29 s away here, yet the page, the user's data
        // and the timers must already be gone.
        run(1000);
        EXPECT_EQ(app.view()->currentPage()->objectName(), "auth");
        EXPECT_FALSE(signer.loggedIn);
        EXPECT_FALSE(signer.email.has_value());
        EXPECT_TRUE(signer.accessToken.accessToken.isEmpty());
        EXPECT_TRUE(AuthBloc::fieldText(QStringLiteral("password")).isEmpty());
        EXPECT_GT(documentResets, resetsBefore);
        EXPECT_GE(handOverStops, 1);
        EXPECT_FALSE(app.view()->sessionTimeout().counting());
        // Lets the delayed answer come in: it must settle the machine in the edit state without
        // moving the user off the login page.
        run(serviceDelayMs);
        EXPECT_EQ(real->state()->authType, AuthStateType::edit);
        EXPECT_EQ(app.view()->currentPage()->objectName(), "auth");
        // Nobody is told later that a session expired.
        time.advance(700'000);
        QCoreApplication::processEvents();
        EXPECT_EQ(real->state()->authType, AuthStateType::edit);
        EXPECT_EQ(signer.session.errorCode, QString());
    }
}

}  // namespace
