#pragma once

#include "core/logger.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// The daily log files: "<yyyy-MM-dd>-log.txt" in the log folder, appended to, with the oldest
// removed when more than three are kept. Lines are written on the main thread only.
class LoggerManager {
public:
    static LoggerManager& instance();
    static void resetInstance();

    // Creates the folder when missing and opens the day's file. Never fails: on a failure file
    // logging stays off for the run.
    void initialize(const QString& logDirectory);
    bool isInitialized() const { return initialized_; }

    // One line (the line end is added). Dropped while not initialized.
    void log(const QString& line);

    // Every entry directly inside the log folder, as the file system lists them.
    QStringList getLogFilesList() const;
    QString logDirectory() const { return logDirectory_; }
    QString logFile() const { return logFile_; }

    static QString dayPrefix(const QDateTime& time);

private:
    void openLogFileAndDeleteOlderOne();

    QString logDirectory_;
    QString logFile_;
    std::unique_ptr<QFile> sink_;
    bool initialized_ = false;
    QDateTime dateLoggin_;
};

// Formats each record of the root logger and hands it to LoggerManager.
class LogLineWriter {
public:
    static void attach();
    static void detach();

    // The record's lines: the message on the first, the error and the stack on continuation lines.
    static QString format(const LogRecord& record);
    // Control characters, line separators and the bidi controls as backslash escapes (a line end
    // as backslash and "n", ESC as backslash, "u" and "001b"), so that the text stays on one line
    // and reads in the order it was written.
    static QString escapeControls(const QString& text);
    // Whole when under 16 lines; else the first 15 and a count of the lines left out.
    static QString trimStack(const QString& text);
};

// A record captured inside a worker, carried back to the main thread as plain data.
struct CapturedLogRecord {
    std::optional<QString> error;
    int level = 0;
    QString logger;
    QString message;
    std::optional<QString> stack;
};

namespace logcapture {
// Active on the calling thread while a capture runs.
struct Scope {
    Scope(int rootLevelValue, std::vector<CapturedLogRecord>* out);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    LogLevel level;
    std::vector<CapturedLogRecord>* records;
    Scope* previous;
};
// The capture of the calling thread, or nullptr.
Scope* current();
}  // namespace logcapture

// Runs computation on the calling (worker) thread with rootLevelValue as its root level, and
// returns its result with the records it logged. A failure propagates and the records are lost.
template <typename F>
auto runCapturingLogs(int rootLevelValue, F&& computation)
    -> std::pair<decltype(computation()), std::vector<CapturedLogRecord>> {
    std::vector<CapturedLogRecord> records;
    logcapture::Scope scope(rootLevelValue, &records);
    auto result = std::forward<F>(computation)();
    return {std::move(result), std::move(records)};
}

// On the main thread: logs each captured record again, in order, with the current time.
void replayIsolateLogs(const std::vector<CapturedLogRecord>& records);
