#pragma once

#include "platform/file_manager.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// A request the native host could not answer.
class NativeHostException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The requests the program sends to its native host: the file it was opened with, showing a file
// in the file manager, and the system proxy. Failures are thrown as NativeHostException.
class NativeHost {
public:
    virtual ~NativeHost() = default;

    // "openAs": the path of the file the program was opened with; empty when there is none.
    virtual QCoro::Task<QString> openAs() = 0;
    // "openFinder": shows the file in the file manager. The answer is always empty.
    virtual QCoro::Task<QString> openFinder(QString path) = 0;
    // "getSystemProxy": the host's map ("HTTPEnable", "HTTPProxy", "HTTPPort", "HTTPSEnable",
    // "HTTPSProxy", "HTTPSPort"), or nothing when the host knows no system proxy.
    virtual QCoro::Task<std::optional<nlohmann::ordered_json>> getSystemProxy() = 0;

    // The host in use: the desktop host unless a test installed another.
    static NativeHost& instance();
    // nullptr restores the desktop host. The caller keeps ownership.
    static void setInstance(NativeHost* host);
    static void resetInstance() { setInstance(nullptr); }
};

// The desktop host. The opened file is the first command-line argument that is a file, or else
// neither a key=value parameter nor an option; a "file:" address is accepted only for this machine.
// The file manager is asked to show the file selected in its folder, else opened on the folder;
// no system proxy is reported.
class DesktopNativeHost final : public NativeHost {
public:
    // arguments without the program name
    explicit DesktopNativeHost(QStringList arguments = {}) : arguments_(std::move(arguments)) {}

    void setArguments(QStringList arguments) { arguments_ = std::move(arguments); }

    QCoro::Task<QString> openAs() override;
    QCoro::Task<QString> openFinder(QString path) override;
    QCoro::Task<std::optional<nlohmann::ordered_json>> getSystemProxy() override;

    // The opened-file rule above, on its own.
    static QString openedFile(const QStringList& arguments);
    // An argument that names an existing file or starts with "/", "./", "../" or "file:" is a
    // file, though it holds a "=" ("fattura n=12.pdf", "x=y/a.pdf").
    static bool isFileArgument(const QString& argument);
    // The key=value parameters among the arguments, in order: those holding a "=" that are no file.
    static QStringList parameters(const QStringList& arguments);

    // nullptr restores the desktop's file manager on the session bus. The caller keeps ownership.
    void setFileManager(FileManager* fileManager) { fileManager_ = fileManager; }

private:
    FileManager& fileManager();

    QStringList arguments_;
    FileManager* fileManager_ = nullptr;
};
