/*
 * Keeps the process-wide choice of file dialogs. Callers go through instance(), which returns the
 * object last given to setInstance(), or a fallback whose tasks all fail. saveFile() is built on
 * saveAs(), so it follows whichever dialogs are in use.
 */
#include "platform/file_dialogs.h"

#include <QStandardPaths>

namespace {

// Without a user interface there is nobody to ask.
class NoFileDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QStringList>> openFiles(QString, QString) override {
        throw FileDialogException("no file dialogs in this process");
        // Never reached, but co_return makes this function a coroutine: the exception is kept in
        // the task and surfaces at the caller's co_await, not at the call.
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> openImage(QString, QString) override {
        throw FileDialogException("no file dialogs in this process");
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> saveAs(QString, QString, QString) override {
        throw FileDialogException("no file dialogs in this process");
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> chooseFolder(QString, QString) override {
        throw FileDialogException("no file dialogs in this process");
        co_return std::nullopt;
    }
};

// Not owned: whoever installed it must reset it before destroying it.
FileDialogs* installed = nullptr;

}  // namespace

FileDialogs& FileDialogs::instance() {
    static NoFileDialogs none;
    return installed ? *installed : none;
}

void FileDialogs::setInstance(FileDialogs* dialogs) { installed = dialogs; }

QCoro::Task<QString> FileDialogs::saveFile(QString title, QString proposedName) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const std::optional<QString> chosen = co_await saveAs(title, folder, proposedName);
    co_return chosen.value_or(QString());
}
