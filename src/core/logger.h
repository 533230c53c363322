#pragma once

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

// Standard levels; a value outside the table is named "LEVEL" followed by the value.
class LogLevel {
public:
    constexpr explicit LogLevel(int value = 500) : value_(value) {}

    static const LogLevel ALL, FINEST, FINER, FINE, CONFIG, INFO, WARNING, SEVERE, SHOUT, OFF;

    constexpr int value() const { return value_; }
    QString name() const;
    // "debug" is FINEST, "error" is SEVERE, anything else ("info") is FINE.
    static LogLevel fromSetting(const QString& setting);

    friend constexpr auto operator<=>(LogLevel a, LogLevel b) { return a.value_ <=> b.value_; }
    friend constexpr bool operator==(LogLevel a, LogLevel b) { return a.value_ == b.value_; }

private:
    int value_;
};

inline constexpr LogLevel LogLevel::ALL{0};
inline constexpr LogLevel LogLevel::FINEST{300};
inline constexpr LogLevel LogLevel::FINER{400};
inline constexpr LogLevel LogLevel::FINE{500};
inline constexpr LogLevel LogLevel::CONFIG{700};
inline constexpr LogLevel LogLevel::INFO{800};
inline constexpr LogLevel LogLevel::WARNING{900};
inline constexpr LogLevel LogLevel::SEVERE{1000};
inline constexpr LogLevel LogLevel::SHOUT{1200};
inline constexpr LogLevel LogLevel::OFF{2000};

struct LogRecord {
    LogLevel level;
    QString message;
    QString loggerName;
    QDateTime time;  // local time
    std::optional<QString> error;
    std::optional<QString> stack;
};

// A named logger. Records below the root level are dropped at the source.
class Logger {
public:
    explicit Logger(QString name) : name_(std::move(name)) {}
    // The name padded with blanks (or cut) to width characters, as most components name theirs.
    static Logger padded(const QString& name, int width = 15);

    const QString& name() const { return name_; }

    void log(LogLevel level, const QString& message, const std::optional<QString>& error = std::nullopt,
             const std::optional<QString>& stack = std::nullopt) const;

    void finest(const QString& m, const std::optional<QString>& e = {}, const std::optional<QString>& s = {}) const {
        log(LogLevel::FINEST, m, e, s);
    }
    void finer(const QString& m, const std::optional<QString>& e = {}, const std::optional<QString>& s = {}) const {
        log(LogLevel::FINER, m, e, s);
    }
    void fine(const QString& m, const std::optional<QString>& e = {}, const std::optional<QString>& s = {}) const {
        log(LogLevel::FINE, m, e, s);
    }
    void config(const QString& m, const std::optional<QString>& e = {}, const std::optional<QString>& s = {}) const {
        log(LogLevel::CONFIG, m, e, s);
    }
    void info(const QString& m, const std::optional<QString>& e = {}, const std::optional<QString>& s = {}) const {
        log(LogLevel::INFO, m, e, s);
    }
    void warning(const QString& m, const std::optional<QString>& e = {}, const std::optional<QString>& s = {}) const {
        log(LogLevel::WARNING, m, e, s);
    }
    void severe(const QString& m, const std::optional<QString>& e = {}, const std::optional<QString>& s = {}) const {
        log(LogLevel::SEVERE, m, e, s);
    }

    bool isLoggable(LogLevel level) const;

private:
    QString name_;
};

// The text of a caught exception (its what()), for the error part of a record.
QString errorText(const std::exception& e);
// The calling thread's stack, one frame per line, for the stack part of a record.
QString currentStackTrace();

// The root of all loggers: one level for every logger, and the stream of records.
class Logging {
public:
    using ListenerId = quint64;

    static LogLevel rootLevel();
    // Listeners of level changes are told when the level actually changes.
    static void setRootLevel(LogLevel level);

    // Records of the main thread (and those other threads post to it) reach every listener, on the
    // main thread. Records logged inside runCapturingLogs stay with that capture.
    static ListenerId listen(std::function<void(const LogRecord&)> listener);
    static ListenerId listenLevel(std::function<void(LogLevel)> listener);
    static void unlisten(ListenerId id);

    // Start-up of logging: root level FINE, the line writer attached, the day's file opened in
    // logsFolder (created when missing). Returns whether file logging is on.
    static bool init(const QString& logsFolder);

    // Tests: drops every listener, detaches the line writer, closes the file, root level FINE.
    static void resetInstance();
};
