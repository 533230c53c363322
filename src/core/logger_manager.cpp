#include "core/logger_manager.h"

#include "core/clock.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

const Logger& ownLogger() {
    static const Logger logger = Logger::padded(QStringLiteral("LoggerManager"));
    return logger;
}

std::unique_ptr<LoggerManager>& managerSlot() {
    static std::unique_ptr<LoggerManager> manager;
    return manager;
}

Logging::ListenerId g_writerId = 0;
thread_local logcapture::Scope* t_capture = nullptr;

QDateTime localNow() { return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()); }

void printOut(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const QLatin1String kLogSuffix("-log.txt");

// The marks and embeddings that turn the direction of what follows them: a viewer would show the
// rest of the line reversed, or parts of it in another order.
bool isBidiControl(char16_t c) {
    return c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

LoggerManager& LoggerManager::instance() {
    auto& slot = managerSlot();
    if (!slot)
        slot.reset(new LoggerManager);
    return *slot;
}

void LoggerManager::resetInstance() { managerSlot().reset(); }

QString LoggerManager::dayPrefix(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

void LoggerManager::initialize(const QString& logDirectory) {
    try {
        logDirectory_ = logDirectory;
        if (logDirectory.isEmpty())
            throw std::runtime_error("no log folder");
        // Only the last level: the data folder is made by the settings store.
        if (!QFileInfo(logDirectory).isDir() && !QDir().mkdir(logDirectory))
            throw std::runtime_error("cannot create the log folder " + logDirectory.toStdString());
        openLogFileAndDeleteOlderOne();
    } catch (const std::exception& e) {
        // Dropped while not initialized; kept for a later attempt's sake.
        ownLogger().severe(errorText(e));
        ownLogger().severe(currentStackTrace());
    }
}

void LoggerManager::openLogFileAndDeleteOlderOne() {
    const QDateTime now = localNow();
    // The log files as they were before this opening; other entries (an export, a folder) are
    // never counted nor deleted.
    QStringList existing;
    for (const QFileInfo& info :
         QDir(logDirectory_).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (info.fileName().endsWith(kLogSuffix))
            existing << info.filePath();
    }

    const QString path = logDirectory_ + QLatin1Char('/') + dayPrefix(now) + kLogSuffix;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error("cannot open the log file " + path.toStdString() + ": " +
                                 file->errorString().toStdString());
    // The previous sink is closed only once the new one is open, so a failed change of day
    // keeps writing to the old file.
    if (sink_)
        sink_->close();
    sink_ = std::move(file);
    logFile_ = path;
    dateLoggin_ = now;
    initialized_ = true;
    printOut(QStringLiteral("Log file: ") + path);

    std::sort(existing.begin(), existing.end());
    if (existing.size() > 3 && !QFile::remove(existing.first()))
        ownLogger().warning(QStringLiteral("LOG.DELETE.FAILED: ") + existing.first());
}

void LoggerManager::log(const QString& line) {
    if (!initialized_)
        return;
    static bool writing = false;
    if (writing)
        return;  // a record logged while a line is written (a failed change of day) is dropped
    writing = true;
    if (localNow().date().day() != dateLoggin_.date().day()) {
        try {
            openLogFileAndDeleteOlderOne();
        } catch (const std::exception& e) {
            printOut(QString::fromUtf8(e.what()));
            dateLoggin_ = localNow();  // try again at the next change of day
        }
    }
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    if (sink_->write(bytes) != bytes.size() || !sink_->flush())
        printOut(QStringLiteral("Log write failed: ") + sink_->errorString());
    writing = false;
}

QStringList LoggerManager::getLogFilesList() const {
    QStringList entries;
    for (const QFileInfo& info :
         QDir(logDirectory_)
             .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted))
        entries << info.filePath();
    return entries;
}

void LogLineWriter::attach() {
    if (g_writerId != 0)
        return;
    g_writerId = Logging::listen([](const LogRecord& record) { LoggerManager::instance().log(format(record)); });
}

void LogLineWriter::detach() {
    if (g_writerId != 0)
        Logging::unlisten(g_writerId);
    g_writerId = 0;
}

QString LogLineWriter::escapeControls(const QString& text) {
    // Outside text (a forwarded path, a service message) must not start a line of its own, nor
    // change how the rest of its line reads.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category != QChar::Other_Control && category != QChar::Separator_Line &&
            category != QChar::Separator_Paragraph && !isBidiControl(c.unicode())) {
            out += c;
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QStringLiteral("\\r");
        } else if (c == QLatin1Char('\t')) {
            out += QStringLiteral("\\t");
        } else {
            out += QStringLiteral("\\u") + QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

QString LogLineWriter::format(const LogRecord& record) {
    QString line = record.level.name() + QLatin1Char(' ') +
                   record.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")).left(23) +
                   QLatin1Char(' ') + record.loggerName + QStringLiteral(": ") + escapeControls(record.message);
    if (record.error)
        line += QStringLiteral("\n    ERROR: ") + trimStack(*record.error);
    if (record.stack)
        line += QStringLiteral("\n    STACK: ") + trimStack(*record.stack);
    return line;
}

QString LogLineWriter::trimStack(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    // Each line of the text is a continuation line of the record, and nothing else is.
    QStringList lines = text.left(end).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line = escapeControls(line);
    }
    const QString joint = QStringLiteral("\n    ");
    if (lines.size() < 16)
        return lines.join(joint);
    return lines.mid(0, 15).join(joint) + QStringLiteral("\n    ... (") + QString::number(lines.size() - 15) +
           QStringLiteral(" righe omesse)");
}

logcapture::Scope::Scope(int rootLevelValue, std::vector<CapturedLogRecord>* out)
    : level(rootLevelValue), records(out), previous(t_capture) {
    t_capture = this;
}

logcapture::Scope::~Scope() { t_capture = previous; }

logcapture::Scope* logcapture::current() { return t_capture; }

void replayIsolateLogs(const std::vector<CapturedLogRecord>& records) {
    for (const CapturedLogRecord& r : records)
        Logger(r.logger).log(LogLevel(r.level), r.message, r.error, r.stack);
}
