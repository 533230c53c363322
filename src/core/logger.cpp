/*
 * Filters log records by level and hands them to the registered listeners. Logger::log first looks
 * for a current capture, which takes the record for itself; otherwise it stamps the record and
 * dispatches it, directly on the main thread or through the event loop from another one. The root
 * level is shared by all threads, while the listener maps belong to the main thread. Logging::init
 * sets the level, attaches the line writer and then opens the file logging.
 */
#include "core/logger.h"

#include "core/clock.h"
#include "core/logger_manager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <map>

namespace {

// Atomic because isLoggable reads it on whichever thread logs. The maps below have no lock, so
// listeners should be added and removed on the main thread, where dispatch reads them.
std::atomic<int> g_rootLevel{LogLevel::FINE.value()};
Logging::ListenerId g_nextId = 0;
std::map<Logging::ListenerId, std::function<void(const LogRecord&)>> g_recordListeners;
std::map<Logging::ListenerId, std::function<void(LogLevel)>> g_levelListeners;

// Without an application object there is no event loop to post to, so the calling thread counts as
// the main one and log dispatches directly.
bool onMainThread() {
    auto* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void dispatch(const LogRecord& record) {
    // A copy, so a listener may add or remove listeners while it runs.
    const auto listeners = g_recordListeners;
    for (const auto& [id, listener] : listeners)
        listener(record);
}

}  // namespace

QString LogLevel::name() const {
    switch (value_) {
        case 0:
            return QStringLiteral("ALL");
        case 300:
            return QStringLiteral("FINEST");
        case 400:
            return QStringLiteral("FINER");
        case 500:
            return QStringLiteral("FINE");
        case 700:
            return QStringLiteral("CONFIG");
        case 800:
            return QStringLiteral("INFO");
        case 900:
            return QStringLiteral("WARNING");
        case 1000:
            return QStringLiteral("SEVERE");
        case 1200:
            return QStringLiteral("SHOUT");
        case 2000:
            return QStringLiteral("OFF");
        default:
            return QStringLiteral("LEVEL") + QString::number(value_);
    }
}

LogLevel LogLevel::fromSetting(const QString& setting) {
    if (setting == QLatin1String("debug"))
        return FINEST;
    if (setting == QLatin1String("error"))
        return SEVERE;
    return FINE;
}

// The final true allows cutting: at width 15, "Utils" gets 10 blanks, and a name of 20 characters
// loses its last 5.
Logger Logger::padded(const QString& name, int width) {
    return Logger(name.leftJustified(width, QLatin1Char(' '), true));
}

bool Logger::isLoggable(LogLevel level) const {
    // A capture's level replaces the root level instead of adding to it: with the root at FINE
    // (500), a capture at FINEST (300) still accepts a FINER (400) record.
    if (auto* capture = logcapture::current())
        return level >= capture->level;
    return level.value() >= g_rootLevel.load();
}

void Logger::log(LogLevel level, const QString& message, const std::optional<QString>& error,
                 const std::optional<QString>& stack) const {
    if (!isLoggable(level))
        return;
    if (auto* capture = logcapture::current()) {
        capture->records->push_back(CapturedLogRecord{error, level.value(), name_, message, stack});
        return;
    }
    // The time is taken before any hop to the main thread, so a queued record keeps the moment it
    // was logged.
    LogRecord record{level, message, name_, QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()), error, stack};
    if (onMainThread()) {
        dispatch(record);
        return;
    }
    // Files are written on the main thread only.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [record] { dispatch(record); }, Qt::QueuedConnection);
}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

QString currentStackTrace() {
    void* frames[64];
    const int count = backtrace(frames, 64);
    // The result is one allocated block, hence the single free below. It may be null, and then the
    // raw addresses are listed in hexadecimal.
    char** symbols = backtrace_symbols(frames, count);
    QStringList lines;
    // Frame 0 is this function.
    for (int i = 1; i < count; ++i)
        lines << (symbols ? QString::fromLocal8Bit(symbols[i])
                          : QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16));
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

LogLevel Logging::rootLevel() { return LogLevel(g_rootLevel.load()); }

void Logging::setRootLevel(LogLevel level) {
    // The exchange sets the level and yields the old one in a single step; setting FINE over FINE
    // stops here and tells no one.
    if (g_rootLevel.exchange(level.value()) == level.value())
        return;
    const auto listeners = g_levelListeners;
    for (const auto& [id, listener] : listeners)
        listener(level);
}

Logging::ListenerId Logging::listen(std::function<void(const LogRecord&)> listener) {
    const ListenerId id = ++g_nextId;
    g_recordListeners.emplace(id, std::move(listener));
    return id;
}

Logging::ListenerId Logging::listenLevel(std::function<void(LogLevel)> listener) {
    const ListenerId id = ++g_nextId;
    g_levelListeners.emplace(id, std::move(listener));
    return id;
}

void Logging::unlisten(ListenerId id) {
    // Both maps draw ids from one counter, so an id matches in at most one of them and erasing
    // from both is harmless.
    g_recordListeners.erase(id);
    g_levelListeners.erase(id);
}

bool Logging::init(const QString& logsFolder) {
    setRootLevel(LogLevel::FINE);
    LogLineWriter::attach();
    LoggerManager::instance().initialize(logsFolder);
    return LoggerManager::instance().isInitialized();
}

void Logging::resetInstance() {
    LogLineWriter::detach();
    g_recordListeners.clear();
    g_levelListeners.clear();
    LoggerManager::resetInstance();
    // Assigned directly, since the level listeners are already gone. The id counter is not reset,
    // so an id from before cannot match a later listener.
    g_rootLevel = LogLevel::FINE.value();
}
