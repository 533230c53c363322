/*
 * Shows one page at a time in a stacked widget and swaps it as the login state changes. Each
 * stateChanged signal of the bloc leads to onState, which picks the page from the state's type and
 * leaves the swap to replacePages. An event filter on the whole application feeds presses to
 * SessionTimeout, which a successful login starts. Its timeout is passed on to LogoutService,
 * while that service's forcedLogout signal clears the open windows and adds the logout event to
 * the bloc.
 */
#include "app/app_view.h"

#include "app/splash_page.h"
#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_events.h"
#include "auth/bloc/auth_menus.h"
#include "auth/view/auth_page.h"
#include "core/logger.h"
#include "core/logout_service.h"
#include "core/models/signer.h"
#include "dash/view/dash_page.h"
#include "omni/panels/anonymous/anonymous_login_modal_controller.h"
#include "omni/view/layout_context.h"
#include "omni/view/web_page.h"

#include <QApplication>
#include <QDialog>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const Logger& appLogger() {
    static const Logger logger = Logger::padded(QStringLiteral("APP"), 15);
    return logger;
}

// Which route a page of the stack is.
constexpr const char* kRouteProperty = "quillora.route";

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// The three page factories are called without a check, so every Hooks must set them; only
// resetAuthMenus may be empty. The pages are made without a parent, and the stack takes ownership
// when it adds them.
AppView::Hooks AppView::Hooks::defaults() {
    return {[] { return new AuthPage(); }, [] { return new DashPage(); }, [] { return new WebPage(); },
            [] { AuthMenus::reset(); }};
}

// The limit comes in seconds and SessionTimeout gets a thousand times that: 600 becomes 600000.
// The log in onTimeout prints the seconds.
AppView::AppView(AuthBloc* bloc, qint64 timeoutSessionSeconds, Hooks hooks, QWidget* parent)
    : QWidget(parent),
      bloc_(bloc),
      timeoutSessionSeconds_(timeoutSessionSeconds),
      hooks_(std::move(hooks)),
      stack_(new QStackedWidget(this)),
      timeout_(new SessionTimeout(timeoutSessionSeconds * 1000, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    // The splash has no route property, so the first login state that needs a page replaces it.
    stack_->addWidget(new SplashPage());

    connect(&LogoutService::instance(), &LogoutService::forcedLogout, this, &AppView::onForcedLogout);
    connect(timeout_, &SessionTimeout::timedOut, this, &AppView::onTimeout);
    connect(qApp, &QGuiApplication::applicationStateChanged, timeout_, &SessionTimeout::applicationStateChanged);
    // A filter on the application object sees the events of dialogs and popups too, so a press
    // there also counts as activity.
    qApp->installEventFilter(this);
    if (bloc_)
        connect(bloc_, &BlocBase::stateChanged, this, [this] { onState(*bloc_->state()); });
}

AppView::~AppView() { qApp->removeEventFilter(this); }

QWidget* AppView::currentPage() const { return stack_->currentWidget(); }

int AppView::pageCount() const { return stack_->count(); }

bool AppView::eventFilter(QObject* watched, QEvent* event) {
    // A press reaches the filter once for its window and once for each widget it passes; the
    // one-second rule of SessionTimeout counts it once.
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            timeout_->press();
            break;
        case QEvent::KeyPress:
            // A key held down repeats by itself; only the first press shows that somebody is
            // there.
            if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
                timeout_->press();
            break;
        default:
            break;
    }
    // The base class returns false, so watching the presses never keeps them from their widgets.
    return QWidget::eventFilter(watched, event);
}

void AppView::onState(const AuthState& state) {
    setLayoutContext(this);
    // While this modal is visible the state changes nothing here: the page stays, and the timer is
    // neither started nor stopped.
    if (AnonymousLoginModalController::instance().visible())
        return;
    switch (state.authType) {
        case AuthStateType::initial:
            if (hooks_.resetAuthMenus)
                hooks_.resetAuthMenus();
            break;
        case AuthStateType::edit:
        case AuthStateType::inProgress:
        case AuthStateType::failure: {
            // Nobody to time out on the login page: a logout or a reset ended the session.
            if (!Signer::instance().loggedIn)
                timeout_->stop();
            // The login page already shown stays: it keeps what is typed, the realm check and
            // the focus, and shows the new state itself.
            QWidget* shown = stack_->currentWidget();
            if (shown && shown->property(kRouteProperty).toString() == QLatin1String("auth"))
                break;
            QWidget* page = hooks_.authPage();
            // The check above reads this mark and not the class, so any widget that the hook
            // returns counts as the login page.
            page->setProperty(kRouteProperty, QStringLiteral("auth"));
            replacePages(page);
            break;
        }
        case AuthStateType::success: {
            Signer& signer = Signer::instance();
            signer.oauth.codeReceived = false;
            // Only the key "hidden" leads to the web page; any other value leads to the dash page,
            // which is built anew on every success.
            const bool workspace = signer.settings().dashKey == QStringLiteral("hidden");
            // The workspace shown stays: a new one, and its reset of the documents, comes only
            // after a sign-in from the login page.
            if (!(workspace && qobject_cast<WebPage*>(currentPage())))
                replacePages(workspace ? hooks_.webPage() : hooks_.dashPage());
            // Runs even when the workspace was kept, so each success starts the timeout.
            timeout_->start();
            break;
        }
        // These states leave both the page and the timer as they are.
        case AuthStateType::tokenProgress:
        case AuthStateType::biometricEnroll:
        case AuthStateType::recoveryUnavailable:
            break;
    }
}

// Empties the stack before adding the page, so it holds exactly one page afterwards. removeWidget
// does not delete; deleteLater waits for the event loop, so a handler of the old page that is
// still running can return first.
void AppView::replacePages(QWidget* page) {
    while (stack_->count() > 0) {
        QWidget* old = stack_->widget(0);
        stack_->removeWidget(old);
        old->deleteLater();
    }
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    // Only the first page after the splash is animated; later ones appear at once.
    if (firstRoute_)
        return;
    firstRoute_ = true;
    // The first page fades in while sliding up from a tenth of its height below its place.
    auto* opacity = new QGraphicsOpacityEffect(page);
    opacity->setOpacity(0.0);
    page->setGraphicsEffect(opacity);
    // The group is a child of the page, so a page replaced halfway takes its animation with it.
    auto* group = new QParallelAnimationGroup(page);
    auto* fade = new QPropertyAnimation(opacity, "opacity", group);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    auto* slide = new QPropertyAnimation(page, "pos", group);
    // With a stack 800 pixels high the page starts at y = 80 and ends at 0.
    slide->setStartValue(QPoint(0, stack_->height() / 10));
    slide->setEndValue(QPoint(0, 0));
    for (QPropertyAnimation* a : {fade, slide}) {
        a->setDuration(kFirstRouteMs);
        a->setEasingCurve(QEasingCurve::OutCubic);
    }
    // Removing the effect also deletes it, and the page is painted directly again instead of
    // through an offscreen image.
    connect(group, &QAbstractAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppView::onTimeout(SessionTimeout::Kind kind) {
    const bool loggedIn = Signer::instance().loggedIn;
    appLogger().info(
        QStringLiteral("SESSION.TIMEOUT: ") +
        (kind == SessionTimeout::Kind::inactivity ? QStringLiteral("INACTIVITY") : QStringLiteral("FOCUS")) +
        QStringLiteral("|LOGGED:") + flag(loggedIn) + QStringLiteral("|TIMEOUT_SESSION:") +
        QString::number(timeoutSessionSeconds_) + QStringLiteral("s"));
    // With nobody logged in there is no session to end, so the timeout is only logged.
    if (!loggedIn)
        return;
    LogoutService::instance().sendNotificationToListeners(kind == SessionTimeout::Kind::inactivity
                                                              ? QStringLiteral("SESSION.INACTIVITY")
                                                              : QStringLiteral("SESSION.APP.FOCUS"));
}

void AppView::onForcedLogout() {
    timeout_->stop();
    closePopupsAndModals();
    // The login states that follow must reach the shell: the login page replaces the workspace.
    AnonymousLoginModalController::instance().setVisible(false);
    if (bloc_)
        bloc_->add(sharedEvent<OnLogoutSessionEvent>());
}

// Each pass closes one window and then asks Qt again which is active, popups before modals. A menu
// over two nested dialogs takes three passes, and the fourth finds nothing and stops.
void AppView::closePopupsAndModals() {
    // Bounded, in case a widget refuses to close.
    for (int i = 0; i < 64; ++i) {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            continue;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // reject() ends a dialog with the Rejected result, so code waiting in its exec() sees
            // a cancel.
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            continue;
        }
        break;
    }
}
