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

// The temporary, open, when it holds exactly the bytes to save.
int openTemporary(const QString& temporary, qint64 size) {
    const int fd = ::open(QFile::encodeName(temporary).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != size) {
        ::close(fd);
        return -1;
    }
    return fd;
}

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
    const int fd = openTemporary(temporary, size);
    if (fd < 0)
        return std::nullopt;
    struct stat existing {};
    const bool replaces = ::stat(QFile::encodeName(target).constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    const mode_t mode = replaces ? existing.st_mode & 07777 : newFileMode();
    // On the disk before the name points at it, so a crash leaves the old file or the whole new one.
    const bool ready = ::fchmod(fd, mode) == 0 && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!ready)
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
        return path;
    }
    return std::nullopt;
}

std::optional<QString> linkNew(const QString& temporary, qint64 size, const QStringList& candidates) {
    const int fd = openTemporary(temporary, size);
    if (fd < 0)
        return std::nullopt;
    const bool ready = ::fchmod(fd, newFileMode()) == 0;
    ::close(fd);
    if (!ready)
        return std::nullopt;
    for (const QString& path : candidates) {
        // A new name only: the link is refused when anything, a dangling link too, has it.
        const int error = linkError(temporary, path);
        if (error == 0)
            return path;
        if (error != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

#else

std::optional<QString> linkReplacing(const QString&, qint64, const QString&) { return std::nullopt; }
std::optional<QString> linkNew(const QString&, qint64, const QStringList&) { return std::nullopt; }

#endif
