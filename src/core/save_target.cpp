#include "core/save_target.h"

#include "core/utils.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

SaveTargetRefused::SaveTargetRefused(const QString& path, Why why)
    : std::runtime_error((why == Why::folder
                              ? QStringLiteral("the folder of the chosen name ") + path +
                                    QStringLiteral(" is reached through a link of another user")
                              : QStringLiteral("the chosen name ") + path +
                                    QStringLiteral(" is a link, a folder or another file than a regular one"))
                             .toStdString()) {}

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Opens folder one entry at a time. A link is followed only when this user or root owns it:
// another user's, put where a folder of the path stood, would send the save into a folder that
// user chose. -1 with errno set, or with foreign set for such a link. O_PATH: a folder the user
// may write but not list is still a folder to save into.
int openFolder(const QByteArray& folder, bool& foreign) {
    QList<QByteArray> rest = folder.split('/');
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int links = 0; fd >= 0 && !rest.isEmpty();) {
        const QByteArray part = rest.takeFirst();
        if (part.isEmpty() || part == ".")
            continue;
        struct stat info {};
        if (::fstatat(fd, part.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
            char target[PATH_MAX];
            ssize_t size = -1;
            foreign = info.st_uid != ::geteuid() && info.st_uid != 0;
            if (foreign)
                errno = EPERM;
            else if (++links > kMaxLinks)
                errno = ELOOP;
            else
                size = ::readlinkat(fd, part.constData(), target, sizeof target);
            if (size <= 0 || size >= ssize_t(sizeof target)) {
                const int why = size < 0 ? errno : ENAMETOOLONG;
                ::close(fd);
                errno = why;
                return -1;
            }
            rest = QByteArray(target, size).split('/') + rest;
            if (target[0] == '/') {
                ::close(fd);
                fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            }
            continue;
        }
        // O_NOFOLLOW: an entry swapped for a link since the look above is no folder here.
        const int next = ::openat(fd, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int why = errno;
        ::close(fd);
        errno = why;
        fd = next;
    }
    return fd;
}

}  // namespace

SaveTarget::SaveTarget(const QString& path) : path_(path) {
    const QFileInfo info(path);
    name_ = QFile::encodeName(info.fileName());
    if (name_.isEmpty()) {
        error_ = QStringLiteral("no file name in ") + path;
        return;
    }
    folder_ = openFolder(QFile::encodeName(info.absolutePath()), foreignLink_);
    if (folder_ < 0 && !foreignLink_)
        fail("open the folder of");
}

SaveTarget::~SaveTarget() {
    if (folder_ >= 0)
        ::close(folder_);
}

mode_t SaveTarget::newFileMode() {
    // Read from the kernel: asking umask() changes it for every thread at once.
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

void SaveTarget::refuseForeignFolder() const {
    if (foreignLink_)
        throw SaveTargetRefused(path_, SaveTargetRefused::Why::folder);
}

mode_t SaveTarget::replacingMode() const {
    refuseForeignFolder();
    struct stat info {};
    if (folder_ < 0 || ::fstatat(folder_, name_.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return newFileMode();  // a free name; any other trouble shows in the write
    if (!S_ISREG(info.st_mode))
        throw SaveTargetRefused(path_);
    // Another user's mode would let that user change the saved file.
    if (info.st_uid != ::geteuid())
        return newFileMode();
    return info.st_mode & 0777 & ~mode_t(S_IWGRP | S_IWOTH);
}

bool SaveTarget::fail(const char* what) {
    error_ = QStringLiteral("cannot %1 %2: %3")
                 .arg(QLatin1String(what), path_, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

template <typename Make>
QByteArray SaveTarget::staged(Make make) {
    refuseForeignFolder();
    if (folder_ < 0)
        return {};
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray mark = '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        // Within a name's limit whatever the chosen name's length.
        const QByteArray staging = '.' + Utils::utf8Within(name_, qsizetype(NAME_MAX) - 1 - mark.size()) + mark;
        if (make(staging))
            return staging;
        if (errno != EEXIST)
            break;
    }
    fail("write beside");
    return {};
}

bool SaveTarget::commit(const QByteArray& staging) {
    // A rename replaces the entry itself, a link put there meanwhile included: nothing it names.
    if (::renameat(folder_, staging.constData(), folder_, name_.constData()) == 0)
        return true;
    fail("replace");
    ::unlinkat(folder_, staging.constData(), 0);
    return false;
}

namespace {

bool writeAll(int fd, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

}  // namespace

bool SaveTarget::replace(const QByteArray& bytes) {
    const mode_t mode = replacingMode();
    int fd = -1;
    const QByteArray staging = staged([&](const QByteArray& name) {
        fd = ::openat(folder_, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd >= 0;
    });
    if (staging.isEmpty())
        return false;
    bool written = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fdatasync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written) {
        fail("write");
        ::unlinkat(folder_, staging.constData(), 0);
        return false;
    }
    return commit(staging);
}

bool SaveTarget::replaceByLink(const QString& file) {
    const QByteArray source = QFile::encodeName(file);
    const QByteArray staging = staged([&](const QByteArray& name) {
        return ::linkat(AT_FDCWD, source.constData(), folder_, name.constData(), 0) == 0;
    });
    return !staging.isEmpty() && commit(staging);
}

SaveTarget::Made SaveTarget::create(const QByteArray& bytes) {
    refuseForeignFolder();
    if (folder_ < 0)
        return Made::failed;
    // O_EXCL takes no link, not even a dangling one, for a free name.
    const int fd = ::openat(folder_, name_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return Made::taken;
        fail("create");
        return Made::failed;
    }
    struct stat made {};
    struct stat there {};
    const bool ours = ::fstat(fd, &made) == 0;
    bool written = writeAll(fd, bytes);
    written = ::close(fd) == 0 && written;
    if (written)
        return Made::made;
    fail("write");
    // Removed only while the name still holds the file made here.
    if (ours && ::fstatat(folder_, name_.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_ino == made.st_ino && there.st_dev == made.st_dev)
        ::unlinkat(folder_, name_.constData(), 0);
    return Made::failed;
}

SaveTarget::Made SaveTarget::createByLink(const QString& file) {
    refuseForeignFolder();
    if (folder_ < 0)
        return Made::failed;
    // linkat never follows the new name: a dangling link there is taken too.
    if (::linkat(AT_FDCWD, QFile::encodeName(file).constData(), folder_, name_.constData(), 0) == 0)
        return Made::made;
    if (errno == EEXIST)
        return Made::taken;
    fail("link");
    return Made::failed;
}
