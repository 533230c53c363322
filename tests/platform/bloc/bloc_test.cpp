/*
 * Drives small state machines built on Bloc through a virtual clock and checks the order of the
 * states they emit. Events are posted with add and run when the clock is advanced; their handlers
 * are coroutines that may pause in emit.delay or a BlocWait. The tests follow overlapping and
 * queued handlers, what closing or destroying a machine does to paused ones, how exceptions are
 * logged, and how StateFollower turns state changes into refreshes. States carry a stamp from
 * StateMillis, by which a follower tells a new state from one already seen.
 */
#include "platform/bloc/bloc.h"
#include "platform/bloc/bloc_wait.h"
#include "platform/bloc/state_follower.h"
#include "platform/bloc/state_millis.h"

#include "clean_state.h"
#include "log_capture.h"
#include "virtual_time.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

struct Step final : DashEvent {
    explicit Step(int v, qint64 wait = 0) : value(v), waitMs(wait) {}
    int value;
    qint64 waitMs;
};
struct Boom final : DashEvent {};
struct Unhandled final : DashEvent {};

struct TestState {
    qint64 millis = StateMillis::next();
    int value = 0;
};

// Emits the step's value, waits, emits it again negated; Boom throws.
class TestBloc final : public Bloc<TestState> {
public:
    explicit TestBloc(Dispatch dispatch = Dispatch::concurrent)
        : Bloc(TestState{}, Logger::padded(QStringLiteral("TestBloc")), dispatch) {
        on<Step>(&TestBloc::onStep);
        on<Boom>([](auto, Emit) -> QCoro::Task<> {
            throw std::runtime_error("boom");
            // Not reached, but it makes the lambda a coroutine, so the exception ends up in the
            // task instead of leaving the call itself.
            co_return;
        });
        connect(this, &BlocBase::stateChanged, this, [this] { seen.push_back(state().value); });
    }
    // Closing here ends paused handlers while the members they use still exist; by the time the
    // base destructor runs, those are gone.
    ~TestBloc() override { close(); }

    // The shared pointer is taken by value so that the coroutine keeps the event alive across the
    // pause.
    QCoro::Task<> onStep(std::shared_ptr<const Step> step, Emit emit) {
        emit(TestState{StateMillis::next(), step->value});
        // False means that the machine closed during the pause, so the handler leaves without
        // touching it again.
        const bool alive = co_await emit.delay(step->waitMs);
        if (!alive)
            co_return;
        ++resumed;
        emit(TestState{StateMillis::next(), -step->value});
    }

    using Bloc::emitState;
    std::vector<int> seen;
    int resumed = 0;
};

struct Wait final : DashEvent {};

// Waits for whatever its code ends the wait with and emits it; -1 when the machine closed first.
class WaitingBloc final : public Bloc<TestState> {
public:
    WaitingBloc() : Bloc(TestState{}, Logger::padded(QStringLiteral("WaitingBloc"))) { on<Wait>(&WaitingBloc::onWait); }
    ~WaitingBloc() override { close(); }

    QCoro::Task<> onWait(std::shared_ptr<const Wait>, Emit emit) {
        const int end = co_await wait.wait();
        // Recorded on closing too, where the value is -1. That is why the destructor closes the
        // machine while its members are still there.
        ends->push_back(end);
        emit(TestState{StateMillis::next(), end});
    }

    BlocWait<int> wait{life_, -1};
    // Outlives the machine, for what its handlers saw.
    std::shared_ptr<std::vector<int>> ends = std::make_shared<std::vector<int>>();
};

class BlocTest : public CleanStateTest {
protected:
    VirtualTime time;
};

TEST_F(BlocTest, HandlersFollowTheEventClassAndAddPostsTheEvent) {
    TestBloc bloc;
    // Classes are listed in the order they were registered. Unhandled is not among them, and
    // adding one below leaves no trace in the states.
    EXPECT_EQ(bloc.handledEvents(), (std::vector<std::type_index>{typeid(Step), typeid(Boom)}));

    bloc.add(std::make_shared<const Step>(1));
    bloc.add(std::make_shared<const Unhandled>());
    EXPECT_TRUE(bloc.seen.empty());  // posted, not run inside add()
    // Advancing by 0 runs what is due without moving the clock, which is enough for a step with no
    // wait.
    time.advance(0);
    EXPECT_EQ(bloc.seen, (std::vector<int>{1, -1}));
}

TEST_F(BlocTest, ConcurrentHandlersOverlapSequentialOnesQueue) {
    struct Case {
        BlocBase::Dispatch dispatch;
        std::vector<int> expected;
    };
    // Concurrent: both start at 0, then step 2 ends at 100 and step 1 at 300. Sequential: step 2
    // starts when step 1 ends at 300, and itself ends at 400.
    for (const Case& c :
         {Case{BlocBase::Dispatch::concurrent, {1, 2, -2, -1}}, Case{BlocBase::Dispatch::sequential, {1, -1, 2, -2}}}) {
        TestBloc bloc(c.dispatch);
        bloc.add(std::make_shared<const Step>(1, 300));
        bloc.add(std::make_shared<const Step>(2, 100));
        time.advance(1000);
        EXPECT_EQ(bloc.seen, c.expected);
    }
}

TEST_F(BlocTest, CloseEndsWaitingHandlersAndSilencesEmits) {
    TestBloc bloc;
    bloc.add(std::make_shared<const Step>(1, 500));
    time.advance(100);
    ASSERT_EQ(bloc.seen, std::vector<int>{1});

    bloc.close();
    EXPECT_EQ(bloc.resumed, 0);  // woken by close with false: the handler returned
    // Closing also drops the timer of the delay, which had 400 ms left to run.
    EXPECT_EQ(time.pending(), 0u);

    // After closing, neither a direct emit nor a new event has any effect, and the last state
    // stays readable.
    bloc.emitState(TestState{StateMillis::next(), 9});
    bloc.add(std::make_shared<const Step>(3));
    time.advance(1000);
    EXPECT_EQ(bloc.seen, std::vector<int>{1});
    EXPECT_EQ(bloc.state().value, 1);
}

TEST_F(BlocTest, DestroyingTheMachineMidHandlerIsSafe) {
    auto bloc = std::make_unique<TestBloc>();
    bloc->add(std::make_shared<const Step>(1, 500));
    bloc->add(std::make_shared<const Step>(2, 500));
    // Far enough for both handlers to start and pause, and far short of their 500 ms.
    time.advance(10);
    bloc.reset();
    time.advance(1000);  // nothing left to run, nothing touches the dead machine
    EXPECT_EQ(time.pending(), 0u);
}

TEST_F(BlocTest, AWaitEndsOnTheNextTurnWithTheFirstValueOrAtOnceWhenTheMachineGoes) {
    auto bloc = std::make_unique<WaitingBloc>();
    // A second owner of the list, so it can be read after the machine is destroyed.
    const auto ends = bloc->ends;
    bloc->wait.end(7);  // nobody waits: nothing to end, nothing kept for the next wait
    time.advance(0);
    bloc->add(std::make_shared<const Wait>());
    time.advance(0);
    ASSERT_TRUE(bloc->wait.waiting());
    // The first value wins: 1 is kept and the 2 that follows is dropped.
    bloc->wait.end(1);
    bloc->wait.end(2);
    EXPECT_TRUE(ends->empty());  // never inside end()
    time.advance(0);
    EXPECT_EQ(*ends, std::vector<int>{1});
    EXPECT_EQ(bloc->state().value, 1);
    EXPECT_FALSE(bloc->wait.waiting());

    // Ended, but the machine goes before the next turn: the handler still ends, with -1.
    bloc->add(std::make_shared<const Wait>());
    time.advance(0);
    bloc->wait.end(3);
    // The handler ends inside reset, before the turn that would have delivered the 3, so it gets
    // the closing value instead.
    bloc.reset();
    EXPECT_EQ(*ends, (std::vector<int>{1, -1}));
    time.advance(0);
    EXPECT_EQ(time.pending(), 0u);

    // Waiting, never ended, when the machine closes: the handler ends at once.
    bloc = std::make_unique<WaitingBloc>();
    const auto closedEnds = bloc->ends;
    bloc->add(std::make_shared<const Wait>());
    time.advance(0);
    ASSERT_TRUE(bloc->wait.waiting());
    bloc->close();
    EXPECT_EQ(*closedEnds, std::vector<int>{-1});
    EXPECT_EQ(time.pending(), 0u);
}

TEST_F(BlocTest, UncaughtExceptionsAreLoggedSevereAndTheMachineGoesOn) {
    LogCapture log{LogCapture::Levels::asConfigured};
    TestBloc bloc;
    // Boom is handled before Step, so the states of the step show that the exception stopped
    // nothing but its own handler.
    bloc.add(sharedEvent<Boom>());
    bloc.add(std::make_shared<const Step>(5));
    time.advance(0);

    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, LogLevel::SEVERE);
    EXPECT_EQ(log.records[0].loggerName, QStringLiteral("TestBloc       "));
    EXPECT_EQ(log.records[0].message, QStringLiteral("ERROR: boom"));
    EXPECT_TRUE(log.records[0].stack.has_value());
    EXPECT_EQ(bloc.seen, (std::vector<int>{5, -5}));

    // The same logging for a task that belongs to no machine. The clock is not advanced, so the
    // record must be there when runDetached returns.
    runDetached(
        []() -> QCoro::Task<> {
            throw std::runtime_error("lost");
            co_return;
        }(),
        Logger(QStringLiteral("Detached")));
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[1].message, QStringLiteral("ERROR: lost"));
}

TEST_F(BlocTest, StateMillisIncreaseStrictlyWithinOneMillisecond) {
    const qint64 a = StateMillis::next();
    const qint64 b = StateMillis::next();
    EXPECT_EQ(a, time.nowMs());
    // The second stamp runs one ahead of the clock to stay unique. Ten milliseconds later the
    // clock has passed it, and stamps follow the clock again.
    EXPECT_EQ(b, a + 1);
    time.advance(10);
    EXPECT_EQ(StateMillis::next(), time.nowMs());
}

TEST_F(BlocTest, FollowerAppliesTheRebuildRuleOncePerTurn) {
    TestBloc bloc;
    QObject owner;
    int refreshes = 0;
    bool accept = true;
    // The first callback refreshes and the second decides whether a new state may do so. Both
    // refer to locals declared before the follower, which therefore outlive it.
    StateFollower follower(
        &bloc, &owner, [&] { ++refreshes; }, [&] { return accept; });

    const qint64 same = bloc.state().millis;
    bloc.emitState(TestState{same, 1});  // same millis: not a change
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 0);

    // Two changes before the event loop runs lead to a single refresh.
    bloc.emitState(TestState{StateMillis::next(), 2});
    bloc.emitState(TestState{StateMillis::next(), 3});
    EXPECT_EQ(refreshes, 0);  // deferred to the event loop
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);

    accept = false;
    const qint64 rejected = StateMillis::next();
    bloc.emitState(TestState{rejected, 4});
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(follower.lastMillis(), rejected);  // seen, though it did not refresh
}

}  // namespace
