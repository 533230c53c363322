/*
 * Drives real file dialogs over a temporary folder of small files. Each test starts a dialog's
 * coroutine through keep, spins the event loop until the dialog is there, then accepts, rejects or
 * deletes it and spins again until the result arrives. The dialogs and the tests share one thread,
 * so nothing moves on unless the loop is spun.
 */
#include "run_loop.h"

#include "platform/desktop/widget_file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The two optionals tell three states apart: outer empty while the dialog is still open, inner
// empty when it ended without a choice, both set when something was chosen. The caller's v is
// written through a reference and must outlive the wait.
template <typename T>
QCoro::Task<> keep(QCoro::Task<std::optional<T>> t, std::optional<std::optional<T>>& v) {
    v = co_await std::move(t);
}

class WidgetDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 300);
        window.show();
        for (const char* n : {"a.pdf", "b.txt", "pic.png", "doc.pdf"}) {
            // The file closes at the end of each round, so its byte is on disk before a dialog
            // lists the folder.
            QFile f(QDir(dir.path()).filePath(n));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
    }
    // A fatal assertion cannot be used in a function that returns a value, so a timeout is only
    // recorded here and gives null; callers must assert on the pointer before using it.
    QFileDialog* waitForDialog() {
        EXPECT_TRUE(spinUntil([&] { return dialogs.openDialog() != nullptr; }));
        return dialogs.openDialog();
    }

    QTemporaryDir dir;
    QWidget window;
    // Declared after window, so it is destroyed first and the address its lambda gives stays valid
    // throughout its life.
    WidgetFileDialogs dialogs{[this] { return &window; }};
};

}  // namespace

TEST_F(WidgetDialogsTest, OpenManyIsWindowModalAndLeavesTheLoopRunning) {
    std::optional<std::optional<QStringList>> result;
    auto running = keep(dialogs.openFiles("Loading...", dir.path()), result);
    // The call came back at once: the dialog waits on the ordinary event loop.
    EXPECT_FALSE(result);
    QFileDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), "Loading...");
    EXPECT_EQ(d->parentWidget(), &window);
    EXPECT_EQ(d->windowModality(), Qt::WindowModal);
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(QDir(d->directory()).absolutePath(), QDir(dir.path()).absolutePath());
    // selectFile takes a single string, so both names go in quoted, as a user would type them in
    // the name field.
    d->selectFile("\"a.pdf\" \"b.txt\"");
    // QFileDialog makes accept protected while QDialog has it public; the call through the base
    // still reaches the override.
    static_cast<QDialog*>(d)->accept();
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    QStringList names;
    for (const QString& p : **result)
        names.append(QFileInfo(p).fileName());
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.pdf", "b.txt"}));
}

TEST_F(WidgetDialogsTest, CancelGivesNone) {
    std::optional<std::optional<QString>> result;
    auto running = keep(dialogs.chooseFolder("Folder", dir.path()), result);
    QFileDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
    d->reject();
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    // The wait is over, so the outer optional is set; only the inner one is empty.
    EXPECT_FALSE(*result);
}

TEST_F(WidgetDialogsTest, SaveAsProposesTheNameAndConfirmsOverwrite) {
    std::optional<std::optional<QString>> result;
    auto running = keep(dialogs.saveAs("Save", dir.path(), "doc-signed.pdf"), result);
    QFileDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
    ASSERT_EQ(d->selectedFiles().size(), 1);
    EXPECT_EQ(d->selectedFiles()[0], QDir(dir.path()).filePath("doc-signed.pdf"));
    // SetUp writes no doc-signed.pdf, so accepting raises no overwrite question, which would keep
    // the dialog open and the wait unfinished.
    static_cast<QDialog*>(d)->accept();
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    EXPECT_EQ(**result, QDir(dir.path()).filePath("doc-signed.pdf"));
}

TEST_F(WidgetDialogsTest, OpenImageFiltersPngAndJpg) {
    std::optional<std::optional<QString>> result;
    auto running = keep(dialogs.openImage("Loading...", dir.path()), result);
    QFileDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(d->nameFilters(), QStringList{"*.png *.jpg"});
    d->selectFile("pic.png");
    static_cast<QDialog*>(d)->accept();
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    EXPECT_EQ(QFileInfo(**result).fileName(), "pic.png");
}

TEST_F(WidgetDialogsTest, ADialogDestroyedWithItsWindowEndsTheWait) {
    std::optional<std::optional<QStringList>> result;
    auto running = keep(dialogs.openFiles("Loading...", dir.path()), result);
    QFileDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    // Neither accepted nor rejected: the coroutine has to notice the destruction itself, or it
    // would wait forever.
    delete d;
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
}

// Once the dialog goes, its window is the active one again with the keys where they were, also
// when the dialog ended with a popup of its own open (its name field's completion list, after a
// typed path and Enter): while a popup is open Qt ignores the activation a window manager gives.
TEST_F(WidgetDialogsTest, TheWindowTakesTheKeysBackWhenTheDialogGoes) {
    auto* field = new QLineEdit(&window);
    field->show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The focus must be in the field before a dialog opens, as the checks below compare against
    // it.
    field->setFocus();
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        std::optional<std::optional<QStringList>> result;
        auto running = keep(dialogs.openFiles("Loading...", dir.path()), result);
        QFileDialog* d = waitForDialog();
        ASSERT_TRUE(d);
        // As the completer's list, it belongs to no widget of the dialog.
        QWidget completion(nullptr, Qt::Popup);
        completion.show();
        ASSERT_EQ(QApplication::activePopupWidget(), &completion);
        d->selectFile("\"a.pdf\" \"b.txt\"");
        accepted ? static_cast<QDialog*>(d)->accept() : d->reject();
        ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->has_value(), accepted);
        // Activation comes from the window system some time after the dialog has gone, so it is
        // waited for; focus and popup are then checked at once.
        EXPECT_TRUE(spinUntil([&] { return QApplication::activeWindow() == &window; }));
        EXPECT_EQ(QApplication::focusWidget(), field);
        // completion is still in scope, so the popup must have been closed already, not merely
        // destroyed.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}
