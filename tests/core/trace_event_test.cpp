/*
 * Pins the text and the log level that TraceEvent and TraceCall build up. Pieces appended to a tag
 * set the level through the marker they start with, exception() adds a piece of its own, and
 * traceCall() sends the finished line to a logger, where Records picks it up. VirtualTime stands
 * in for the clock, so the MILLS figure can be compared exactly; it is created before the traces
 * whose elapsed time is tested.
 */
#include "core/trace_event.h"
#include "core/logger.h"

#include "log_capture.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What reaches the root logger.
struct Records {
    LogCapture capture{LogCapture::Levels::asConfigured};
    // Refers to the capture's own vector, so new records show up here at once. Members are
    // initialised in declaration order, so capture has to come first.
    std::vector<LogRecord>& list = capture.records;
};

const Logger kLog(QStringLiteral("Trace"));

}  // namespace

TEST(TraceEvent, LevelFollowsTheMarkersAtTheStartOfPieces) {
    // The gravest marker decides, in whichever order the pieces come: RES.KO with EXC.EXC is
    // SEVERE both ways round. In the last row the markers lack the bar, follow a space or stand
    // further inside a piece, so none counts and the level stays FINE.
    struct Case {
        std::vector<const char*> pieces;
        LogLevel level;
    } cases[] = {
        {{"|RES.OK"}, LogLevel::FINE},
        {{"|FAILED"}, LogLevel::WARNING},
        {{"|RES.KO: 019", "|EXC.EXC: x"}, LogLevel::SEVERE},
        {{"|EXC.EXC: x", "|RES.KO: 019"}, LogLevel::SEVERE},
        {{"|EXC.QLE: C001"}, LogLevel::WARNING},
        {{"|EXC.AUE", "|EXC.TIO", "|ERROR"}, LogLevel::WARNING},
        {{"|EXC.NPE"}, LogLevel::SEVERE},
        {{"RES.KO no bar", " |EXC.EXC inside", "|OK |RES.KO later"}, LogLevel::FINE},
    };
    for (const auto& c : cases) {
        TraceEvent trace(QStringLiteral("|EXC.EXC TAG: "));  // the tag is never tested
        for (const char* p : c.pieces)
            trace.append(QString::fromLatin1(p));
        EXPECT_EQ(trace.level(), c.level) << c.pieces.front();
    }
}

TEST(TraceEvent, ExceptionPrefixDecidesTheLevelAndTheRecordCarriesErrorAndStack) {
    VirtualTime time;
    Records records;
    TraceEvent quiet(QStringLiteral("SIGN.CADES "));
    // The third argument takes the place of the default "|EXC.EXC" prefix, and with it the level
    // drops from SEVERE to WARNING.
    quiet.exception(QStringLiteral("timed out"), std::nullopt, QStringLiteral("|EXC.QLE"));
    EXPECT_EQ(quiet.level(), LogLevel::WARNING);
    EXPECT_EQ(quiet.toString(), QStringLiteral("SIGN.CADES |EXC.QLE: timed out"));

    TraceEvent loud(QStringLiteral("ON.AUTHENTICATION: "));
    loud.append(QStringLiteral("|*******"));
    loud.exception(std::runtime_error("broken"), QStringLiteral("frame"));
    time.advance(42);
    loud.traceCall(kLog);
    // Stops the test here if nothing was logged, before list[0] is read.
    ASSERT_EQ(records.list.size(), 1u);
    EXPECT_EQ(records.list[0].level, LogLevel::SEVERE);
    EXPECT_EQ(records.list[0].message, QStringLiteral("ON.AUTHENTICATION: |*******|EXC.EXC: broken|MILLS:42"));
    EXPECT_EQ(records.list[0].error, QStringLiteral("broken"));
    EXPECT_EQ(records.list[0].stack, QStringLiteral("frame"));
}

TEST(TraceEvent, DebugCountsWholeElapsedMilliseconds) {
    VirtualTime time;
    TraceEvent trace(QStringLiteral("T"));
    time.advance(5);
    const QString first = trace.debug();
    time.advance(1);
    EXPECT_EQ(first, QStringLiteral("T|MILLS:5"));
    // The time is worked out on each call and not stored in the trace: the second text ends in 6
    // and does not carry the earlier MILLS:5.
    EXPECT_EQ(trace.debug(), QStringLiteral("T|MILLS:6"));
}

TEST(TraceCall, QuietCallsAreOneFineLineOthersCarryRequestAndAnswer) {
    VirtualTime time;
    Records records;
    const QString req = QStringLiteral("{\"userId\":\"u\"}");

    TraceCall ok(QStringLiteral("QLC.LOGIN "));
    ok.append(QStringLiteral("|RES.OK"));
    // Request and answer are both passed to the next call, yet the quiet record contains neither.
    ok.markQuiet();
    ok.traceCall(kLog, req, QStringLiteral("{\"success\":true}"));

    TraceCall refused(QStringLiteral("QLC.LOGIN "));
    refused.append(QStringLiteral("|RES.KO"));
    refused.traceCall(kLog, req, QStringLiteral("{\"success\":false}"));

    TraceCall failed(QStringLiteral("QLC.LOGIN "));
    failed.exception(QStringLiteral("no route"));
    failed.traceCall(kLog, req, QStringLiteral("{}"));

    TraceCall silent(QStringLiteral("QLC.LOGIN "));
    // No marker was appended, so it is the missing answer that makes this record SEVERE and prints
    // as NULL.
    silent.traceCall(kLog, req, std::nullopt);

    ASSERT_EQ(records.list.size(), 4u);
    EXPECT_EQ(records.list[0].level, LogLevel::FINE);
    EXPECT_EQ(records.list[0].message, QStringLiteral("QLC.LOGIN |RES.OK|MILLS:0"));
    EXPECT_EQ(records.list[1].level, LogLevel::WARNING);
    EXPECT_EQ(records.list[1].message, QStringLiteral("QLC.LOGIN |RES.KO|MILLS:0   -   REQ:") + req +
                                           QStringLiteral("   -   RES:{\"success\":false}"));
    EXPECT_EQ(records.list[2].level, LogLevel::SEVERE);
    EXPECT_EQ(records.list[2].error, QStringLiteral("no route"));
    EXPECT_TRUE(records.list[2].message.startsWith(QStringLiteral("QLC.LOGIN |EXC.EXC: no route|MILLS:0")));
    EXPECT_EQ(records.list[3].level, LogLevel::SEVERE);
    EXPECT_TRUE(records.list[3].message.endsWith(QStringLiteral("   -   RES:NULL")));
    // debug2() leaves out the time. Called after traceCall(), it also shows that the request and
    // answer were not added to the trace's own text.
    EXPECT_EQ(failed.debug2(), QStringLiteral("QLC.LOGIN |EXC.EXC: no route"));
}
