#pragma once

#include "core/logger.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Collects the log records while it lives. By default every level is let through (the root
// level is ALL meanwhile and FINE again afterwards); asConfigured leaves the levels alone.
class LogCapture {
public:
    enum class Levels { all, asConfigured };

    explicit LogCapture(Levels levels = Levels::all)
        : levels_(levels), id_(Logging::listen([this](const LogRecord& r) { records.push_back(r); })) {
        if (levels_ == Levels::all)
            Logging::setRootLevel(LogLevel::ALL);
    }
    ~LogCapture() {
        Logging::unlisten(id_);
        if (levels_ == Levels::all)
            Logging::setRootLevel(LogLevel::FINE);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The first record whose message starts with prefix.
    const LogRecord* find(const QString& prefix) const {
        for (const LogRecord& r : records) {
            if (r.message.startsWith(prefix))
                return &r;
        }
        return nullptr;
    }

    // The records (of level, when given) that hold text anywhere, each as
    // "<logger>: <message> <error> <stack>".
    QStringList containing(const QString& text, std::optional<LogLevel> level = std::nullopt) const {
        QStringList lines;
        for (const LogRecord& r : records) {
            if (level && r.level != *level)
                continue;
            const QString line = r.loggerName + QStringLiteral(": ") + r.message + QLatin1Char(' ') +
                                 r.error.value_or(QString()) + QLatin1Char(' ') + r.stack.value_or(QString());
            if (line.contains(text))
                lines.append(line);
        }
        return lines;
    }

    // The messages alone, in order.
    QStringList messages() const {
        QStringList list;
        for (const LogRecord& r : records)
            list.append(r.message);
        return list;
    }

    std::vector<LogRecord> records;

private:
    Levels levels_;
    Logging::ListenerId id_;
};
