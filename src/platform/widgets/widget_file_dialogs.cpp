/*
 * Asks where to save a file with a window-modal dialog, suspending the caller's coroutine until
 * the dialog finishes instead of blocking the event loop.
 */
#include "platform/widgets/widget_file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

QCoro::Task<QString> WidgetFileDialogs::saveFile(QString title, QString proposedName) {
    QPointer<QFileDialog> dialog = new QFileDialog(window_, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->selectFile(proposedName);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog deletes itself on closing, so the guarded pointer is checked before the choice is
    // read.
    if (!dialog || result != QDialog::Accepted)
        co_return QString();
    const QStringList files = dialog->selectedFiles();
    co_return files.isEmpty() ? QString() : files.first();
}
