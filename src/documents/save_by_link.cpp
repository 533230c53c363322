#include "documents/save_by_link.h"

#include "core/save_target.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

}  // namespace

std::optional<QString> linkReplacing(const QString& temporary, qint64 size, const QString& path) {
    SaveTarget target(path);
    const mode_t mode = target.replacingMode();
    Temporary file(temporary, size);
    // On the disk before the name points at it, so a crash leaves the old file or the whole new one.
    if (!file.prepare(mode, true) || !target.replaceByLink(temporary))
        return std::nullopt;
    return file.taken(path);
}

std::optional<QString> linkNew(const QString& temporary, qint64 size, const QStringList& candidates) {
    Temporary file(temporary, size);
    if (!file.prepare(SaveTarget::newFileMode(), false))
        return std::nullopt;
    for (const QString& path : candidates) {
        switch (SaveTarget(path).createByLink(temporary)) {
            case SaveTarget::Made::made:
                return file.taken(path);
            case SaveTarget::Made::taken:
                continue;
            case SaveTarget::Made::failed:
                return std::nullopt;
        }
    }
    return std::nullopt;
}
