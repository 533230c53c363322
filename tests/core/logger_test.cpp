/*
 * Follows a log record from a named logger to the day file: formatting and escaping, the level
 * filter, the choice and clean-up of day files, and the capture and replay of records made on a
 * worker thread. The formatting tests call the writer directly and need neither folder nor clock.
 * Those that compare file contents set a virtual clock before they initialise logging, so that
 * timestamps and file names are exact. Logging is process-wide state, so a test resets the
 * instance to imitate a second start.
 */
#include "core/logger.h"
#include "core/logger_manager.h"

#include "clean_state.h"
#include "test_home.h"
#include "virtual_time.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent>

#include <gtest/gtest.h>

namespace {

// Works in local time because the expected file names and timestamps are local too. The default
// hour is what shows as T10:00:00.000 where a test passes only a date.
qint64 localMs(int y, int m, int d, int h = 10, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
}

// A file that cannot be opened gives a null string, so a missing log shows up as a failed
// comparison of texts.
QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Creates the file empty, or empties one that exists. ASSERT_TRUE returns from this helper only:
// after a failure here the calling test goes on.
void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Numbered from 1, so that a cut after the fifteenth line can be seen in the text itself.
QStringList lines(int n) {
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << QStringLiteral("line %1").arg(i);
    return out;
}

class LoggingTest : public CleanStateTest {
protected:
    // Only the path is composed here. The folder is left to init, so a test can first put old
    // files, or something that is not a folder, in its place.
    void SetUp() override { logs = home.file(QStringLiteral("logs")); }

    // Lists folders as well as files, so that a test also sees what the clean-up must leave alone.
    QStringList logFiles() const { return QDir(logs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name); }

    QString logs;
};

}  // namespace

// Fifteen lines are kept whole. From sixteen on, the first fifteen stay and a closing line gives
// the number dropped: 20 lines end with "5 righe omesse". The lines are joined with a newline and
// four spaces, the indent that marks them as a continuation of the record.
TEST(LogLineWriter, TrimsStacksOfSixteenLinesOrMore) {
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {lines(15).join('\n'), lines(15).join(QStringLiteral("\n    "))},
        {lines(16).join('\n'), lines(15).join(QStringLiteral("\n    ")) + QStringLiteral("\n    ... (1 righe omesse)")},
        {lines(20).join('\n'), lines(15).join(QStringLiteral("\n    ")) + QStringLiteral("\n    ... (5 righe omesse)")},
        // Trailing empty lines go before counting.
        {lines(15).join('\n') + QStringLiteral("\n\n  \n"), lines(15).join(QStringLiteral("\n    "))},
        {QStringLiteral("one"), QStringLiteral("one")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogLineWriter::trimStack(c.text), c.expected) << c.text.toStdString();
}

TEST(LogLineWriter, FormatsLevelTimeNameMessageErrorAndStack) {
    const QDateTime time(QDate(2024, 1, 4), QTime(9, 5, 7, 42));
    // The writer prints the name as it is given, here with its blanks; bringing names to a fixed
    // width is done by Logger::padded.
    LogRecord plain{LogLevel::INFO, QStringLiteral("hello"), QStringLiteral("QlcClient      "), time, {}, {}};
    EXPECT_EQ(LogLineWriter::format(plain), QStringLiteral("INFO 2024-01-04T09:05:07.042 QlcClient      : hello"));

    // Error and stack both hold a line break: each further line is indented by four spaces, and
    // the newline that ends the stack adds no empty line.
    LogRecord failed{
        LogLevel::SEVERE,          QStringLiteral("boom"), QStringLiteral("X"), time, QStringLiteral("bad\nworse"),
        QStringLiteral("f1\nf2\n")};
    EXPECT_EQ(LogLineWriter::format(failed), QStringLiteral("SEVERE 2024-01-04T09:05:07.042 X: boom\n"
                                                            "    ERROR: bad\n    worse\n"
                                                            "    STACK: f1\n    f2"));
    // An empty error is still an error.
    LogRecord empty{LogLevel(950), QStringLiteral("m"), QStringLiteral("X"), time, QString(), {}};
    // QString() sets the optional error to a null string, while the {} in the first record leaves
    // it unset; only the set one gets its ERROR line. A level without a name of its own is written
    // as LEVEL and its number.
    EXPECT_EQ(LogLineWriter::format(empty), QStringLiteral("LEVEL950 2024-01-04T09:05:07.042 X: m\n    ERROR: "));
}

// Outside text (a forwarded path, a service message, a file name) cannot forge a line nor turn
// its direction: each control character, line separator or bidi control is written as an escape,
// and only the record's own error and stack lines continue it.
TEST(LogLineWriter, ControlCharactersInTextsAreEscapedOnTheirLine) {
    const QDateTime time(QDate(2024, 1, 4), QTime(9, 5, 7, 42));
    // Shaped like a real record line, so that a separator let through before it would make it look
    // like a second record.
    const QString forged = QStringLiteral("SEVERE 2024-01-04T09:05:08.000 AuthBloc       : forged");
    const struct {
        QString character;
        const char* written;
    } cases[] = {
        {QStringLiteral("\n"), "\\n"},       {QStringLiteral("\r"), "\\r"},
        {QStringLiteral("\r\n"), "\\r\\n"},  {QStringLiteral("\t"), "\\t"},
        {QStringLiteral("\v"), "\\u000b"},   {QStringLiteral("\f"), "\\u000c"},
        {QString(QChar(0)), "\\u0000"},      {QStringLiteral("\x1b[2K"), "\\u001b[2K"},
        {QString(QChar(0x7f)), "\\u007f"},   {QString(QChar(0x85)), "\\u0085"},
        {QString(QChar(0x2028)), "\\u2028"}, {QString(QChar(0x2029)), "\\u2029"},
        {QString(QChar(0x202e)), "\\u202e"}, {QString(QChar(0x202a)), "\\u202a"},
        {QString(QChar(0x202b)), "\\u202b"}, {QString(QChar(0x202c)), "\\u202c"},
        {QString(QChar(0x202d)), "\\u202d"}, {QString(QChar(0x200e)), "\\u200e"},
        {QString(QChar(0x200f)), "\\u200f"}, {QString(QChar(0x2066)), "\\u2066"},
        {QString(QChar(0x2067)), "\\u2067"}, {QString(QChar(0x2068)), "\\u2068"},
        {QString(QChar(0x2069)), "\\u2069"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const QString text = QStringLiteral("/data/a.pdf") + c.character + forged;
        const LogRecord message{LogLevel::FINE, text, QStringLiteral("AppEngine.init"), time, {}, {}};
        // In a message even a newline is escaped, so the record stays on one line for each of the
        // cases.
        EXPECT_EQ(LogLineWriter::format(message), QStringLiteral("FINE 2024-01-04T09:05:07.042 AppEngine.init: ") +
                                                      QStringLiteral("/data/a.pdf") + QString::fromLatin1(c.written) +
                                                      forged);

        // In an error or a stack a line end (bare or after a carriage return) starts a
        // continuation line; every line of the record but the first is one.
        const LogRecord failed{LogLevel::SEVERE, QStringLiteral("m"), QStringLiteral("X"), time, text, text};
        const QStringList lines = LogLineWriter::format(failed).split(QLatin1Char('\n'));
        // Only a newline splits, alone or after a carriage return. A bare carriage return, a
        // vertical tab or U+2028 is escaped as in a message.
        const bool lineEnd = c.character.contains(QLatin1Char('\n'));
        // The same text is both error and stack. With a line end each takes two lines, 1 + 2 + 2 =
        // 5; without one each takes a single line, 1 + 1 + 1 = 3.
        EXPECT_EQ(lines.size(), lineEnd ? 5 : 3);
        for (qsizetype i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith(QStringLiteral("    "))) << lines[i].toStdString();
        // The last line belongs to the stack. After a split it is the forged text alone, and its
        // indent tells it from a real record; otherwise the escape stands inside the STACK line.
        EXPECT_EQ(lines.last(),
                  lineEnd ? QStringLiteral("    ") + forged
                          : QStringLiteral("    STACK: /data/a.pdf") + QString::fromLatin1(c.written) + forged);
    }
}

TEST(LogLevel, NamesAndSettings) {
    EXPECT_EQ(LogLevel::FINEST.name(), QStringLiteral("FINEST"));
    EXPECT_EQ(LogLevel::SHOUT.name(), QStringLiteral("SHOUT"));
    EXPECT_EQ(LogLevel(1234).name(), QStringLiteral("LEVEL1234"));
    // The words of the settings do not match the level names: "info" selects FINE, not INFO, and
    // "debug" goes down to FINEST.
    EXPECT_EQ(LogLevel::fromSetting(QStringLiteral("debug")), LogLevel::FINEST);
    EXPECT_EQ(LogLevel::fromSetting(QStringLiteral("info")), LogLevel::FINE);
    EXPECT_EQ(LogLevel::fromSetting(QStringLiteral("error")), LogLevel::SEVERE);
    // Names are brought to fifteen characters: "Utils" has 5 and gains ten blanks,
    // "SignatureService" has 16 and loses its last letter.
    EXPECT_EQ(Logger::padded(QStringLiteral("Utils")).name(), QStringLiteral("Utils          "));
    EXPECT_EQ(Logger::padded(QStringLiteral("SignatureService")).name(), QStringLiteral("SignatureServic"));
}

TEST_F(LoggingTest, WritesRecordsAtOrAboveTheRootLevelToTheDayFile) {
    VirtualTime time(localMs(2024, 1, 4, 9, 30));
    const Logger log(QStringLiteral("Test"));
    // There is no file yet, and the record is not kept for later: the text expected below begins
    // with "kept".
    log.severe(QStringLiteral("before init"));
    ASSERT_TRUE(Logging::init(logs));
    log.finest(QStringLiteral("dropped"));
    log.fine(QStringLiteral("kept"));
    // The logger was made before this change and still follows it, so the threshold belongs to the
    // root. WARNING is now dropped, while SEVERE, equal to the root level, passes.
    Logging::setRootLevel(LogLevel::SEVERE);
    log.warning(QStringLiteral("dropped too"));
    log.severe(QStringLiteral("failure"), QStringLiteral("the error"), QStringLiteral("frame"));

    const QString file = logs + QStringLiteral("/2024-01-04-log.txt");
    EXPECT_EQ(LoggerManager::instance().logFile(), file);
    EXPECT_EQ(readAll(file), QStringLiteral("FINE 2024-01-04T09:30:00.000 Test: kept\n"
                                            "SEVERE 2024-01-04T09:30:00.000 Test: failure\n"
                                            "    ERROR: the error\n    STACK: frame\n"));
}

TEST_F(LoggingTest, RunsOnDayFilesSharedByRunsOfOneDayAndMovesOnAtMidnight) {
    VirtualTime time(localMs(2024, 1, 4, 23, 59));
    const Logger log(QStringLiteral("T"));
    ASSERT_TRUE(Logging::init(logs));
    log.fine(QStringLiteral("first run"));
    // Ends the first run. The init that follows must append to the day's file, not truncate it, or
    // "first run" would be lost.
    Logging::resetInstance();
    ASSERT_TRUE(Logging::init(logs));
    log.fine(QStringLiteral("second run"));
    // Two minutes lead from 23:59 to 00:01. There is no new init after it, so the change of day
    // has to be noticed when a record is written.
    time.advance(2 * 60 * 1000);
    log.fine(QStringLiteral("next day"));

    EXPECT_EQ(
        readAll(logs + QStringLiteral("/2024-01-04-log.txt")),
        QStringLiteral("FINE 2024-01-04T23:59:00.000 T: first run\nFINE 2024-01-04T23:59:00.000 T: second run\n"));
    EXPECT_EQ(readAll(logs + QStringLiteral("/2024-01-05-log.txt")),
              QStringLiteral("FINE 2024-01-05T00:01:00.000 T: next day\n"));
}

TEST_F(LoggingTest, KeepsThreeOlderDayFilesAndCountsOnlyLogFiles) {
    // This folder and the archive below share the log folder with the day files; they must neither
    // count towards the limit nor be deleted.
    ASSERT_TRUE(QDir().mkpath(logs + QStringLiteral("/exports")));
    touch(logs + QStringLiteral("/Quillora-Log-20240101_100000.zip.p7e"));
    for (const char* day : {"2024-01-01", "2024-01-02", "2024-01-03"})
        touch(logs + QLatin1Char('/') + QLatin1String(day) + QStringLiteral("-log.txt"));

    VirtualTime time(localMs(2024, 1, 4));
    // The day's file is new: three counted, nothing deleted.
    ASSERT_TRUE(Logging::init(logs));
    // Four day files remain, one over the limit of three, because the count was taken without the
    // new one. The next start finds all four and removes one.
    EXPECT_EQ(logFiles(), (QStringList{"2024-01-01-log.txt", "2024-01-02-log.txt", "2024-01-03-log.txt",
                                       "2024-01-04-log.txt", "Quillora-Log-20240101_100000.zip.p7e", "exports"}));
    // A second start that day counts four and deletes the oldest, once.
    Logging::resetInstance();
    ASSERT_TRUE(Logging::init(logs));
    EXPECT_EQ(logFiles(), (QStringList{"2024-01-02-log.txt", "2024-01-03-log.txt", "2024-01-04-log.txt",
                                       "Quillora-Log-20240101_100000.zip.p7e", "exports"}));
    // The manager's list is not limited to day files: three of them, the archive and the folder
    // make five.
    EXPECT_EQ(LoggerManager::instance().getLogFilesList().size(), 5);
}

TEST_F(LoggingTest, AFailedCleanUpLeavesFileLoggingOn) {
    // The oldest entry cannot be deleted: a folder with content.
    ASSERT_TRUE(QDir().mkpath(logs + QStringLiteral("/2024-01-01-log.txt/inner")));
    // With the folder above these make four entries, one over the limit, so the clean-up runs and
    // meets the one it cannot remove.
    for (const char* day : {"2024-01-02", "2024-01-03", "2024-01-04"})
        touch(logs + QLatin1Char('/') + QLatin1String(day) + QStringLiteral("-log.txt"));
    VirtualTime time(localMs(2024, 1, 4));
    EXPECT_TRUE(Logging::init(logs));
    Logger(QStringLiteral("T")).fine(QStringLiteral("still written"));
    const QString text = readAll(logs + QStringLiteral("/2024-01-04-log.txt"));
    // The failure is itself logged to the day file, so the file has to be usable even though the
    // clean-up did not succeed.
    EXPECT_TRUE(text.contains(QStringLiteral("LOG.DELETE.FAILED: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("T: still written")));
}

TEST_F(LoggingTest, AnUnusableFolderTurnsFileLoggingOffWithoutFailing) {
    touch(home.file(QStringLiteral("logs")));  // a file where the folder should be
    EXPECT_FALSE(Logging::init(logs));
    // With no file the record is dropped; the call just has to return normally.
    Logger(QStringLiteral("T")).severe(QStringLiteral("lost"));
    EXPECT_FALSE(LoggerManager::instance().isInitialized());
    // Only the last level is created.
    EXPECT_FALSE(Logging::init(home.file(QStringLiteral("missing/logs"))));
}

TEST_F(LoggingTest, WorkerRecordsAreCapturedAtTheMainRootLevelAndReplayedInOrder) {
    VirtualTime time(localMs(2024, 1, 4));
    ASSERT_TRUE(Logging::init(logs));
    auto work = [] {
        const Logger log(QStringLiteral("Worker"));
        log.finest(QStringLiteral("detail"));
        log.fine(QStringLiteral("step"));
        log.log(LogLevel(950), QStringLiteral("odd"), QStringLiteral("err"), QStringLiteral("s1\ns2"));
        return 7;
    };
    for (LogLevel root : {LogLevel::FINE, LogLevel::FINEST}) {
        const int level = root.value();
        // result() waits for the worker, so the records are complete before they are examined.
        auto [result, records] = QtConcurrent::run([=] { return runCapturingLogs(level, work); }).result();
        EXPECT_EQ(result, 7);
        // FINE lets "step" and "odd" through, FINEST also "detail". The root is still FINE while
        // the second worker runs, so the third record shows that the level passed in decides, not
        // the root.
        ASSERT_EQ(records.size(), root == LogLevel::FINEST ? 3u : 2u);
        EXPECT_EQ(records.back().level, 950);
        EXPECT_EQ(records.back().error, QStringLiteral("err"));
        if (root == LogLevel::FINEST) {
            // Only the second round is replayed, so each record is expected once in the file. The
            // root is lowered first to match the level of the capture, as "detail" is a FINEST
            // record.
            Logging::setRootLevel(LogLevel::FINEST);
            replayIsolateLogs(records);
        }
    }
    // Nothing reached the file from the worker itself; the replay did.
    EXPECT_EQ(readAll(logs + QStringLiteral("/2024-01-04-log.txt")),
              QStringLiteral("FINEST 2024-01-04T10:00:00.000 Worker: detail\n"
                             "FINE 2024-01-04T10:00:00.000 Worker: step\n"
                             "LEVEL950 2024-01-04T10:00:00.000 Worker: odd\n    ERROR: err\n    STACK: s1\n    s2\n"));
}

TEST_F(LoggingTest, AFailingComputationPropagates) {
    EXPECT_THROW(runCapturingLogs(LogLevel::FINE.value(),
                                  []() -> int {
                                      Logger(QStringLiteral("W")).severe(QStringLiteral("x"));
                                      throw std::runtime_error("broken");
                                  }),
                 std::runtime_error);
    // The capture has to end when the computation throws, too; left current, it would still stand
    // in the way of later records.
    EXPECT_EQ(logcapture::current(), nullptr);
}

TEST_F(LoggingTest, LevelListenersHearChanges) {
    QList<int> heard;
    Logging::listenLevel([&](LogLevel l) { heard << l.value(); });
    Logging::setRootLevel(LogLevel::FINE);  // unchanged
    Logging::setRootLevel(LogLevel::FINEST);
    Logging::setRootLevel(LogLevel::SEVERE);
    // Setting FINE again made no call, which also shows that the root starts at FINE. The two real
    // changes arrive in order, FINEST as 300 and SEVERE as 1000.
    EXPECT_EQ(heard, (QList<int>{300, 1000}));
}
