#pragma once

#include "platform/file_dialogs.h"

#include <QWidget>

#include <functional>

class QFileDialog;

// The file dialogs as Qt dialogs, modal to the program's window and opened with open(), so the
// event loop goes on while the user chooses and the awaiting coroutine resumes once they close.
class WidgetFileDialogs final : public FileDialogs {
public:
    using WindowSource = std::function<QWidget*()>;

    // window gives the dialogs' parent; by default the active window.
    explicit WidgetFileDialogs(WindowSource window = {});
    explicit WidgetFileDialogs(QWidget* window);

    QCoro::Task<std::optional<QStringList>> openFiles(QString title, QString startFolder) override;
    QCoro::Task<std::optional<QString>> openImage(QString title, QString startFolder) override;
    QCoro::Task<std::optional<QString>> saveAs(QString title, QString startFolder, QString proposedName) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QString title, QString startFolder) override;

    // The dialog now open, for tests; nullptr when none.
    QFileDialog* openDialog() const;

private:
    QFileDialog* create(const QString& title, const QString& startFolder);
    // Shows the dialog and awaits its end; the chosen paths, or none when it was not accepted.
    QCoro::Task<std::optional<QStringList>> run(QFileDialog* dialog);

    WindowSource window_;
};
