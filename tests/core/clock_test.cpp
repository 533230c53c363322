/*
 * Checks that advancing virtual time runs scheduled tasks by due time, not by order of scheduling.
 */
#include "virtual_time.h"

#include <gtest/gtest.h>

#include <vector>

TEST(VirtualTime, RunsDueTasksInTimeOrderAndRepeats) {
    VirtualTime time;
    const qint64 start = Clock::instance().nowMs();
    std::vector<int> order;
    Scheduler::instance().schedule(300, [&] { order.push_back(3); });
    Scheduler::instance().schedule(100, [&] { order.push_back(1); });
    const auto poll = Scheduler::instance().repeat(200, [&] { order.push_back(2); });
    // Due at 100, 200, 300 and 400 ms: 1, 2, 3, 2. The repeat at 600 is cancelled.
    time.advance(450);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 2}));
    EXPECT_EQ(Clock::instance().nowMs(), start + 450);
    Scheduler::instance().cancel(poll);
    time.advance(1000);
    EXPECT_EQ(order.size(), 4u);
}
