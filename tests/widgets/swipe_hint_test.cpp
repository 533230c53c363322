/*
 * Follows the swipe hint through its life on virtual time: scheduled by refresh, faded in over
 * 350, hidden at 2200 and faded out again. The flag stands for the owner's state and is cleared by
 * onShown when the hint has run its time, not when it appears.
 */
#include "theme_fixture.h"
#include "virtual_time.h"

#include "widgets/web_overlay_animated.h"

namespace {

class SwipeHintTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        startWith(std::nullopt);
        hint = new WebOverlayAnimated(&window);
        hint->onShown = [this] { swipeHintPending = false; };
        window.resize(800, 200);
        hint->setGeometry(16, 100, 768, hint->heightForWidth(768));
    }
    // The hint goes before the base class takes its setup down. It may be null already, which
    // delete accepts.
    void TearDown() override {
        delete hint;
        ThemeTest::TearDown();
    }

    // Declared first, so the clock is destroyed after the window.
    VirtualTime time;
    QWidget window;
    WebOverlayAnimated* hint;
    // What the owner would pass on: set here, cleared by onShown.
    bool swipeHintPending = false;
};

TEST_F(SwipeHintTest, FadesInStaysAndClearsTheFlag) {
    hint->refresh(swipeHintPending);
    time.advance(10);
    EXPECT_FALSE(hint->isBusy());  // nothing pending

    swipeHintPending = true;
    hint->refresh(swipeHintPending);
    EXPECT_FALSE(hint->isShown());  // right after the current frame, not during it
    time.advance(0);
    EXPECT_TRUE(hint->isShown());
    EXPECT_TRUE(hint->isBusy());
    EXPECT_EQ(hint->progress(), 0);
    const QRectF start = hint->pillRect();
    EXPECT_DOUBLE_EQ(start.top(), 0.4 * start.height());
    EXPECT_LE(start.width(), WebOverlayAnimated::kMaxWidth);

    time.advance(175);
    EXPECT_GT(hint->progress(), 0.5);  // ease-out: past half way at half time
    EXPECT_LT(hint->progress(), 1);
    time.advance(175);
    EXPECT_EQ(hint->progress(), 1);
    EXPECT_EQ(hint->pillRect().top(), 0);

    // Set again while showing: no restart.
    hint->refresh(swipeHintPending);
    // 350 have passed, so this stops at 2199, one short of the end. The second refresh has not
    // moved that end.
    time.advance(2200 - 350 - 1);
    EXPECT_TRUE(hint->isShown());
    EXPECT_TRUE(swipeHintPending);
    time.advance(1);
    EXPECT_FALSE(hint->isShown());
    EXPECT_FALSE(hint->isBusy());
    EXPECT_FALSE(swipeHintPending);
    time.advance(350);
    EXPECT_EQ(hint->progress(), 0);
    EXPECT_TRUE(hint->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(SwipeHintTest, GoneBeforeItsTimerLeavesTheFlagSet) {
    swipeHintPending = true;
    hint->refresh(swipeHintPending);
    time.advance(500);
    ASSERT_TRUE(hint->isShown());
    delete hint;
    // Set to null so that TearDown does not delete it again.
    hint = nullptr;
    time.advance(5000);
    EXPECT_TRUE(swipeHintPending);
    EXPECT_EQ(time.pending(), 0u);
}

}  // namespace
