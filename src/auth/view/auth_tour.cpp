#include "auth/view/auth_tour.h"

#include "auth/bloc/auth_bloc.h"
#include "auth/view/auth_form.h"
#include "core/clock.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "omni/tour/tour_controller.h"
#include "platform/bloc/bloc.h"
#include "widgets/my_switch.h"

#include <QLineEdit>

#include <optional>

namespace {

const QString kUserId = QStringLiteral("userid");
const QString kPassword = QStringLiteral("password");

struct Statics {
    int generation = 0;
    QString savedUserId;
    bool menuOpenedByTour = false;
    std::optional<Scheduler::TaskId> menuCloseTimer;
};

Statics& statics() {
    static Statics s;
    return s;
}

const Logger& log() {
    static const Logger logger = Logger::padded(QStringLiteral("AuthTour"));
    return logger;
}

enum class Field { userId, password, realm };

// Shows text in a field of the current form; the user id and the password also go to the
// login machine's field texts, which the form follows and the sign-in reads.
void setField(Field field, const QString& text) {
    if (field != Field::realm)
        AuthBloc::setFieldText(field == Field::userId ? kUserId : kPassword, text);
    AuthForm* form = AuthForm::current();
    if (!form)
        return;
    QLineEdit* edit = field == Field::userId     ? form->userIdField()
                      : field == Field::password ? form->passwordField()
                                                 : form->realmField();
    edit->setText(text);
    edit->deselect();
}

// Restoring or emptying a field for the tour stops a typing in progress.
void setForTour(Field field, const QString& text) {
    ++statics().generation;
    setField(field, text);
}

QCoro::Task<> typeInto(Field field, QString text) {
    const int mine = ++statics().generation;
    setField(field, QString());
    for (int n = 1; n <= text.size(); ++n) {
        if (statics().generation != mine)
            co_return;
        setField(field, text.left(n));
        co_await Scheduler::instance().delay(AuthTour::kTypingMs);
    }
}

// The user id first, then the password; a leave in between stops both.
QCoro::Task<> typeCredentials(QString userId) {
    const int before = statics().generation;
    co_await typeInto(Field::userId, userId);
    // The user id's typing took one generation; any other change means the step was left.
    if (statics().generation != before + 1)
        co_return;
    co_await typeInto(Field::password, QString::fromLatin1(AuthTour::kDemoPassword));
}

// The typing runs beside the tour, so a tap can leave the step while it types.
QCoro::Task<> enterCredentials(TourContext) {
    if (!AuthForm::current())
        co_return;
    const QString saved = AuthBloc::fieldText(kUserId);
    statics().savedUserId = saved;
    const QString shown =
        saved.isEmpty() ? LocaleService::instance().translate(QStringLiteral("onboard.auth.demo.userid")) : saved;
    runDetached(typeCredentials(shown), log());
}

QCoro::Task<> leaveCredentials(TourContext) {
    // Also when the page has gone: the machine's texts must not keep the example password.
    setForTour(Field::userId, statics().savedUserId);
    setForTour(Field::password, QString());
    statics().savedUserId.clear();
    co_return;
}

QCoro::Task<> enterDomain(TourContext) {
    QPointer<AuthForm> form = AuthForm::current();
    if (!form)
        co_return;
    if (form->isVisible() && !form->realmCheck().domainMode) {
        form->domainSwitch()->setChecked(true);
        co_await Scheduler::instance().delay(AuthTour::kDomainWaitMs);
    }
    if (form)
        runDetached(typeInto(Field::realm, QString::fromLatin1(AuthTour::kDemoRealm)), log());
}

QCoro::Task<> leaveDomain(TourContext) {
    AuthForm* form = AuthForm::current();
    if (!form)
        co_return;
    setForTour(Field::realm, QString());
    if (form->realmCheck().domainMode)
        form->domainSwitch()->setChecked(false);
}

void scheduleMenuClose() {
    Statics& s = statics();
    if (s.menuCloseTimer)
        Scheduler::instance().cancel(*s.menuCloseTimer);
    s.menuCloseTimer = Scheduler::instance().schedule(AuthTour::kMenuCloseMs, [] {
        Statics& now = statics();
        now.menuCloseTimer.reset();
        if (!now.menuOpenedByTour)
            return;
        now.menuOpenedByTour = false;
        if (AuthForm* form = AuthForm::current())
            form->closeSettingsMenu();
    });
}

QCoro::Task<> ensureMenuOpen(TourContext) {
    Statics& s = statics();
    if (s.menuCloseTimer) {
        Scheduler::instance().cancel(*s.menuCloseTimer);
        s.menuCloseTimer.reset();
    }
    AuthForm* form = AuthForm::current();
    if (s.menuOpenedByTour || !form)
        co_return;
    form->openSettingsMenu();
    s.menuOpenedByTour = true;
    TourController::instance().bringToFront();
    co_await Scheduler::instance().delay(AuthTour::kMenuOpenWaitMs);
}

QCoro::Task<> leaveMenuStep(TourContext) {
    scheduleMenuClose();
    co_return;
}

TourStepPtr makeStep(const QString& textKey, TourCallback onEnter = {}, TourCallback onLeave = {}) {
    auto step = std::make_shared<TourStep>();
    step->textKey = textKey;
    step->spotlightMargin = QMargins(6, 6, 6, 6);
    step->onEnter = std::move(onEnter);
    step->onLeave = std::move(onLeave);
    return step;
}

}  // namespace

namespace AuthTour {

const TourPtr& authTour() {
    static const TourPtr tour = [] {
        auto t = std::make_shared<Tour>();
        t->targetIds = {"auth.overview", "auth.credentials", "auth.domain", "auth.anonymous",
                        "auth.lang",     "auth.sett",        "auth.faq",    "auth.recovery"};
        t->shouldShow = [] { return Signer::instance().loginTourPending; };
        // Seen as soon as it starts; stored once (a flag already clear was stored before).
        t->onStart = [] {
            Signer& signer = Signer::instance();
            if (!signer.loginTourPending)
                return;
            signer.loginTourPending = false;
            // The tour plays over the login page, below its machine.
            if (AuthBloc* bloc = AuthBloc::of(AuthForm::current()))
                bloc->markLoginTutorialSeen();
        };
        for (const char* id : {"auth.lang", "auth.sett", "auth.faq", "auth.recovery"})
            t->beforeTarget.insert(QLatin1String(id), &ensureMenuOpen);
        // A tour that ends without leaving a menu step (the last entries missing) still closes
        // the menu it opened.
        QObject::connect(&TourController::instance(), &TourController::changed, [] {
            if (!TourController::instance().tour() && statics().menuOpenedByTour)
                scheduleMenuClose();
        });
        return TourPtr(t);
    }();
    return tour;
}

TourStepPtr stepFor(const QString& id) {
    static const QHash<QString, TourStepPtr> steps = {
        {QStringLiteral("auth.overview"), makeStep(QStringLiteral("onboard.auth.overview"))},
        {QStringLiteral("auth.credentials"),
         makeStep(QStringLiteral("onboard.auth.credentials"), &enterCredentials, &leaveCredentials)},
        {QStringLiteral("auth.domain"), makeStep(QStringLiteral("onboard.auth.domain"), &enterDomain, &leaveDomain)},
        {QStringLiteral("auth.anonymous"), makeStep(QStringLiteral("onboard.auth.anonymous"))},
        {QStringLiteral("auth.lang"), menuStep(QStringLiteral("onboard.auth.lang"))},
        {QStringLiteral("auth.sett"), menuStep(QStringLiteral("onboard.auth.sett"))},
        {QStringLiteral("auth.faq"), menuStep(QStringLiteral("onboard.auth.faq"))},
        {QStringLiteral("auth.recovery"), menuStep(QStringLiteral("onboard.auth.recovery"))},
    };
    return steps.value(id);
}

TourStepPtr menuStep(const QString& textKey) {
    static QHash<QString, TourStepPtr> steps;
    TourStepPtr& step = steps[textKey];
    if (!step)
        step = makeStep(textKey, {}, &leaveMenuStep);
    return step;
}

int typingGeneration() { return statics().generation; }

void resetInstance() {
    Statics& s = statics();
    if (s.menuCloseTimer)
        Scheduler::instance().cancel(*s.menuCloseTimer);
    s = Statics();
}

}  // namespace AuthTour
