/*
 * Checks the progress arithmetic of signing and uploading, and the polls that report a status over
 * time. init(n) sets the size of a step, percentStep adds it, and percentStatusTxt rounds and
 * limits the result for display. A check() poll samples the status every 200 ms until it is
 * cancelled, dropped or has reached its limit. VirtualTime moves the clock, so the sample counts
 * are exact. An uploading status also watches the signing status it was built with.
 */
#include "documents/selectiong_status.h"
#include "documents/sign_progress_status.h"
#include "documents/uploading_status.h"

#include "documents_fixture.h"
#include "virtual_time.h"

#include <vector>

TEST(SignProgressStatus, StepsPinAtOne) {
    SignProgressStatus p;
    EXPECT_EQ(p.steps, 10);
    EXPECT_EQ(p.step, 0.05);
    p.init(4);
    LogCapture log;
    std::vector<double> seen;
    for (int i = 0; i < 5; ++i) {
        p.percentStep("PADES");
        seen.push_back(p.percent);
    }
    // Quarters are exact in binary, so the doubles can be compared with ==. The fifth step starts
    // from 1.0 and stays there.
    EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5, 0.75, 1.0, 1.0}));
    const LogRecord* first = log.find("ON.PROCESSING.PERCENT PADES|4|0.25|0|0.25|MILLS:");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->level, LogLevel::FINEST);
    EXPECT_EQ(first->loggerName, "ProgressStatus ");
    EXPECT_EQ(p.percentStatusTxt(), "100 %");
}

// Ten additions of 0.1 as doubles end just under 1. The eleventh step therefore still adds and
// goes to about 1.1, and only the twelfth, which starts above 1, is set back to exactly 1.0. The
// text is limited to 100 % throughout.
TEST(SignProgressStatus, TenTenthsNeedTwelveSteps) {
    SignProgressStatus p;
    p.init(10);
    for (int i = 0; i < 10; ++i)
        p.percentStep("CADES");
    EXPECT_LT(p.percent, 1.0);
    EXPECT_EQ(p.percentStatusTxt(), "100 %");
    p.percentStep("RELOAD");
    EXPECT_GT(p.percent, 1.0);
    EXPECT_EQ(p.percentStatusTxt(), "100 %");
    p.percentStep("COMPLETED");
    EXPECT_EQ(p.percent, 1.0);
}

TEST(SignProgressStatus, PercentText) {
    // Rounded to the nearest whole percent, with halves going up: 0.005 gives 1 and 0.0049 gives
    // 0. Values outside 0 to 1 are limited to the ends.
    const std::pair<double, const char*> cases[] = {
        {0.456, "46 %"}, {1.05, "100 %"}, {-0.2, "0 %"}, {0.005, "1 %"}, {0.0049, "0 %"}, {0, "0 %"},
    };
    SignProgressStatus p;
    for (const auto& [percent, text] : cases) {
        p.percent = percent;
        EXPECT_EQ(p.percentStatusTxt(), text) << percent;
    }
}

TEST(SignProgressStatus, InitWithNoStepsIsFinished) {
    SignProgressStatus p;
    p.init(0);
    EXPECT_EQ(p.status, SignProgressStatusType::processing);
    EXPECT_EQ(p.percent, 1.0);
    // Dividing by zero steps would give an infinite step, and percent would then never be a usable
    // number. With no steps the work counts as done from the start.
    EXPECT_TRUE(std::isfinite(p.step));
    p.percentStep("OPEN");
    EXPECT_EQ(p.percent, 1.0);
    EXPECT_EQ(p.percentStatusTxt(), "100 %");

    UploadingStatus u(p);
    u.init(0);
    EXPECT_TRUE(std::isfinite(u.step));
    EXPECT_EQ(u.percent, 1.0);
}

TEST(SignProgressStatus, TextForms) {
    EXPECT_EQ(toText(SignProgressStatusType::completed), "SignProgressStatusType.completed");
    EXPECT_EQ(toText(SignProgressStatusType::signed_), "SignProgressStatusType.signed");
    EXPECT_EQ(toText(UploadingStatusType::failed), "UploadingStatusType.failed");
    EXPECT_EQ(toText(SelectingStatusType::resetting), "SelectingStatusType.resetting");
}

TEST(SignProgressStatus, StreamTimingAndLimit) {
    VirtualTime time;
    SignProgressStatus p;
    std::vector<SignProgressStatusType> values;
    bool done = false;
    StatusPoll poll = p.check([&](SignProgressStatusType v) { values.push_back(v); }, [&] { done = true; });
    // The first sample comes a full interval after check(), not at the call itself.
    time.advance(199);
    EXPECT_TRUE(values.empty());
    time.advance(1);
    ASSERT_EQ(values.size(), 1u);
    p.status = SignProgressStatusType::signed_;
    time.advance(200);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1], SignProgressStatusType::signed_);

    // Time enough for 20,000 samples, yet the poll stops at 10,000, the two above included. It
    // then calls the done callback and leaves no timer pending.
    time.advance(200LL * 20'000);
    EXPECT_EQ(values.size(), 10'000u);
    EXPECT_TRUE(done);
    EXPECT_FALSE(poll.active());
    EXPECT_EQ(time.pending(), 0u);
}

TEST(SignProgressStatus, CancelledOrDroppedStreamsStop) {
    VirtualTime time;
    SignProgressStatus p;
    int a = 0, b = 0, c = 0;
    StatusPoll first = p.check([&](SignProgressStatusType) { ++a; });
    StatusPoll second = p.check([&](SignProgressStatusType) { ++b; });
    // Declared before it is assigned, so the callback can capture it by reference and cancel it
    // from inside.
    StatusPoll third;
    third = p.check([&](SignProgressStatusType) {
        // A subscriber may drop its subscription from inside the callback.
        if (++c == 2)
            third.cancel();
    });
    {
        // Leaving the scope destroys the poll before the clock moves, so its callback must never
        // run.
        StatusPoll dropped = p.check([&](SignProgressStatusType) { FAIL() << "dropped subscription sampled"; });
    }
    time.advance(600);
    first.cancel();
    time.advance(600);
    // One sample per 200 ms: the first poll lives for 600 ms and gets 3, the second lives for 1200
    // ms and gets 6, and the third ends itself at 2.
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(c, 2);
}

using UploadingStatusTest = DocumentsTest;

TEST_F(UploadingStatusTest, CompletesOnceNothingWaits) {
    VirtualTime time;
    SignProgressStatus signing;
    UploadingStatus u(signing);
    const auto doc = addDoc("a.pdf");
    // numDoc counts the placeholder as well, so one document makes two steps of 0.5.
    u.init(DocumentsStack::instance().numDoc());
    EXPECT_EQ(u.step, 0.5);
    std::vector<UploadingStatusType> values;
    StatusPoll poll = u.check([&](UploadingStatusType v) { values.push_back(v); });
    time.advance(400);
    doc->isRendered = true;
    time.advance(200);
    // A failed signing takes over the uploading status, even after that had reached completed.
    signing.status = SignProgressStatusType::failed;
    time.advance(200);
    EXPECT_EQ(values, (std::vector<UploadingStatusType>{UploadingStatusType::waiting, UploadingStatusType::waiting,
                                                        UploadingStatusType::completed, UploadingStatusType::failed}));
}

TEST(SelectiongStatus, ReadsTheIntakeStatus) {
    VirtualTime time;
    // Without a source function the status is undefined. With one, the function is asked at each
    // sample, so a change to intake shows at the next tick.
    SelectiongStatus none;
    EXPECT_EQ(none.status(), SelectingStatusType::undefined);
    SelectingStatusType intake = SelectingStatusType::selecting;
    SelectiongStatus s([&intake] { return intake; });
    std::vector<SelectingStatusType> values;
    StatusPoll poll = s.check([&](SelectingStatusType v) { values.push_back(v); });
    time.advance(200);
    intake = SelectingStatusType::finished;
    time.advance(200);
    EXPECT_EQ(values,
              (std::vector<SelectingStatusType>{SelectingStatusType::selecting, SelectingStatusType::finished}));
}
