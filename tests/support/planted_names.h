#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

// The mode a file created now gets.
inline mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// What another user who can write a folder may leave under the name a save is about to use, or
// in place of the folder itself.
enum class Planted {
    linkToFile,
    danglingLink,
    linkToFolder,
    fifo,
    othersOpenFile,
    ownSetIdFile,
    swappedForLink,
    folderSwappedForLink
};

struct PlantedRow {
    const char* what;
    Planted planted;
    // A save that replaces refuses the name; else it replaces it with a file of this mode.
    bool refused;
    mode_t replacedMode;
    // Another owner takes root.
    bool needsRoot = false;
};

inline std::vector<PlantedRow> plantedRows() {
    return {
        {"a link to an existing file", Planted::linkToFile, true, 0},
        {"a dangling link", Planted::danglingLink, true, 0},
        {"a link to a folder", Planted::linkToFolder, true, 0},
        {"a fifo", Planted::fifo, true, 0},
        {"a 0777 file of another owner", Planted::othersOpenFile, false, mode_t(0666 & ~currentUmask()), true},
        {"a file of the user's own with set-id and group write bits", Planted::ownSetIdFile, false, 0755},
        {"a name swapped for a link between dialog and write", Planted::swappedForLink, true, 0},
        {"the folder swapped for another user's link between dialog and write", Planted::folderSwappedForLink, true, 0,
         true},
    };
}

// A folder beside the one saved into, holding what the planted links name.
class Outside {
public:
    explicit Outside(QString path) : path_(std::move(path)) {
        QDir(path_).removeRecursively();
        QDir().mkpath(QDir(path_).filePath(QStringLiteral("folder")));
        QFile victim(file());
        EXPECT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("the victim's own file");
        victim.close();
        ::chmod(QFile::encodeName(file()).constData(), 0600);
    }
    QString file() const { return QDir(path_).filePath(QStringLiteral("victim.txt")); }
    QString folder() const { return QDir(path_).filePath(QStringLiteral("folder")); }
    QString missing() const { return QDir(path_).filePath(QStringLiteral("missing.txt")); }

    // Every entry below it, links not followed, a line each: name, kind and mode, owner, size and bytes.
    std::string snapshot() const {
        QStringList entries;
        QDirIterator it(path_, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            entries.append(QDir(path_).relativeFilePath(path) + QStringLiteral(": ") + entry(path));
        }
        entries.sort();
        return entries.join(QLatin1Char('\n')).toStdString();
    }

    // What lstat says of path, with the bytes of a regular file.
    static QString entry(const QString& path) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return QStringLiteral("none");
        QString text = QStringLiteral("%1 %2 %3").arg(info.st_mode, 0, 8).arg(info.st_uid).arg(info.st_size);
        if (S_ISREG(info.st_mode)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                text += QLatin1Char(' ') + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        }
        return text;
    }

private:
    QString path_;
};

// Plants kind at path; false when this run cannot make it (another owner takes root). The folder's
// swap comes later (SwappedFolder).
inline bool plant(Planted kind, const QString& path, const Outside& outside) {
    const QByteArray name = QFile::encodeName(path);
    const auto regular = [&](mode_t mode) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a file that stood there");
        f.close();
        EXPECT_EQ(::chmod(name.constData(), mode), 0);
    };
    switch (kind) {
        case Planted::linkToFile:
            return ::symlink(QFile::encodeName(outside.file()).constData(), name.constData()) == 0;
        case Planted::danglingLink:
            return ::symlink(QFile::encodeName(outside.missing()).constData(), name.constData()) == 0;
        case Planted::linkToFolder:
            return ::symlink(QFile::encodeName(outside.folder()).constData(), name.constData()) == 0;
        case Planted::fifo:
            return ::mkfifo(name.constData(), 0666) == 0;
        case Planted::othersOpenFile:
            if (::geteuid() != 0)
                return false;
            regular(0777);
            return ::chown(name.constData(), 65534, 65534) == 0 && ::chmod(name.constData(), 0777) == 0;
        case Planted::ownSetIdFile:
            regular(06775);
            return true;
        case Planted::swappedForLink:
            regular(0644);
            return true;
        case Planted::folderSwappedForLink:
            return ::geteuid() == 0;
    }
    return false;
}

// The swap of swappedForLink, made while the dialog is open.
inline void swapForLink(const QString& path, const Outside& outside) {
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.file()).constData(), QFile::encodeName(path).constData()), 0);
}

// The swap of folderSwappedForLink, made while the dialog is open: the folder saved into is moved
// aside, and in its place stands a link of another user's to the folder beside it (the victim's,
// say). Undone when it goes.
class SwappedFolder {
public:
    SwappedFolder(QString folder, const Outside& outside) : folder_(std::move(folder)), aside_(folder_ + ".aside") {
        const QByteArray name = QFile::encodeName(folder_);
        EXPECT_EQ(::rename(name.constData(), QFile::encodeName(aside_).constData()), 0);
        EXPECT_EQ(::symlink(QFile::encodeName(outside.folder()).constData(), name.constData()), 0);
        EXPECT_EQ(::lchown(name.constData(), 65534, 65534), 0);
    }
    SwappedFolder(const SwappedFolder&) = delete;
    SwappedFolder& operator=(const SwappedFolder&) = delete;
    ~SwappedFolder() {
        ::unlink(QFile::encodeName(folder_).constData());
        ::rename(QFile::encodeName(aside_).constData(), QFile::encodeName(folder_).constData());
    }
    // The folder the path was chosen in, as it was.
    const QString& aside() const { return aside_; }

private:
    QString folder_;
    QString aside_;
};
