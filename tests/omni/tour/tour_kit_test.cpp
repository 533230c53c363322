/*
 * Tests the guided tour by itself. Placement and scrim are checked through static functions
 * without a window; the controller, overlay, registry and launcher are then run together on a
 * plain window with three target widgets. The fixture's steps and tours write their callbacks into
 * one shared trace, which tests compare with the expected order. Controller calls such as next()
 * only request a move, so a test lets settle() advance virtual time until the controller is no
 * longer busy before it looks at the result. The controller is a singleton and is reset after each
 * fixture test.
 */
#include "clean_state.h"
#include "run_loop.h"
#include "virtual_time.h"

#include "core/clock.h"
#include "core/models/signer.h"
#include "core/store_service.h"
#include "omni/tour/bubble_card.h"
#include "omni/tour/tour_controller.h"
#include "omni/tour/tour_overlay.h"
#include "omni/tour/tour_registry.h"
#include "widgets/my_icon.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One row of the placement table: spotlight and window size go in, the chosen side and the
// bubble's box are expected out. An empty spotlight is a step with nothing to point at.
struct PlacementCase {
    const char* name;
    std::optional<QRectF> spotlight;
    QSizeF window;
    BubblePlacement placement;
    BubbleBox box;
};

// The room on a side is the distance from the spotlight to that window edge; the largest wins, and
// below 120 the bubble is centred. The expected boxes follow from a gap of 14, a margin of 12, a
// width of at most 520 and an assumed height of 180. First row: top 400 + 14 = 414, left 600 - 260
// = 340. Room above: top 600 - 14 - 180 = 406.
TEST(TourPlacement, SideWithMostRoomAndItsBox) {
    const QSizeF w(1200, 800);
    // On the right the width shrinks to what is left: 1200 - 714 - 12 = 474. On the left the box
    // ends at the gap: 900 - 14 - 520 = 366. Near the edge, 50 - 260 = -210 is raised to 12. In
    // the 300 wide window, 300 - 24 = 276 is raised to 280, and left 150 - 140 = 10 to 12. The
    // centred box is not clamped: (200 - 280) / 2 = -40.
    const PlacementCase cases[] = {
        {"wide target at the top goes below",
         QRectF(QPointF(100, 10), QPointF(1100, 400)),
         w,
         BubblePlacement::bottom,
         {340, 414, 520}},
        {"nearly the whole window: centred",
         QRectF(QPointF(20, 20), QPointF(1180, 720)),
         w,
         BubblePlacement::center,
         {340, 310, 520}},
        {"no spotlight: centred", std::nullopt, w, BubblePlacement::center, {340, 310, 520}},
        // Equal rooms below and above (300 each), larger than the sides (100).
        {"tie below and above goes below",
         QRectF(QPointF(100, 300), QPointF(1100, 500)),
         w,
         BubblePlacement::bottom,
         {340, 514, 520}},
        // Equal rooms right and left (500 each), the largest.
        {"tie right and left goes right",
         QRectF(QPointF(500, 100), QPointF(700, 700)),
         w,
         BubblePlacement::right,
         {714, 310, 474}},
        {"room above", QRectF(QPointF(500, 600), QPointF(700, 780)), w, BubblePlacement::top, {340, 406, 520}},
        {"room at the left, box clamped to the window",
         QRectF(QPointF(900, 20), QPointF(1190, 780)),
         w,
         BubblePlacement::left,
         {366, 310, 520}},
        {"a box near the edge is clamped to the margin",
         QRectF(QPointF(0, 0), QPointF(100, 100)),
         QSizeF(1200, 1200),
         BubblePlacement::bottom,
         {12, 114, 520}},
        {"largest room under 120: centred",
         QRectF(QPointF(119, 119), QPointF(1081, 681)),
         w,
         BubblePlacement::center,
         {340, 310, 520}},
        {"narrow window: width at least 280",
         QRectF(QPointF(10, 10), QPointF(290, 40)),
         QSizeF(300, 600),
         BubblePlacement::bottom,
         {12, 54, 280}},
        {"left clamp has no range below 304: the margin wins",
         std::nullopt,
         QSizeF(200, 600),
         BubblePlacement::center,
         {-40, 210, 280}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BubblePlacement placement = TourOverlay::resolvePlacement(c.spotlight, c.window);
        EXPECT_EQ(placement, c.placement);
        // Uses the side just resolved, as the overlay's two functions are meant to be chained; a
        // wrong side therefore shows up in the box as well.
        const BubbleBox box = TourOverlay::positionForPlacement(placement, c.spotlight, c.window);
        EXPECT_DOUBLE_EQ(box.left, c.box.left);
        EXPECT_DOUBLE_EQ(box.top, c.box.top);
        EXPECT_DOUBLE_EQ(box.width, c.box.width);
    }
}

// Paints onto a transparent image, so the alpha read back is the scrim's own. The hole covers x 20
// to 60 and y 20 to 50: (5, 5) lies outside it, (40, 35) is its middle and (20, 20) its corner
// pixel.
TEST(TourPlacement, ScrimHasTheHoleCleared) {
    QImage image(100, 80, QImage::Format_ARGB32_Premultiplied);
    // A default SpotlightShape has no border radius and so gives the plain rectangle; the last
    // check in the loop tells the two shapes apart by that.
    for (const std::shared_ptr<const SpotlightShape>& shape :
         {SpotlightShape::rounded(), std::make_shared<const SpotlightShape>()}) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        TourOverlay::paintSpotlight(p, QRectF(0, 0, 100, 80), QRectF(20, 20, 40, 30), shape.get(),
                                    TourOverlay::scrimColor());
        p.end();
        EXPECT_EQ(qAlpha(image.pixel(5, 5)), 140);
        EXPECT_EQ(qAlpha(image.pixel(40, 35)), 0);
        // A rounded corner leaves the scrim in the hole's very corner; a plain one clears it.
        EXPECT_EQ(qAlpha(image.pixel(20, 20)) > 0, shape->borderRadius.has_value());
    }
    EXPECT_EQ(TourOverlay::scrimColor(), QColor(0x81, 0x82, 0x83, 140));
}

// Holds three targets of 200 by 50 at x 100, 400 and 700 in a 1200 by 800 window that owns them.
// The list keeps plain pointers, so after a test deletes a target its entry dangles and must not
// be used again.
class TourKitTest : public CleanStateTest {
protected:
    void SetUp() override {
        window.resize(1200, 800);
        for (int i = 0; i < 3; ++i) {
            auto* w = new QWidget(&window);
            w->setGeometry(100 + 300 * i, 100, 200, 50);
            targets.append(w);
        }
        // Shown only after the targets are added: a child added to a visible window stays hidden
        // until it is shown itself, and a hidden widget reads as a missing target.
        window.show();
    }
    // Before the window and the trace go: a tour still running would leave into them.
    void TearDown() override { TourController::resetInstance(); }

    // Makes a step whose entering and leaving are recorded under the given name. With margins of 4
    // and 2 the hole is 8 wider and 4 higher than the target.
    TourStepPtr step(const QString& name, bool slowEnter = false) {
        auto s = std::make_shared<TourStep>();
        s->textKey = QStringLiteral("onboard.") + name;
        s->spotlightMargin = QMargins(4, 2, 4, 2);
        s->onEnter = [this, name, slowEnter](TourContext) -> QCoro::Task<> {
            trace.append(QStringLiteral("enter ") + name);
            // The trace entry is written before this wait, so "enter b" in the trace means that
            // the step has begun to enter, not that it has finished.
            if (slowEnter)
                co_await Scheduler::instance().delay(300);
        };
        s->onLeave = [this, name](TourContext) -> QCoro::Task<> {
            trace.append(QStringLiteral("leave ") + name);
            co_return;
        };
        return s;
    }

    // The "before" callbacks are keyed by target id and belong to the tour, not the step, so they
    // run even for an id that no widget has registered.
    TourPtr tour(const QStringList& ids) {
        auto t = std::make_shared<Tour>();
        t->targetIds = ids;
        t->onStart = [this] { trace.append(QStringLiteral("start")); };
        for (const QString& id : ids) {
            t->beforeTarget.insert(id, [this, id](TourContext) -> QCoro::Task<> {
                trace.append(QStringLiteral("before ") + id);
                co_return;
            });
        }
        return t;
    }

    // Attaches the targets as "a", "b" and "c" from left to right; slowSecond makes only "b" take
    // 300 ms to enter.
    void registerAll(bool slowSecond = false) {
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i)
            TourTarget::attach(targets[i], QLatin1String(names[i]),
                               step(QLatin1String(names[i]), slowSecond && i == 1));
    }

    // Moves virtual time on by 10 ms at a time while waiting, since delays inside the tour would
    // otherwise never end. A failed ASSERT returns from this helper only, so the calling test goes
    // on.
    void settle() {
        ASSERT_TRUE(spinUntil([] { return !TourController::instance().busy(); }, 10000, [this] { time.advance(10); }));
    }

    // Clicks the overlay itself, in its own coordinates, so a tour must be showing.
    void tapAt(QPoint at) {
        QTest::mouseClick(controller().overlay(), Qt::LeftButton, {}, at);
        settle();
    }

    static TourController& controller() { return TourController::instance(); }

    // Declared first and therefore destroyed last, after the window and its widgets.
    VirtualTime time;
    QWidget window;
    QList<QWidget*> targets;
    QStringList trace;
};

// Covers moves in both directions, and the ends of the tour, where previous() has nowhere to go
// and leaves no trace.
TEST_F(TourKitTest, CallbacksRunInOrderOverThreeSteps) {
    registerAll();
    controller().play(&window, tour({"a", "b", "c"}));
    settle();
    EXPECT_EQ(controller().currentId(), "a");
    EXPECT_FALSE(controller().hasPrevious());
    controller().previous();  // nothing before the first step
    settle();
    EXPECT_EQ(controller().currentId(), "a");
    // The second call comes while the first move is still under way. It is kept rather than
    // dropped or merged: the trace shows "b" entered and left before "c".
    controller().next();
    controller().next();
    settle();
    EXPECT_EQ(controller().currentId(), "c");
    EXPECT_FALSE(controller().hasNext());
    controller().previous();
    settle();
    EXPECT_EQ(controller().currentId(), "b");
    controller().close();
    settle();
    EXPECT_FALSE(controller().running());
    EXPECT_EQ(controller().overlay(), nullptr);
    EXPECT_EQ(trace, QStringList({"start", "before a", "enter a", "leave a", "before b", "enter b", "leave b",
                                  "before c", "enter c", "leave c", "before b", "enter b", "leave b"}));
}

// An empty tour still runs its onStart and signals one change, but never gets an overlay.
TEST_F(TourKitTest, PlayIsIgnoredWhileATourRunsAndAnEmptyTourClosesAtOnce) {
    registerAll();
    QSignalSpy changes(&controller(), &TourController::changed);
    controller().play(&window, tour({}));
    settle();
    EXPECT_EQ(trace, QStringList({"start"}));
    EXPECT_FALSE(controller().running());
    EXPECT_EQ(controller().overlay(), nullptr);
    EXPECT_EQ(changes.count(), 1);

    trace.clear();
    controller().play(&window, tour({"a", "b"}));
    // Comes before the first tour has settled, which already counts as running: neither the
    // targets nor onStart of the second tour are taken up.
    controller().play(&window, tour({"c"}));
    settle();
    EXPECT_EQ(controller().currentId(), "a");
    EXPECT_EQ(controller().tour()->targetIds, QStringList({"a", "b"}));
    EXPECT_EQ(trace.count(QStringLiteral("start")), 1);
}

// A target that is not found gets one more look after kRetryMs. Then the tour moves on in the
// direction it was going, and closes when no target is left that way.
TEST_F(TourKitTest, MissingTargetIsLookedUpAgainThenPassedOverInTheDirectionOfTravel) {
    registerAll();
    controller().play(&window, tour({"a", "missing", "b"}));
    settle();
    controller().next();
    // Not there at the first look; registered within the 120 ms it is shown.
    ASSERT_TRUE(spinUntil([&] { return trace.contains("before missing"); }));
    // The wait above does not advance virtual time, so these 100 ms are the only ones gone and the
    // target is registered 20 ms before the second look.
    time.advance(100);
    auto* late = new QWidget(&window);
    late->setGeometry(10, 500, 50, 50);
    late->show();
    TourTarget::attach(late, "missing", step("late"));
    settle();
    EXPECT_EQ(controller().currentId(), "missing");
    delete late;

    // Gone now: going back from b passes it over after the retry, onto a.
    controller().next();
    settle();
    EXPECT_EQ(controller().currentId(), "b");
    trace.clear();
    // Taken on the virtual clock, so the difference below is the retry wait alone and not the
    // speed of the machine.
    const qint64 before = Clock::instance().nowMs();
    controller().previous();
    settle();
    EXPECT_EQ(controller().currentId(), "a");
    EXPECT_GE(Clock::instance().nowMs() - before, TourController::kRetryMs);
    // "before missing" appears once although the target is looked up twice, and a step passed over
    // has neither an enter nor a leave.
    EXPECT_EQ(trace, QStringList({"leave b", "before missing", "before a", "enter a"}));

    // Every remaining target missing: the tour closes.
    delete targets[1];
    delete targets[2];
    controller().next();
    settle();
    EXPECT_FALSE(controller().running());
}

// Requests made during an entering wait their turn: next() leaves "b" for "c" once the 300 ms are
// over, and only then does close() leave "c".
TEST_F(TourKitTest, ATapDuringASlowEnteringActsOnTheSettledStep) {
    registerAll(true);
    controller().play(&window, tour({"a", "b", "c"}));
    settle();
    controller().next();
    // Virtual time stands still here, so "b" cannot finish entering before the calls below.
    ASSERT_TRUE(spinUntil([&] { return trace.contains("enter b"); }));
    // b is still entering when two taps come.
    controller().next();
    controller().close();
    EXPECT_TRUE(controller().busy());
    settle();
    EXPECT_FALSE(controller().running());
    EXPECT_EQ(trace.mid(trace.indexOf("enter b")),
              QStringList({"enter b", "leave b", "before c", "enter c", "leave c"}));
}

// Covers a target that goes before its step is reached, and one that goes while its step is shown.
// In the second case the leave callback must not depend on the widget.
TEST_F(TourKitTest, ATargetThatHasGoneIsPassedOverAndItsLeaveStillRuns) {
    registerAll();
    controller().play(&window, tour({"a", "b", "c"}));
    settle();
    delete targets[1];
    controller().next();
    settle();
    EXPECT_EQ(controller().currentId(), "c");
    // The target of the shown step goes: no spotlight, the bubble centred, its leave runs once.
    delete targets[2];
    // The deleted widget's place is read anew only on a refresh, so the test asks for one before
    // it looks at the hole.
    controller().overlay()->refresh();
    EXPECT_FALSE(controller().overlay()->hole());
    controller().close();
    settle();
    EXPECT_EQ(trace.count("leave c"), 1);
}

// Checks the geometry of the first step with real widgets, then which taps move the tour on.
TEST_F(TourKitTest, OverlaySpotlightsTheTargetAndATapOutsideTheBubbleGoesOn) {
    registerAll();
    controller().play(&window, tour({"a", "b"}));
    settle();
    TourOverlay* overlay = controller().overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), window.rect());
    // The target (100, 100, 200, 50) grown by 4 at the sides and 2 above and below. Right has the
    // most room, 1200 - 304 = 896 against 800 - 152 = 648 below.
    EXPECT_EQ(overlay->hole(), QRectF(96, 98, 208, 54));
    EXPECT_EQ(overlay->placement(), BubblePlacement::right);
    BubbleCard* bubble = overlay->bubble();
    // Left is 304 + 14 = 318; top is the hole's middle less half the assumed height, 125 - 90 =
    // 35. The 870 left on that side allow the full width of 520.
    EXPECT_EQ(bubble->boxGeometry().topLeft(), QPoint(318, 35));
    EXPECT_EQ(bubble->boxGeometry().width(), 520);
    // Its shadow shows over the scrim: just below the box the window is darker than the scrim.
    const QImage shot = window.grab().toImage();
    const QRect box = bubble->boxGeometry();
    // The second pixel is far from the bubble and shows scrim alone; a difference of more than 20
    // grey levels can then come only from the shadow.
    EXPECT_LT(qGray(shot.pixel(box.center().x(), box.bottom() + 4)), qGray(shot.pixel(1100, 700)) - 20);
    EXPECT_FALSE(bubble->previousButton()->isVisible());
    EXPECT_TRUE(bubble->nextButton()->isVisible());

    // A tap on the bubble outside its buttons does nothing; one outside goes to the next step.
    tapAt(bubble->boxGeometry().center() + QPoint(0, 10));
    EXPECT_EQ(controller().currentId(), "a");
    // Outside the bubble on both steps: its box spans x 318 to 838 beside "a" and 240 to 760 below
    // "b".
    tapAt(QPoint(1100, 700));
    EXPECT_EQ(controller().currentId(), "b");
    EXPECT_TRUE(bubble->previousButton()->isVisible());
    EXPECT_FALSE(bubble->nextButton()->isVisible());
    // On the last step a tap outside ends the tour, leaving the step once.
    tapAt(QPoint(1100, 700));
    EXPECT_FALSE(controller().running());
    EXPECT_EQ(trace.count("leave b"), 1);
}

// Keys must reach neither the field below nor its returnPressed while a tour runs, and must reach
// it again once the tour is closed.
TEST_F(TourKitTest, TheOverlayTakesTheKeyboard) {
    auto* field = new QLineEdit(&window);
    field->setGeometry(100, 300, 200, 30);
    field->show();
    int entered = 0;
    QObject::connect(field, &QLineEdit::returnPressed, [&] { ++entered; });
    field->setFocus();
    registerAll();
    controller().play(&window, tour({"a"}));
    settle();
    // QTest sends the key straight to the field, so the overlay's merely holding the focus would
    // not keep the text empty.
    QTest::keyClicks(field, "x");
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(controller().overlay(), Qt::Key_Return);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(entered, 0);
    controller().close();
    settle();
    QTest::keyClicks(field, "y");
    EXPECT_EQ(field->text(), "y");
}

// The page is only the context the tour was played on. The targets are children of the window and
// outlive it, so it is the loss of the page that ends the tour.
TEST_F(TourKitTest, TheContextGoingAwayEndsTheTourAndItsStepLeaves) {
    auto* page = new QWidget(&window);
    page->setGeometry(window.rect());
    page->show();
    registerAll();
    controller().play(page, tour({"a", "b"}));
    settle();
    delete page;
    settle();
    EXPECT_FALSE(controller().running());
    EXPECT_EQ(controller().overlay(), nullptr);
    EXPECT_EQ(trace.count("leave a"), 1);
}

// Follows one id through replacement, renaming, hiding and deletion. An id belongs to the widget
// that registered it last, and a widget has one id at a time.
TEST_F(TourKitTest, TheLatestRegistrationOfAnIdIsPointedAt) {
    TourRegistry& registry = TourRegistry::instance();
    TourTarget::attach(targets[0], "x", step("first"));
    TourTarget::attach(targets[1], "x", step("second"));
    // The place of the second target, at x 400; the first would give x 100.
    EXPECT_EQ(registry.rectOf("x"), QRect(400, 100, 200, 50));
    // The one replaced goes later, as a rebuilt view's old widget does: the id stays.
    delete targets[0];
    EXPECT_EQ(registry.handle("x")->step->textKey, "onboard.second");
    // Registering under another id drops the old one; the widget going drops its id.
    TourTarget::attach(targets[1], "y", step("moved"));
    EXPECT_FALSE(registry.handle("x"));
    // A hidden widget reads as missing, and comes back when shown.
    targets[1]->hide();
    EXPECT_FALSE(registry.rectOf("y"));
    EXPECT_FALSE(registry.handle("y"));
    targets[1]->show();
    EXPECT_TRUE(registry.handle("y"));
    delete targets[1];
    EXPECT_FALSE(registry.handle("y"));
}

// The switch changes the Signer's value at once, while the store is looked at only after virtual
// time has moved. The store has to be opened first, by init() and then initStorage().
TEST_F(TourKitTest, TheSwitchFlipsShowTutorialAndStoresIt) {
    runTask(StoreService::instance().init());
    runTask(StoreService::instance().initStorage());
    Signer::instance().showTutorial = QStringLiteral("1");
    registerAll();
    controller().play(&window, tour({"a"}));
    settle();
    BubbleCard* bubble = controller().overlay()->bubble();
    QTest::mouseClick(bubble->tutorialSwitch(), Qt::LeftButton);
    EXPECT_EQ(Signer::instance().showTutorial, "0");
    time.advance(10);
    EXPECT_EQ(StoreService::instance().store()->value(StoreService::kShowTutorial), nlohmann::ordered_json("0"));
    EXPECT_EQ(bubble->tutorialSwitch()->drawnColor(), 0xFF235789u);
    QTest::mouseClick(bubble->tutorialSwitch(), Qt::LeftButton);
    EXPECT_EQ(Signer::instance().showTutorial, "1");
    EXPECT_EQ(bubble->tutorialSwitch()->drawnColor(), 0xFF1E8B3Cu);
    // The switch leaves the tour running; this button ends it.
    QTest::mouseClick(bubble->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(controller().running());
}

// The start comes 350 ms after the view is shown, so nothing runs at 349 and the tour runs at 350.
// Showing the same view again starts nothing.
TEST_F(TourKitTest, TheLauncherStartsOnceAfterItsDelayWhenDue) {
    registerAll();
    bool due = true;
    auto t = std::make_shared<Tour>(*tour({"a"}));
    // Reads the local by reference, so changing due during the wait below is seen when the
    // launcher asks.
    t->shouldShow = [&due] { return due; };
    auto* view = new QWidget(&window);
    // Hidden before the launcher is attached, so that the show() below is what starts the delay.
    view->hide();
    TourLauncher::attach(view, t);
    view->show();
    time.advance(349);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller().running());
    time.advance(1);
    settle();
    EXPECT_TRUE(controller().running());
    controller().close();
    settle();
    view->hide();
    view->show();
    time.advance(1000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller().running());

    // Not due any more after the wait: nothing.
    auto* other = new QWidget(&window);
    other->hide();
    TourLauncher::attach(other, t);
    other->show();
    // Changed after the view was shown and before the delay is over: the answer that counts is the
    // one at the end of the wait.
    due = false;
    time.advance(400);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller().running());
}

}  // namespace
