#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

// A dialog that could not be shown.
class FileDialogException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's file dialogs, modal to the program's window and awaited: the event loop keeps
// running while one is open, and no call starts a nested loop. A cancelled dialog gives none;
// a dialog that cannot be shown throws FileDialogException.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // Any number of existing files, no type filter; full paths in the dialog's order.
    virtual QCoro::Task<std::optional<QStringList>> openFiles(QString title, QString startFolder) = 0;
    // One existing picture file, filtered on "png" and "jpg".
    virtual QCoro::Task<std::optional<QString>> openImage(QString title, QString startFolder) = 0;
    // A file to write, proposed as proposedName in startFolder. The dialog has asked the user to
    // confirm when the chosen file exists.
    virtual QCoro::Task<std::optional<QString>> saveAs(QString title, QString startFolder, QString proposedName) = 0;
    // An existing folder.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QString title, QString startFolder) = 0;
    // saveAs in the user's documents folder; the chosen path, or an empty text when cancelled.
    virtual QCoro::Task<QString> saveFile(QString title, QString proposedName);

    // The dialogs in use. Until the user interface installs its own, every call throws.
    static FileDialogs& instance();
    // nullptr restores the default. The caller keeps ownership.
    static void setInstance(FileDialogs* dialogs);
    static void resetInstance() { setInstance(nullptr); }
};
