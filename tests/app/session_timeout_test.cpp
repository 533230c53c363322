/*
 * Drives the session time-out through its two causes, inactivity and time away from the
 * application, by moving a virtual clock instead of waiting. The fixture records each timedOut
 * signal in a spy, and the tests check how many came and of which kind. Inactivity counts after
 * start() and is put off by press(); time away is measured between application state changes.
 */
#include "app/session_timeout.h"

#include "virtual_time.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kTimeout = 600'000;

class SessionTimeoutTest : public ::testing::Test {
protected:
    // Members are built in this order: the clock exists before the time-out, and the time-out
    // before the spy that connects to it.
    VirtualTime time;
    SessionTimeout timeout{kTimeout};
    QSignalSpy fired{&timeout, &SessionTimeout::timedOut};

    // Needs a recorded signal at i, so the callers assert the count first.
    SessionTimeout::Kind kindAt(int i) const { return fired.at(i).at(0).value<SessionTimeout::Kind>(); }
};

TEST_F(SessionTimeoutTest, InactivityCountsFromSignIn) {
    time.advance(5 * kTimeout);
    EXPECT_EQ(fired.count(), 0);  // nobody signed in: nothing counts

    timeout.start();
    time.advance(kTimeout - 1);
    EXPECT_EQ(fired.count(), 0);
    time.advance(1);
    ASSERT_EQ(fired.count(), 1);
    EXPECT_EQ(kindAt(0), SessionTimeout::Kind::inactivity);
    EXPECT_FALSE(timeout.counting());
    time.advance(5 * kTimeout);
    EXPECT_EQ(fired.count(), 1);
}

TEST_F(SessionTimeoutTest, APressRestartsTheCountButNotWithinASecondOfTheLastCounted) {
    timeout.start();
    time.advance(300'000);
    timeout.press();  // counted: 600 s from here
    time.advance(300'000);
    EXPECT_EQ(fired.count(), 0);

    time.advance(299'500);
    timeout.press();  // counted: the last counted press was 599.5 s ago
    time.advance(999);
    timeout.press();  // within a second of the last counted: ignored
    // The count ends 600,000 ms after the press at 899,500, at 1,499,500; this stops 1 ms short.
    // Had the ignored press counted, the end would be 1,500,499.
    time.advance(kTimeout - 999 - 1);
    EXPECT_EQ(fired.count(), 0);
    time.advance(1);
    EXPECT_EQ(fired.count(), 1);

    timeout.press();  // after the time-out, presses start nothing
    time.advance(2 * kTimeout);
    EXPECT_EQ(fired.count(), 1);
}

TEST_F(SessionTimeoutTest, FocusTimeOutOnlyAfterMoreThanTheTimeOutAway) {
    struct Case {
        qint64 awayMs;
        Qt::ApplicationState away;
        bool fires;
    };
    const Case cases[] = {
        {601'000, Qt::ApplicationHidden, true},     {599'000, Qt::ApplicationHidden, false},
        {kTimeout, Qt::ApplicationInactive, false}, {kTimeout + 1, Qt::ApplicationInactive, true},
        {700'000, Qt::ApplicationSuspended, true},
    };
    // start() is not called here: time away counts without it.
    for (const Case& c : cases) {
        fired.clear();
        timeout.applicationStateChanged(c.away);
        time.advance(c.awayMs / 2);
        // If this change restarted the measure, 601,000 ms away would count as 300,500 and not
        // fire.
        timeout.applicationStateChanged(Qt::ApplicationHidden);  // a later change keeps the first time
        // The remainder, not a second half, keeps odd times whole: 600,001 is 300,000 + 300,001.
        time.advance(c.awayMs - c.awayMs / 2);
        timeout.applicationStateChanged(Qt::ApplicationActive);
        ASSERT_EQ(fired.count(), c.fires ? 1 : 0) << c.awayMs;
        if (c.fires) {
            EXPECT_EQ(kindAt(0), SessionTimeout::Kind::focus);
        }
    }
    // Active again without having been away: nothing.
    fired.clear();
    timeout.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(fired.count(), 0);
}

}  // namespace
