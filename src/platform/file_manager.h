#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

// The desktop's file manager, asked to show files.
class FileManager {
public:
    virtual ~FileManager() = default;

    // Shows the items (file: addresses) selected in their folders. False when no file manager
    // took the request.
    virtual QCoro::Task<bool> showItems(QStringList uris) = 0;
    // Opens a folder with the desktop's handler for folders. False when nothing could.
    virtual bool openFolder(const QString& folder) = 0;
};

// The freedesktop.org file-manager interface on D-Bus, and the desktop's URL handler for folders.
// The paths travel as arguments of the call; nothing is ever run through a shell.
class DBusFileManager final : public FileManager {
public:
    static constexpr const char* kService = "org.freedesktop.FileManager1";
    static constexpr const char* kPath = "/org/freedesktop/FileManager1";
    static constexpr const char* kInterface = "org.freedesktop.FileManager1";
    static constexpr int kTimeoutMs = 5000;

    using UrlOpener = std::function<bool(const QUrl&)>;

    // The session bus and QDesktopServices unless told otherwise.
    explicit DBusFileManager(QDBusConnection bus = QDBusConnection::sessionBus(), UrlOpener opener = {});

    QCoro::Task<bool> showItems(QStringList uris) override;
    bool openFolder(const QString& folder) override;

    // The last D-Bus failure, for the caller's log.
    QString lastError() const { return lastError_; }

private:
    QDBusConnection bus_;
    UrlOpener opener_;
    QString lastError_;
};
