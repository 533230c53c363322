/*
 * Builds the workspace's three tours once each, decides when one is due and prepares the panels
 * that their steps point at. A new page state leads through maybeAutoStartStatefulTours to
 * autoStart, which waits, checks again and plays the tour on TourController; the tour's onStart
 * clears its pending flag, so it is not due again. Menu steps share tourOpenedGlobalMenu,
 * tourMenuCloseTimer and menuContext: opening cancels a pending close, leaving schedules one. Pane
 * steps need a selector from setTabSelector and do nothing without it.
 */
#include "omni/tour/web_tours.h"

#include "core/models/signer.h"
#include "omni/bloc/method_channel_omni_bloc.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/tour/tour_controller.h"
#include "platform/bloc/bloc.h"

#include <QHash>

namespace {

// Chooses a step's spotlight margin and its callbacks in makeStep: menu steps close the global
// menu when left, pane steps switch the right pane's tab when entered.
enum class Kind { body, header, menu, command, pane };

struct StepDef {
    const char* id;
    const char* text;
    const char* anonymous;  // nullptr: the same text
    Kind kind;
    int tab = -1;  // the right-pane tab a pane step shows
};

// The documents mode of the desktop is "save".
const StepDef kSteps[] = {
    {"web.body", "onboard.web.body", nullptr, Kind::body},
    {"web.header", "onboard.web.header", nullptr, Kind::header},
    {"web.footer", "onboard.web.footer", nullptr, Kind::header},
    {"web.settings", "onboard.web.settings", nullptr, Kind::menu},
    {"web.graph", "onboard.web.graph", "onboard.web.graph.anonymous", Kind::menu},
    {"web.faq", "onboard.web.faq", nullptr, Kind::menu},
    {"web.login", "onboard.web.login", nullptr, Kind::menu},
    {"web.exit", "onboard.web.exit", "onboard.web.exit.anonymous", Kind::menu},
    {"web.doc.upload", "onboard.web.doc.upload", nullptr, Kind::command},
    {"web.doc.pades", "onboard.web.doc.pades", "onboard.web.doc.pades.anonymous", Kind::command},
    {"web.doc.cades", "onboard.web.doc.cades", "onboard.web.doc.cades.anonymous", Kind::command},
    {"web.doc.xades", "onboard.web.doc.xades", "onboard.web.doc.xades.anonymous", Kind::command},
    {"web.doc.timestamp", "onboard.web.doc.timestamp", "onboard.web.doc.timestamp.anonymous", Kind::command},
    {"web.doc.docs", "onboard.web.doc.docs", nullptr, Kind::command},
    {"web.doc.thumb", "onboard.web.doc.thumb", nullptr, Kind::pane, 2},
    {"web.doc.fields", "onboard.web.doc.fields", nullptr, Kind::pane, 1},
    {"web.doc.firstpage", "onboard.web.doc.firstpage", nullptr, Kind::pane, 0},
    {"web.doc.save", "onboard.web.doc.save", nullptr, Kind::pane, 0},
    {"web.doc.del", "onboard.web.doc.del", nullptr, Kind::pane, 0},
    {"web.docs.del", "onboard.web.docs.del", nullptr, Kind::pane, 0},
};

// Command key -> target id, for the bars.
const std::pair<const char*, const char*> kCommands[] = {
    {"upload", "web.doc.upload"}, {"pades", "web.doc.pades"},         {"cades", "web.doc.cades"},
    {"xades", "web.doc.xades"},   {"timestamp", "web.doc.timestamp"}, {"doctabs", "web.doc.docs"},
};

const Logger& log() {
    static const Logger logger = Logger::padded(QStringLiteral("WebTours"));
    return logger;
}

// The page the global menu was opened on by the tour.
TourContext& menuContext() {
    // Remembered because the handler in emptyTour, which closes a menu left open, is given no page
    // by its signal.
    static TourContext context;
    return context;
}

// Empty until setTabSelector is called, so it must be tested before it is invoked.
std::function<void(int)>& tabSelector() {
    static std::function<void(int)> selector;
    return selector;
}

// Only body steps replace the default shape here, and only pane steps use tab.
TourStepPtr makeStep(const QString& text, Kind kind, int tab) {
    auto step = std::make_shared<TourStep>();
    step->textKey = text;
    switch (kind) {
        case Kind::body:
            step->shape = std::make_shared<const SpotlightShape>();
            step->spotlightMargin = QMargins(6, 6, 6, 6);
            break;
        case Kind::header:
            step->spotlightMargin = QMargins(4, 2, 4, 2);
            break;
        case Kind::menu:
            step->spotlightMargin = QMargins(6, 6, 6, 6);
            step->onLeave = &WebTours::scheduleGlobalMenuCloseForTour;
            break;
        case Kind::command:
            step->spotlightMargin = QMargins(4, 4, 4, 4);
            break;
        case Kind::pane:
            step->spotlightMargin = QMargins(4, 4, 4, 4);
            // The tab is captured by value because the step outlives this call in sharedStep's
            // cache.
            step->onEnter = [tab](TourContext) { return WebTours::selectWebRightTab(tab); };
            break;
    }
    return step;
}

// Steps are built once per text and shared.
TourStepPtr sharedStep(const QString& text, Kind kind, int tab = -1) {
    static QHash<QString, TourStepPtr> steps;
    // The text alone is the key: a later call with the same text gets the first step back,
    // whatever kind and tab it passes. The reference lets the new step be stored in place.
    TourStepPtr& step = steps[text];
    if (!step)
        step = makeStep(text, kind, tab);
    return step;
}

// Clears the tour's flag and stores it as seen, once: a flag already clear was stored before
// (in this run, or in an earlier one when "show.tutorial" is "0"). A store failure is logged
// by the store and not shown.
void markPlayed(bool& pending, OmniServices::Tutorial tutorial) {
    if (!pending)
        return;
    // Goes through the reference to the flag in Signer, which shouldShow reads, so the tour stops
    // being due at once.
    pending = false;
    OmniBloc::servicesOf(nullptr).markTutorialSeen(tutorial);
}

std::shared_ptr<Tour> makeTour(QStringList ids, std::function<bool()> shouldShow, std::function<void()> onStart) {
    auto tour = std::make_shared<Tour>();
    tour->targetIds = std::move(ids);
    tour->shouldShow = std::move(shouldShow);
    tour->onStart = std::move(onStart);
    return tour;
}

// Without a widget or a bloc for it the event is dropped.
void send(QWidget* context, DashEventPtr event) {
    if (OmniBloc* bloc = context ? OmniBloc::of(context) : nullptr)
        bloc->add(std::move(event));
}

// The parameters are taken by value so that they live in the coroutine's frame across the wait.
// All conditions are checked again afterwards, because meanwhile the page may have gone, another
// tour may have started or the documents may have changed. When several page states queue a start,
// those that wake while a tour runs stop here.
QCoro::Task<> autoStart(TourContext page, TourPtr candidate) {
    co_await Scheduler::instance().delay(WebTours::kAutoStartDelayMs);
    TourController& controller = TourController::instance();
    if (!mounted(page) || controller.running() || controller.busy())
        co_return;
    if (candidate->shouldShow())
        controller.play(page, candidate);
}

}  // namespace

namespace WebTours {

const TourPtr& emptyTour() {
    static const TourPtr tour = [] {
        auto t = makeTour(
            {"web.header", "web.settings", "web.graph", "web.faq", "web.login", "web.exit"},
            [] {
                // Due with at most one active document, while docTour needs more than one, so the
                // two are not due together. Nothing is due while openWithLoading is set.
                return Signer::instance().emptyTourPending && OmniBloc::servicesOf(nullptr).activeDocuments() <= 1 &&
                       !openWithLoading;
            },
            [] { markPlayed(Signer::instance().emptyTourPending, OmniServices::Tutorial::omniEmpty); });
        // Every menu row gets the callback, not just the first, so that the menu is opened for
        // web.graph even if web.settings is missing.
        for (const char* id : {"web.settings", "web.graph", "web.faq", "web.login", "web.exit"})
            t->beforeTarget.insert(QLatin1String(id), &ensureGlobalMenuOpenForTour);
        // A tour that ends without leaving a menu step (the last rows missing) still closes the
        // menu it opened.
        QObject::connect(&TourController::instance(), &TourController::changed, [] {
            // If a menu step's onLeave has already scheduled the close, this call replaces that
            // timer, so the menu is still closed once.
            if (!TourController::instance().tour() && tourOpenedGlobalMenu)
                runDetached(scheduleGlobalMenuCloseForTour(menuContext()), log());
        });
        return TourPtr(t);
    }();
    return tour;
}

const TourPtr& docTour() {
    static const TourPtr tour = [] {
        auto t = makeTour(
            {"web.doc.upload", "web.doc.pades", "web.doc.cades", "web.doc.xades", "web.doc.timestamp", "web.docs.save",
             "web.doc.docs", "web.doc.thumb", "web.doc.fields", "web.doc.firstpage", "web.doc.save", "web.doc.del",
             "web.docs.del"},
            [] {
                // The tours are built once for every page: the documents are the process-wide ones.
                const OmniServices& services = OmniBloc::servicesOf(nullptr);
                // Also waits until no document is left to render.
                return Signer::instance().docTourPending && services.activeDocuments() > 1 &&
                       services.documentsToRender() < 1;
            },
            [] { markPlayed(Signer::instance().docTourPending, OmniServices::Tutorial::omniDoc); });
        t->beforeTarget.insert(QStringLiteral("web.doc.upload"), &ensureWebRightVisibleForDocTour);
        return TourPtr(t);
    }();
    return tour;
}

const TourPtr& settingTour() {
    static const TourPtr tour = makeTour(
        {}, [] { return Signer::instance().settingTourPending; },
        [] { markPlayed(Signer::instance().settingTourPending, OmniServices::Tutorial::setting); });
    return tour;
}

// The table is searched on each call and Signer's anonymous flag is read anew, so a change shows
// at the next call. For an anonymous user web.graph gives the text onboard.web.graph.anonymous,
// while web.faq has no second text and keeps onboard.web.faq.
TourStepPtr stepFor(const QString& id) {
    const bool anonymous = Signer::instance().anonymous;
    for (const StepDef& def : kSteps) {
        if (id == QLatin1String(def.id))
            return sharedStep(QLatin1String(anonymous && def.anonymous ? def.anonymous : def.text), def.kind, def.tab);
    }
    return nullptr;
}

// Uses the same cache as stepFor, so a row's text yields the same step object from either
// function.
TourStepPtr globalMenuTourStep(const QString& textKey) { return sharedStep(textKey, Kind::menu); }

QHash<QString, std::pair<QString, TourStepPtr>> webDocTourBindings() {
    QHash<QString, std::pair<QString, TourStepPtr>> bindings;
    for (const auto& [key, id] : kCommands)
        bindings.insert(QLatin1String(key), {QLatin1String(id), stepFor(QLatin1String(id))});
    // These three commands share one target id but have their own texts: "download" is bound to
    // web.docs.save with the text onboard.web.docs.save.download.
    for (const char* key : {"save", "download", "share"}) {
        bindings.insert(QLatin1String(key),
                        {QStringLiteral("web.docs.save"),
                         sharedStep(QStringLiteral("onboard.web.docs.save.") + QLatin1String(key), Kind::command)});
    }
    return bindings;
}

void maybeAutoStartStatefulTours(QWidget* page) {
    TourController& controller = TourController::instance();
    if (controller.running() || controller.busy())
        return;
    TourPtr candidate;
    // The order is the priority: the settings tour goes before the empty tour when both are due.
    for (const TourPtr& tour : {docTour(), settingTour(), emptyTour()}) {
        if (tour->shouldShow()) {
            candidate = tour;
            break;
        }
    }
    if (candidate)
        runDetached(autoStart(TourContext(page), candidate), log());
}

// Ignores the pending flags, so a tour already seen can be chosen again. A page without a bloc or
// state is treated as having its signature preferences hidden, and the document count decides: 1
// gives the empty tour, 2 the document tour.
TourPtr pickWebTour(QWidget* page) {
    OmniBloc* bloc = page ? OmniBloc::of(page) : nullptr;
    const SigningStatePtr state = bloc ? bloc->state() : nullptr;
    if (state && state->signaturePreference != SignaturePreferenceState::hidden)
        return settingTour();
    return OmniBloc::servicesOf(page).activeDocuments() <= 1 ? emptyTour() : docTour();
}

QCoro::Task<> ensureGlobalMenuOpenForTour(TourContext context) {
    // Moving from one menu row to the next cancels the close that leaving the first one scheduled;
    // otherwise the menu would vanish under the new step.
    if (tourMenuCloseTimer) {
        Scheduler::instance().cancel(*tourMenuCloseTimer);
        tourMenuCloseTimer.reset();
    }
    // A menu the tour already holds open needs no second event and no wait, so only the step that
    // opens it is delayed by kMenuOpenWaitMs.
    if (tourOpenedGlobalMenu || !mounted(context))
        co_return;
    send(context, sharedEvent<OnShowingGlobalPreferenceEvent>());
    // Set before the wait, so a call arriving during it does not send the event again.
    tourOpenedGlobalMenu = true;
    menuContext() = context;
    co_await Scheduler::instance().delay(kMenuOpenWaitMs);
    // The panel's rows exist now; the tour stays above the panel.
    TourController::instance().bringToFront();
}

// The close is delayed rather than immediate so that the next step can keep the menu. If
// web.settings is left at 0 ms, the close is due at 200 ms; web.graph asking for the menu at 50 ms
// cancels it.
QCoro::Task<> scheduleGlobalMenuCloseForTour(TourContext context) {
    if (tourMenuCloseTimer)
        Scheduler::instance().cancel(*tourMenuCloseTimer);
    tourMenuCloseTimer = Scheduler::instance().schedule(kMenuCloseMs, [context] {
        // The task has fired, so its id is dropped first and nobody cancels it later.
        tourMenuCloseTimer.reset();
        if (!tourOpenedGlobalMenu)
            return;
        // Cleared even when the page has gone, or a later tour would take the menu for open and
        // not open it.
        tourOpenedGlobalMenu = false;
        if (mounted(context))
            send(context, sharedEvent<OnHideGlobalPreferenceEvent>());
    });
    co_return;
}

// Returns without an event or a wait when the pane is already forced open or there is at most one
// document.
QCoro::Task<> ensureWebRightVisibleForDocTour(TourContext context) {
    if (OmniBloc::flagsOf(context).rightPanelForced || OmniBloc::servicesOf(context).documentCount() <= 1 ||
        !mounted(context))
        co_return;
    // Holds the pane open; the tour leaves it so.
    send(context, sharedEvent<OnShowDocTabsEvent>());
    co_await Scheduler::instance().delay(kRightPaneWaitMs);
}

QCoro::Task<> selectWebRightTab(int index) {
    if (tabSelector())
        tabSelector()(index);
    co_return;
}

void setTabSelector(std::function<void(int)> selector) { tabSelector() = std::move(selector); }

// Cancels the timer before forgetting its id, or the close would still fire. The tab selector and
// the cached tours and steps stay as they are.
void resetInstance() {
    if (tourMenuCloseTimer)
        Scheduler::instance().cancel(*tourMenuCloseTimer);
    tourMenuCloseTimer.reset();
    tourOpenedGlobalMenu = false;
    menuContext() = nullptr;
}

}  // namespace WebTours
