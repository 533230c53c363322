/*
 * Runs the program as a separate process, polls the day's log until two lines are complete, ends
 * the process and then matches both lines against patterns.
 */
#include "run_loop.h"
#include "test_home.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

// The program, started in a fresh HOME, writes the day's log file with its header lines.
TEST(StartupLog, TheProgramWritesTheHeaderLinesIntoTheDayFile) {
    TestHome home;
    const QString logFile =
        home.file(QStringLiteral(".quillora/logs/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                  QStringLiteral("-log.txt"));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only these two variables change; the rest of the environment is passed on. With offscreen,
    // Qt needs no display.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUILLORA_EXECUTABLE_PATH), {});
    ASSERT_TRUE(program.waitForStarted());

    QString text;
    const bool written = spinUntil([&] {
        QFile f(logFile);
        if (f.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(f.readAll());
        // Two line ends mean two finished lines, and the split below then gives at least three
        // parts, so lines[0] and lines[1] exist. While the file can't be opened, text stays empty
        // and the poll goes on.
        return text.count(QLatin1Char('\n')) >= 2;
    });
    // Ended before the wait is judged, so a failed wait doesn't return with the program still
    // running.
    program.kill();
    program.waitForFinished();
    ASSERT_TRUE(written) << logFile.toStdString();

    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString stamp = QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^CONFIG ") + stamp +
                                   QStringLiteral(R"( AppEngine\.init: INITIALIZED: \S+ \(build \S+\)-Windows$)"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^CONFIG ") + stamp +
                                   QStringLiteral(R"( AppEngine\.init: OS: windows\|[^|]*\|LOCALE:[^|]+\|QT:6\.\S+$)"))
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
}
