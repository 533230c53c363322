#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The platform's file dialogs, modal to the program's window. They never run a nested event loop:
// the caller awaits the answer.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The chosen path, or an empty text when the user cancelled. An existing file at the chosen
    // path is confirmed by the dialog before it answers.
    virtual QCoro::Task<QString> saveFile(QString title, QString proposedName) = 0;

    // The dialogs in use. None until the user interface installs its own (or a test a fake):
    // asking then is a programming error (std::logic_error).
    static FileDialogs& instance();
    // The caller keeps ownership; nullptr removes it.
    static void setInstance(FileDialogs* dialogs);
};
