#pragma once

#include "core/locale_service.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

#include <sys/types.h>

// The chosen name is a link, a folder, a fifo or anything else than a regular file, or its folder
// is reached through a link of another user: a save never writes through it nor over it.
class SaveTargetRefused : public std::runtime_error {
public:
    enum class Why { name, folder };
    explicit SaveTargetRefused(const QString& path, Why why = Why::name);
};

// A file at a path the user chose, in a folder that another user may be able to write too. Every
// step works on the opened folder and on the name itself, never on what a link there names: a name
// that is no regular file is refused, and one swapped for a link after the check is replaced as an
// entry (a rename) or found taken (an exclusive create), never followed. The folder is opened one
// entry at a time, and a link on the way is followed only when the user or root owns it: another
// user's link put where a folder stood, while the dialog was open or after, is refused.
class SaveTarget {
public:
    // What tells the user that a chosen name was refused.
    static constexpr const char* kRefusedKey = l10nKey("modal.file.save.refused");

    // Opens the folder of path; error() says why when it cannot. Steps that write throw
    // SaveTargetRefused when another user's link lies on the way to it.
    explicit SaveTarget(const QString& path);
    ~SaveTarget();
    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;

    // The mode a file created now gets (0666 less the umask).
    static mode_t newFileMode();

    // The mode the replacing file gets: a regular file of the user's own keeps its mode without
    // group or other write and set-id bits; another's, or a free name, gets a new file's. Throws
    // SaveTargetRefused when the name holds anything but a regular file.
    mode_t replacingMode() const;

    // Replaces (or creates) the name in one step: the bytes go to a file of this save's own beside
    // it, on the disk before the rename, so a crash leaves the old file or the whole new one.
    // Throws SaveTargetRefused; false when the write failed, leaving nothing behind.
    bool replace(const QByteArray& bytes);
    // The same with an existing file of the same file system taken over as a second hard link; the
    // caller has given it its mode and synced it. False when no link could be made.
    bool replaceByLink(const QString& file);

    enum class Made { made, taken, failed };
    // Creates the name only where nothing, a dangling link neither, has it. Throws
    // SaveTargetRefused for a folder reached through another user's link.
    Made create(const QByteArray& bytes);
    Made createByLink(const QString& file);

    // Why the last step failed, for the log.
    const QString& error() const { return error_; }

private:
    bool fail(const char* what);
    void refuseForeignFolder() const;
    // A hidden name beside the chosen one, made by make(name); the name or empty.
    template <typename Make>
    QByteArray staged(Make make);
    bool commit(const QByteArray& staging);

    QString path_;
    QByteArray name_;
    int folder_ = -1;
    bool foreignLink_ = false;
    QString error_;
};
