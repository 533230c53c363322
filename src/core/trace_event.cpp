/*
 * Gathers pieces of text while an operation runs and writes them as one log record, with the time
 * elapsed since construction. Both classes build on text_ and keep the latest error and stack
 * beside it; exception() goes through append(), so the error also shows in the text. TraceEvent
 * settles its level piece by piece, while TraceCall picks it at the end from the quiet mark, the
 * answer and the error.
 */
#include "core/trace_event.h"

#include "core/clock.h"

#include <array>

namespace {

// Reads the clock on each call, so two debug() calls on one trace can show different times.
QString millsSuffix(qint64 startMillis) {
    return QStringLiteral("|MILLS:") + QString::number(Clock::instance().nowMs() - startMillis);
}

}  // namespace

TraceEvent::TraceEvent(const QString& tag) : text_(tag), startMillis_(Clock::instance().nowMs()) {}

TraceEvent& TraceEvent::append(const QString& piece) {
    text_ += piece;
    static const std::array<QLatin1String, 6> warnings = {QLatin1String("|EXC.QLE"), QLatin1String("|EXC.AUE"),
                                                          QLatin1String("|EXC.TIO"), QLatin1String("|RES.KO"),
                                                          QLatin1String("|ERROR"),   QLatin1String("|FAILED")};
    LogLevel asked = level_;
    bool marked = false;
    for (const auto& marker : warnings) {
        if (piece.startsWith(marker)) {
            asked = LogLevel::WARNING;
            marked = true;
            break;
        }
    }
    // Tried after the list, because "|EXC.TIO" and its like also start with "|EXC." and would
    // otherwise become SEVERE.
    if (!marked && piece.startsWith(QLatin1String("|EXC.")))
        asked = LogLevel::SEVERE;
    // Needs LogLevel values that grow with severity: "|RES.KO" after "|EXC.EXC" asks for WARNING
    // and leaves SEVERE standing.
    if (asked > level_)
        level_ = asked;
    return *this;
}

TraceEvent& TraceEvent::exception(const QString& error, const std::optional<QString>& stack, const QString& prefix) {
    // The prefix opens the piece and so picks the level: "|EXC.EXC" gives SEVERE, "|EXC.TIO"
    // WARNING.
    append(prefix + QStringLiteral(": ") + error);
    error_ = error;
    stack_ = stack;
    return *this;
}

TraceEvent& TraceEvent::exception(const std::exception& error, const std::optional<QString>& stack,
                                  const QString& prefix) {
    return exception(errorText(error), stack, prefix);
}

QString TraceEvent::debug() const { return text_ + millsSuffix(startMillis_); }

void TraceEvent::traceCall(const Logger& logger) const { logger.log(level_, debug(), error_, stack_); }

TraceCall::TraceCall(const QString& tag) : text_(tag), startMillis_(Clock::instance().nowMs()) {}

TraceCall& TraceCall::append(const QString& piece) {
    text_ += piece;
    return *this;
}

TraceCall& TraceCall::exception(const QString& error, const std::optional<QString>& stack) {
    append(QStringLiteral("|EXC.EXC: ") + error);
    error_ = error;
    stack_ = stack;
    return *this;
}

TraceCall& TraceCall::exception(const std::exception& error, const std::optional<QString>& stack) {
    return exception(errorText(error), stack);
}

QString TraceCall::debug() const { return text_ + millsSuffix(startMillis_); }

void TraceCall::traceCall(const Logger& logger, const QString& request, const std::optional<QString>& response) const {
    // Tested first, so the quiet mark wins over a kept error and leaves request and response out
    // of the record.
    if (quiet_) {
        logger.log(LogLevel::FINE, debug(), error_, stack_);
        return;
    }
    const QString sep = QStringLiteral("   -   ");
    if (!response) {
        logger.log(LogLevel::SEVERE,
                   debug() + sep + QStringLiteral("REQ:") + request + sep + QStringLiteral("RES:NULL"), error_, stack_);
        return;
    }
    logger.log(error_ ? LogLevel::SEVERE : LogLevel::WARNING,
               debug() + sep + QStringLiteral("REQ:") + request + sep + QStringLiteral("RES:") + *response, error_,
               stack_);
}
