#pragma once

#include "core/logger.h"

#include <QString>

#include <exception>
#include <optional>

// One log record that sums an operation up: a tag, pieces starting with "|" appended while it
// runs, and the elapsed milliseconds. Failure markers among the pieces raise the level.
class TraceEvent {
public:
    explicit TraceEvent(const QString& tag);

    // "|EXC.QLE", "|EXC.AUE", "|EXC.TIO", "|RES.KO", "|ERROR", "|FAILED" raise to WARNING; any
    // other "|EXC." to SEVERE. Only the start of the piece counts; the level never drops.
    TraceEvent& append(const QString& piece);
    // Appends prefix + ": " + the error's text and keeps error and stack for the record.
    TraceEvent& exception(const QString& error, const std::optional<QString>& stack = std::nullopt,
                          const QString& prefix = QStringLiteral("|EXC.EXC"));
    TraceEvent& exception(const std::exception& error, const std::optional<QString>& stack = std::nullopt,
                          const QString& prefix = QStringLiteral("|EXC.EXC"));

    // The text with "|MILLS:" and the elapsed milliseconds.
    QString debug() const;
    // Logs the one record of this trace on logger.
    void traceCall(const Logger& logger) const;
    QString toString() const { return text_; }
    LogLevel level() const { return level_; }

private:
    QString text_;
    qint64 startMillis_;
    LogLevel level_ = LogLevel::FINE;
    std::optional<QString> error_;
    std::optional<QString> stack_;
};

// The trace of one call of the remote service: a FINE line when marked quiet (success), else a
// WARNING line with the request and the answer, or SEVERE after an exception or without answer.
class TraceCall {
public:
    explicit TraceCall(const QString& tag);

    TraceCall& append(const QString& piece);
    TraceCall& exception(const QString& error, const std::optional<QString>& stack = std::nullopt);
    TraceCall& exception(const std::exception& error, const std::optional<QString>& stack = std::nullopt);
    void markQuiet() { quiet_ = true; }
    bool isQuiet() const { return quiet_; }

    QString debug() const;
    // The text without the time.
    QString debug2() const { return text_; }
    // request and response are their text forms; no response is "RES:NULL".
    void traceCall(const Logger& logger, const QString& request, const std::optional<QString>& response) const;

private:
    QString text_;
    qint64 startMillis_;
    bool quiet_ = false;
    std::optional<QString> error_;
    std::optional<QString> stack_;
};
