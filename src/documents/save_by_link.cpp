#include "documents/save_by_link.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

#ifdef Q_OS_LINUX

namespace {

// The mode a file created now gets: read from the kernel, since asking umask() changes it for
// every thread at once.
mode_t newFileMode() {
    QFile status(QStringLiteral("/proc/self/status"));
    mode_t mask = 022;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value);
                break;
            }
        }
    }
    return 0666 & ~mask;
}

// The temporary, open while a save takes it over, when it holds exactly the bytes to save. It
// takes the saved file's mode before it gets that second name, and goes back to being readable by
// the user alone when the save does not take it.
class Temporary {
public:
    Temporary(const QString& path, qint64 size) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != size)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (fd_ < 0)
            return;
        if (!taken_)
            ::fchmod(fd_, S_IRUSR | S_IWUSR);
        ::close(fd_);
    }

    // Its bytes on the disk, when asked, before a name points at them.
    bool prepare(mode_t mode, bool sync) {
        return fd_ >= 0 && ::fchmod(fd_, mode) == 0 && (!sync || ::fdatasync(fd_) == 0);
    }
    std::optional<QString> taken(const QString& path) {
        taken_ = true;
        return path;
    }

private:
    int fd_ = -1;
    bool taken_ = false;
};

// 0, or why the second name could not be made.
int linkError(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from), name = QFile::encodeName(to);
    return ::link(source.constData(), name.constData()) == 0 ? 0 : errno;
}

}  // namespace

std::optional<QString> linkReplacing(const QString& temporary, qint64 size, const QString& path) {
    const QFileInfo given(path);
    // A link is followed to the file it names, which is replaced; the link stays.
    const QString target = given.isSymLink() ? given.symLinkTarget() : given.absoluteFilePath();
    Temporary file(temporary, size);
    struct stat existing {};
    const bool replaces = ::stat(QFile::encodeName(target).constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    // On the disk before the name points at it, so a crash leaves the old file or the whole new one.
    if (!file.prepare(replaces ? existing.st_mode & 07777 : newFileMode(), true))
        return std::nullopt;
    const QFileInfo final(target);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString staging = final.absolutePath() + QStringLiteral("/.") + final.fileName() + QLatin1Char('.') +
                                QString::number(QRandomGenerator::global()->generate(), 36);
        if (const int error = linkError(temporary, staging); error != 0) {
            if (error == EEXIST)
                continue;
            return std::nullopt;
        }
        if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target).constData()) != 0) {
            ::unlink(QFile::encodeName(staging).constData());
            return std::nullopt;
        }
        return file.taken(path);
    }
    return std::nullopt;
}

std::optional<QString> linkNew(const QString& temporary, qint64 size, const QStringList& candidates) {
    Temporary file(temporary, size);
    if (!file.prepare(newFileMode(), false))
        return std::nullopt;
    for (const QString& path : candidates) {
        // A new name only: the link is refused when anything, a dangling link too, has it.
        const int error = linkError(temporary, path);
        if (error == 0)
            return file.taken(path);
        if (error != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

#else

std::optional<QString> linkReplacing(const QString&, qint64, const QString&) { return std::nullopt; }
std::optional<QString> linkNew(const QString&, qint64, const QStringList&) { return std::nullopt; }

#endif
