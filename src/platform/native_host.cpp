/*
 * Answers the program's host requests on the desktop from the command line and a file manager.
 * instance() returns the installed host or a desktop host built on first use. Arguments are sorted
 * by one test, isFileArgument(), which both parameters() and openedFile() use, so a file name
 * holding "=" is not taken for a parameter. openFinder() tries to select the file first and falls
 * back to opening its folder.
 */
#include "platform/native_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {
NativeHost* installedHost = nullptr;
}

NativeHost& NativeHost::instance() {
    if (installedHost)
        return *installedHost;
    // Runs once, so the arguments are those at the first call; the application object must exist
    // by then, or the list stays empty.
    static DesktopNativeHost desktop = [] {
        QStringList args = QCoreApplication::arguments();
        if (!args.isEmpty())
            args.removeFirst();
        return DesktopNativeHost(args);
    }();
    return desktop;
}

void NativeHost::setInstance(NativeHost* host) { installedHost = host; }

bool DesktopNativeHost::isFileArgument(const QString& argument) {
    for (const char* start : {"/", "./", "../"})
        if (argument.startsWith(QLatin1String(start)))
            return true;
    // The existence check depends on the working directory: "x=y.pdf" is a file only if it is
    // found there.
    return argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive) ||
           (!argument.isEmpty() && QFileInfo::exists(argument));
}

QStringList DesktopNativeHost::parameters(const QStringList& arguments) {
    QStringList found;
    for (const QString& arg : arguments)
        if (arg.contains(QLatin1Char('=')) && !isFileArgument(arg))
            found.append(arg);
    return found;
}

QString DesktopNativeHost::openedFile(const QStringList& arguments) {
    for (const QString& arg : arguments) {
        // "-v" and "a=b" are skipped unless such files exist, while "missing.pdf" is accepted
        // without existing, so the caller must still handle a failed open.
        if (arg.isEmpty() ||
            (!isFileArgument(arg) && (arg.contains(QLatin1Char('=')) || arg.startsWith(QLatin1Char('-')))))
            continue;
        if (arg.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
            const QUrl url(arg);
            const QString host = url.host();
            // An address of another host is passed over and the search goes on with the next
            // argument.
            if (!url.isValid() || !url.isLocalFile() ||
                !(host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0))
                continue;
            // toLocalFile() would turn a "localhost" host into a network share path.
            QUrl local = url;
            local.setHost(QString());
            return QFileInfo(local.toLocalFile()).absoluteFilePath();
        }
        return QFileInfo(arg).absoluteFilePath();
    }
    return {};
}

QCoro::Task<QString> DesktopNativeHost::openAs() { co_return openedFile(arguments_); }

FileManager& DesktopNativeHost::fileManager() {
    if (fileManager_)
        return *fileManager_;
    // Built on first need, so no bus connection is asked for here while another manager is set.
    static DBusFileManager desktop;
    return desktop;
}

QCoro::Task<QString> DesktopNativeHost::openFinder(QString path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.absoluteDir().exists())
        throw NativeHostException("openFinder: no folder for " + path.toStdString());
    FileManager& manager = fileManager();
    // For a missing "/docs/a.pdf" with "/docs" present, this step is skipped and "/docs" is opened
    // below.
    if (info.exists()) {
        const QStringList uris{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)};
        if (co_await manager.showItems(uris))
            co_return QString();
    }
    // No file manager on the bus: the folder alone, without the file selected.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!manager.openFolder(folder))
        throw NativeHostException("openFinder: no file manager could open " + folder.toStdString());
    co_return QString();
}

QCoro::Task<std::optional<nlohmann::ordered_json>> DesktopNativeHost::getSystemProxy() {
    // The platform's proxy lookup covers the environment variables; the host adds nothing here.
    co_return std::nullopt;
}
