#include "platform/desktop/widget_file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include <coroutine>
#include <memory>

namespace {

// Resumes the awaiting coroutine once the dialog has finished, or has been destroyed with its
// window, whichever comes first, on a later turn of the event loop.
struct DialogEnd {
    struct State {
        std::coroutine_handle<> waiting;
        int result = QDialog::Rejected;
        bool resumed = false;
        void resume() {
            if (resumed || !waiting)
                return;
            resumed = true;
            waiting.resume();
        }
    };

    QPointer<QFileDialog> dialog;
    std::shared_ptr<State> state = std::make_shared<State>();

    bool await_ready() const noexcept { return dialog.isNull(); }
    void await_suspend(std::coroutine_handle<> h) {
        state->waiting = h;
        auto s = state;
        QObject::connect(
            dialog, &QDialog::finished, dialog,
            [s](int result) {
                s->result = result;
                s->resume();
            },
            Qt::QueuedConnection);
        QObject::connect(dialog, &QObject::destroyed, qApp, [s] {
            QMetaObject::invokeMethod(
                qApp, [s] { s->resume(); }, Qt::QueuedConnection);
        });
    }
    int await_resume() const noexcept { return state->result; }
};

QString homeFolder() { return QStandardPaths::writableLocation(QStandardPaths::HomeLocation); }

QList<QPointer<QFileDialog>>& openDialogs() {
    static QList<QPointer<QFileDialog>> dialogs;
    return dialogs;
}

}  // namespace

WidgetFileDialogs::WidgetFileDialogs(WindowSource window) : window_(std::move(window)) {
    if (!window_)
        window_ = [] { return QApplication::activeWindow(); };
}

WidgetFileDialogs::WidgetFileDialogs(QWidget* window)
    : WidgetFileDialogs([w = QPointer<QWidget>(window)]() -> QWidget* { return w; }) {}

QFileDialog* WidgetFileDialogs::create(const QString& title, const QString& startFolder) {
    QWidget* parent = window_();
    auto* dialog = new QFileDialog(parent, title);
    const QString folder = !startFolder.isEmpty() && QDir(startFolder).exists() ? startFolder : homeFolder();
    dialog->setDirectory(folder);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog;
}

QCoro::Task<std::optional<QStringList>> WidgetFileDialogs::run(QFileDialog* dialog) {
    QPointer<QFileDialog> guard(dialog);
    const QPointer<QWidget> window = dialog->parentWidget();
    // The dialog may end with the completion list of its name field still open (a path typed,
    // then Enter), until the dialog is deleted. While a popup is open Qt ignores the activation
    // of a window: the window manager gives the keyboard back to the window and the keys reach
    // it, yet Qt holds no active window, shows no focus and moves it without telling the
    // controls. The list goes as the dialog does, before the window manager's word comes; the
    // program opens no popup of its own.
    QObject::connect(dialog, &QDialog::finished, dialog, [] {
        for (int left = 8; left > 0 && QApplication::activePopupWidget(); --left)
            QApplication::activePopupWidget()->close();
    });
    openDialogs().append(guard);
    dialog->open();
    // A named awaiter: g++ 12 destroys a braced temporary in a co_await twice.
    DialogEnd end{guard};
    const int result = co_await end;
    openDialogs().removeAll(guard);
    // Without a window manager nobody gives the keyboard back to the window.
    if (window && window->isVisible())
        window->activateWindow();
    if (!guard)
        co_return std::nullopt;
    const QStringList chosen = guard->selectedFiles();
    guard->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<std::optional<QStringList>> WidgetFileDialogs::openFiles(QString title, QString startFolder) {
    QFileDialog* dialog = create(title, startFolder);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    co_return co_await run(dialog);
}

QCoro::Task<std::optional<QString>> WidgetFileDialogs::openImage(QString title, QString startFolder) {
    QFileDialog* dialog = create(title, startFolder);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("*.png *.jpg"));
    const auto chosen = co_await run(dialog);
    co_return chosen ? std::optional<QString>(chosen->first()) : std::nullopt;
}

QCoro::Task<std::optional<QString>> WidgetFileDialogs::saveAs(QString title, QString startFolder,
                                                              QString proposedName) {
    QFileDialog* dialog = create(title, startFolder);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Replacing an existing file needs the user's word.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->selectFile(proposedName);
    const auto chosen = co_await run(dialog);
    co_return chosen ? std::optional<QString>(chosen->first()) : std::nullopt;
}

QCoro::Task<std::optional<QString>> WidgetFileDialogs::chooseFolder(QString title, QString startFolder) {
    QFileDialog* dialog = create(title, startFolder);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    const auto chosen = co_await run(dialog);
    co_return chosen ? std::optional<QString>(chosen->first()) : std::nullopt;
}

QFileDialog* WidgetFileDialogs::openDialog() const {
    for (const auto& d : openDialogs()) {
        if (d && d->isVisible())
            return d;
    }
    return nullptr;
}
