/*
 * Tests the tours of the web page on the real page: when they start by themselves, which one the
 * menu entry plays, and what they ask of the global menu and the right pane on the way. Three
 * pending flags on the Signer decide which tours may still start alone; starting a tour clears its
 * flag and stores it as seen. The tests feed states with newState(), move virtual time with
 * advance() or settle(), and then count the events sent to the bloc. No state machine answers
 * those events, so the tests themselves supply the menu rows and the forced pane.
 */
#include "../view/omni_fixture.h"

#include "core/locale_service.h"
#include "core/models/signature_settings.h"
#include "core/store_service.h"
#include "log_capture.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/method_channel_omni_bloc.h"
#include "omni/bloc/web_menus.h"
#include "omni/panels/right_pane/web_right.h"
#include "omni/tour/bubble_card.h"
#include "omni/tour/tour_controller.h"
#include "omni/tour/tour_overlay.h"
#include "omni/tour/tour_registry.h"
#include "omni/tour/web_tours.h"
#include "omni/view/web_command_button.h"
#include "omni/view/web_page.h"
#include "screenshot.h"
#include "test_output.h"
#include "theme_fixture.h"
#include "virtual_time.h"
#include "widgets/my_text.h"

#include <QTest>

namespace {

class WebToursTest : public WebPageFixture {
protected:
    void SetUp() override {
        WebPageFixture::SetUp();
        runTask(StoreService::instance().init());
        runTask(StoreService::instance().initStorage());
        Signer& signer = Signer::instance();
        signer.showTutorial = QStringLiteral("1");
        // Cleared after initStorage(), which may set them from the stored values; a test then
        // raises just the tours it needs.
        signer.emptyTourPending = signer.docTourPending = signer.settingTourPending = false;
    }
    // The controller goes first, so a tour still running ends before the base fixture undoes its
    // own set-up.
    void TearDown() override {
        TourController::resetInstance();
        WebPageFixture::TearDown();
    }

    // Leaves two PDFs with the first one selected, which is the one untilShown() waits for. The
    // handles are created only after both have been added.
    void twoPdfs() {
        addPdf(QStringLiteral("Contratto di fornitura 2026.pdf"), 2);
        addPdf(QStringLiteral("Allegato tecnico.pdf"));
        runTask(MultidocViewers::instance().createPdfHandles());
        MultidocService::instance().setDocSelected(1);
        // As after loading: both rendered.
        for (const auto& d : DocumentsStack::instance().getDocuments())
            d->isRendered = d->isRendered || d->index > 0;
    }
    // The selected document's viewer shows its first page; the right pane's lists follow.
    void untilShown() {
        // Called again after the wait: the first state brings up the viewer, the second lets the
        // panes take up the finished picture.
        newState();
        auto binding = MultidocViewers::instance().getHandle(1);
        ASSERT_TRUE(binding && binding->_viewer);
        ASSERT_TRUE(spinUntil([&] { return binding->_viewer->isReady() && binding->_viewer->hasPicture(1); }, 20000,
                              [this] { time.advance(10); }));
        newState();
    }
    // Lets virtual time run until the controller has settled.
    void settle() {
        ASSERT_TRUE(spinUntil([] { return !TourController::instance().busy(); }, 20000, [this] { time.advance(10); }));
        // Delivers what the last steps posted, such as layout changes, before a test reads
        // geometry.
        QCoreApplication::processEvents();
    }
    // Goes in steps of 10 ms with events handled in between, so work posted by one timer can start
    // the next one within the same call. An amount that is no multiple of ten is rounded up: 345
    // runs 350 ms.
    void advance(qint64 ms) {
        for (qint64 t = 0; t < ms; t += 10) {
            time.advance(10);
            QCoreApplication::processEvents();
        }
    }
    template <typename E>
    int sent() const {
        // Counts from the start of the test, so the expected numbers below add up over successive
        // actions.
        return static_cast<int>(bloc.of<E>().size());
    }
    static TourController& controller() { return TourController::instance(); }
    // Only the JSON value true counts as stored; false or a string does not.
    bool stored(const char* key) const {
        return StoreService::instance().store()->value(key) == nlohmann::ordered_json(true);
    }

    // Rows standing in for the global menu panel's, shown while the menu is asked for.
    void menuRows(const QStringList& ids) {
        // Rows are 40 high with 10 between them, from y 80 down. They carry the real steps of
        // WebTours, so texts and callbacks are the ones under test.
        for (int i = 0; i < ids.size(); ++i) {
            auto* row = new QWidget(page.get());
            row->setGeometry(900, 80 + 50 * i, 280, 40);
            row->show();
            TourTarget::attach(row, ids[i], WebTours::stepFor(ids[i]));
        }
    }

    VirtualTime time;
};

// The wait before an automatic start is 350 ms, so the test looks just before it, at 340, and just
// after it, at 360. A tour is marked as seen when it starts, not when it is finished.
TEST_F(WebToursTest, FirstStartPlaysTheSettingsTourThenTheEmptyOne) {
    Signer& signer = Signer::instance();
    signer.emptyTourPending = signer.docTourPending = signer.settingTourPending = true;
    // A file handed over by the host is loading: the empty tour waits for it.
    openWithLoading = true;
    open();
    newState();
    advance(340);
    EXPECT_FALSE(stored(StoreService::kTutorialSetting));
    advance(20);
    settle();
    // The settings tour has no steps: stored as seen, nothing shown.
    EXPECT_TRUE(stored(StoreService::kTutorialSetting));
    EXPECT_FALSE(signer.settingTourPending);
    EXPECT_EQ(controller().overlay(), nullptr);
    EXPECT_FALSE(controller().running());
    EXPECT_FALSE(stored(StoreService::kTutorialOmniEmpty));

    openWithLoading = false;
    newState();
    advance(360);
    settle();
    EXPECT_TRUE(controller().running());
    // Compares pointers, so emptyTour() has to hand out the same object at each call.
    EXPECT_EQ(controller().tour(), WebTours::emptyTour());
    EXPECT_EQ(controller().currentId(), "web.header");
    EXPECT_TRUE(stored(StoreService::kTutorialOmniEmpty));
    // Once per run: a later state starts nothing more.
    controller().close();
    settle();
    newState();
    advance(400);
    EXPECT_FALSE(controller().running());
}

// The document is added without a new state, so the check at the end of the wait has to look at
// the documents themselves. A start that is called off leaves the flag raised, and the tour can
// still come later.
TEST_F(WebToursTest, TheAutomaticStartChecksAgainAfterItsWait) {
    Signer::instance().emptyTourPending = true;
    open();
    newState();
    // A document comes within the 350 ms: the empty tour is not due any more.
    advance(200);
    addPdf(QStringLiteral("a.pdf"));
    // Together 400 ms, past the 350 ms at which the tour would have started.
    advance(200);
    EXPECT_FALSE(controller().running());
    EXPECT_TRUE(Signer::instance().emptyTourPending);
}

TEST_F(WebToursTest, ShowTutorialZeroBlocksOnlyTheAutomaticStart) {
    // As at a start with "show.tutorial" "0" and the document tour seen before.
    StoreService::instance().store()->setValue(StoreService::kShowTutorial, "0");
    StoreService::instance().store()->setValue(StoreService::kTutorialOmniDoc, true);
    runTask(StoreService::instance().initStorage());
    // The document tour is the one under test, so the other two are put down by hand.
    Signer::instance().emptyTourPending = Signer::instance().settingTourPending = false;
    ASSERT_FALSE(Signer::instance().docTourPending);
    open();
    twoPdfs();
    newState();
    advance(500);
    EXPECT_FALSE(controller().running());
    // The global menu's tour entry still plays it.
    page->startTour();
    settle();
    // The menu entry closes the global menu itself before it plays; later counts of this event
    // include that one.
    EXPECT_EQ(sent<OnHideGlobalPreferenceEvent>(), 1);
    EXPECT_EQ(controller().tour(), WebTours::docTour());
    EXPECT_TRUE(controller().running());
}

// With no document loaded, startTour() plays the empty tour. Its menu rows share one opening of
// the menu, and the closing is delayed so that it comes only after the last of them.
TEST_F(WebToursTest, TheEmptyTourOpensTheGlobalMenuBeforeItsRowsAndClosesIt200msAfterTheLast) {
    WebPage& p = open();
    p.startTour();
    settle();
    ASSERT_EQ(controller().currentId(), "web.header");
    const QRect header = p.findChild<QWidget*>(QStringLiteral("web.header.left"))->geometry();
    EXPECT_EQ(controller().overlay()->hole(), QRectF(header.marginsAdded(QMargins(4, 2, 4, 2))));

    // The rows exist once the menu is shown; a signed-in user has no "login" row.
    controller().next();
    // Virtual time does not move in this wait, so the retry for the missing row cannot run out
    // before menuRows() adds it.
    ASSERT_TRUE(spinUntil([&] { return sent<OnShowingGlobalPreferenceEvent>() == 1; }));
    EXPECT_TRUE(tourOpenedGlobalMenu);
    menuRows({"web.settings", "web.graph", "web.faq", "web.exit"});
    settle();
    EXPECT_EQ(controller().currentId(), "web.settings");
    // "web.login" has no row here, so the move from "web.faq" passes over it and lands on
    // "web.exit".
    for (const char* id : {"web.graph", "web.faq", "web.exit"}) {
        controller().next();
        settle();
        EXPECT_EQ(controller().currentId(), id);
    }
    EXPECT_EQ(controller().overlay()->bubble()->text()->text(),
              LocaleService::instance().translate("onboard.web.exit"));
    // One opening for all the rows, and no close between them.
    EXPECT_EQ(sent<OnShowingGlobalPreferenceEvent>(), 1);
    EXPECT_EQ(sent<OnHideGlobalPreferenceEvent>(), 1);  // the tour entry's own
    controller().next();
    settle();
    EXPECT_FALSE(controller().running());
    // 190 ms after the end the menu is still open; 20 ms more pass the 200 ms mark and the second
    // close event is sent.
    advance(190);
    EXPECT_EQ(sent<OnHideGlobalPreferenceEvent>(), 1);
    advance(20);
    EXPECT_EQ(sent<OnHideGlobalPreferenceEvent>(), 2);
    EXPECT_FALSE(tourOpenedGlobalMenu);
}

// Closing in the middle of the rows has to close the menu too, just as going past the last one
// does.
TEST_F(WebToursTest, AnAnonymousUserSeesTheAnonymousTextsAndClosingOnARowClosesTheMenu) {
    Signer::instance().anonymous = true;
    WebPage& p = open();
    p.startTour();
    settle();
    controller().next();
    ASSERT_TRUE(spinUntil([&] { return sent<OnShowingGlobalPreferenceEvent>() == 1; }));
    menuRows({"web.settings", "web.graph", "web.faq", "web.login", "web.exit"});
    settle();
    controller().next();
    settle();
    EXPECT_EQ(controller().overlay()->bubble()->text()->text(),
              LocaleService::instance().translate("onboard.web.graph.anonymous"));
    controller().close();
    settle();
    advance(210);
    // One from the menu entry and one from the tour, sent 200 ms after it was closed.
    EXPECT_EQ(sent<OnHideGlobalPreferenceEvent>(), 2);
}

// The steps inside the right pane need it open and on the right tab, so the tour asks for the pane
// once and then switches tabs as it goes.
TEST_F(WebToursTest, TheDocumentTourForcesTheRightPaneAndSwitchesItsTabs) {
    Signer::instance().docTourPending = true;
    WebPage& p = open();
    twoPdfs();
    untilShown();
    advance(360);
    ASSERT_TRUE(spinUntil([&] { return sent<OnShowDocTabsEvent>() == 1; }));
    // The machine would hold the pane open; here the test does.
    bloc.presetFlags().rightPanelForced = true;
    newState();
    settle();
    ASSERT_EQ(controller().tour(), WebTours::docTour());
    EXPECT_TRUE(stored(StoreService::kTutorialOmniDoc));
    EXPECT_FALSE(Signer::instance().docTourPending);
    EXPECT_EQ(controller().currentId(), "web.doc.upload");
    auto* upload = p.findChild<WebCommandButton*>(QStringLiteral("command.upload"));
    ASSERT_NE(upload, nullptr);
    // The registry gives places in the page's coordinates, hence the mapping of the button, which
    // may sit deeper in the widget tree.
    EXPECT_EQ(TourRegistry::instance().rectOf("web.doc.upload"),
              QRect(upload->mapTo(&p, QPoint(0, 0)), upload->size()));

    WebRight* pane = WebRight::activeWebRight();
    ASSERT_NE(pane, nullptr);
    // In the order the tour visits them, which takes the tabs from 2 down to 0.
    const std::pair<const char*, int> tabs[] = {{"web.doc.thumb", 2}, {"web.doc.fields", 1}, {"web.doc.firstpage", 0}};
    for (const auto& [id, tab] : tabs) {
        // The check on running() ends the loop if the tour closes without reaching the step; the
        // assertion after it then fails instead of the test hanging.
        while (controller().running() && controller().currentId() != QLatin1String(id)) {
            controller().next();
            settle();
        }
        ASSERT_EQ(controller().currentId(), id);
        EXPECT_EQ(pane->selectedTab(), tab) << id;
        // These steps have a margin of 4 on all four sides, unlike the header's 4 and 2.
        EXPECT_EQ(controller().overlay()->hole(),
                  QRectF(*TourRegistry::instance().rectOf(id)).marginsAdded(QMarginsF(4, 4, 4, 4)));
    }
    controller().next();
    settle();
    EXPECT_EQ(controller().currentId(), "web.doc.save");
    // Still the single request from the start, although three tabs were visited.
    EXPECT_EQ(sent<OnShowDocTabsEvent>(), 1);
}

// The flag is written only while the tour is pending. The stored value is therefore set back to
// false by hand: if it stays false after a second run, nothing was written again.
TEST_F(WebToursTest, TheSeenFlagIsStoredOnceAndAFailureToStoreIsOnlyLogged) {
    LogCapture log;
    open();
    Signer::instance().emptyTourPending = true;
    page->startTour();
    settle();
    controller().close();
    settle();
    EXPECT_TRUE(stored(StoreService::kTutorialOmniEmpty));
    StoreService::instance().store()->setValue(StoreService::kTutorialOmniEmpty, false);
    page->startTour();
    settle();
    controller().close();
    settle();
    EXPECT_FALSE(stored(StoreService::kTutorialOmniEmpty));

    // No store open: the failure goes to the log, the tour plays, nothing else shows.
    StoreService::resetInstance();
    Signer::instance().settingTourPending = true;
    // Runs the callback directly, without a controller. The pending flag drops even though storing
    // fails, so the tour is not tried again in this run.
    WebTours::settingTour()->onStart();
    EXPECT_FALSE(Signer::instance().settingTourPending);
    EXPECT_FALSE(log.containing("tutorial.setting").isEmpty());
}

// A step of the document tour over two documents, as a person sees it, in both languages and themes.
TEST_F(WebToursTest, ScreenshotOfADocumentTourStep) {
    inEachLook([&](const Look& shownIn) {
        WebPage& p = open();
        // Keeps a later look from adding the two PDFs again when the stack still holds them.
        if (DocumentsStack::instance().numDoc() < 3)
            twoPdfs();
        bloc.presetFlags().rightPanelForced = true;
        untilShown();
        p.startTour();
        settle();
        while (controller().running() && controller().currentId() != QLatin1String("web.doc.pades")) {
            controller().next();
            settle();
        }
        ASSERT_EQ(controller().currentId(), "web.doc.pades");
        QCoreApplication::processEvents();
        keepScreenshot(p, QStringLiteral("tour-workspace-pades-") + shownIn.name() + QStringLiteral(".png"));
        EXPECT_EQ(controller().overlay()->bubble()->text()->text(),
                  LocaleService::instance().translate("onboard.web.doc.pades"));
        // The tour goes before the page it runs on; the next look then opens a new page in its own
        // language and theme.
        TourController::resetInstance();
        page.reset();
    });
}

}  // namespace
