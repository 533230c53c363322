#pragma once

#include "platform/file_dialogs.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <coroutine>
#include <deque>
#include <functional>
#include <vector>

// File dialogs that answer from a script, installed while the object lives. Each dialog takes
// the next answer: a list of paths (one for the single-choice dialogs), cancel, or a failure.
// With hold set, a dialog stays open until release(), so a test can act while it is shown.
class FakeFileDialogs final : public FileDialogs {
public:
    struct Answer {
        std::optional<QStringList> paths;  // none: cancelled
        bool fail = false;
    };
    struct Call {
        QString kind;  // "openFiles", "openImage", "saveAs", "chooseFolder"
        QString title;
        QString startFolder;
        QString proposedName;
    };

    FakeFileDialogs() { FileDialogs::setInstance(this); }
    ~FakeFileDialogs() override { FileDialogs::setInstance(nullptr); }
    FakeFileDialogs(const FakeFileDialogs&) = delete;
    FakeFileDialogs& operator=(const FakeFileDialogs&) = delete;

    void choose(QStringList paths) { answers.push_back({std::move(paths), false}); }
    void choose(QString path) { answers.push_back({QStringList{std::move(path)}, false}); }
    void cancel() { answers.push_back({std::nullopt, false}); }
    void failNext() { answers.push_back({std::nullopt, true}); }

    // Closes the dialog that waits, on a later turn of the event loop as a real one does.
    void release() {
        hold = false;
        for (auto h : waiting_)
            QTimer::singleShot(0, qApp, [h] { h.resume(); });
        waiting_.clear();
    }
    int openDialogs() const { return open_; }

    QCoro::Task<std::optional<QStringList>> openFiles(QString title, QString startFolder) override {
        Call call{QStringLiteral("openFiles"), title, startFolder, QString()};
        co_return co_await next(std::move(call));
    }
    QCoro::Task<std::optional<QString>> openImage(QString title, QString startFolder) override {
        Call call{QStringLiteral("openImage"), title, startFolder, QString()};
        const auto paths = co_await next(std::move(call));
        co_return first(paths);
    }
    QCoro::Task<std::optional<QString>> saveAs(QString title, QString startFolder, QString proposedName) override {
        Call call{QStringLiteral("saveAs"), title, startFolder, proposedName};
        const auto paths = co_await next(std::move(call));
        co_return first(paths);
    }
    QCoro::Task<std::optional<QString>> chooseFolder(QString title, QString startFolder) override {
        Call call{QStringLiteral("chooseFolder"), title, startFolder, QString()};
        const auto paths = co_await next(std::move(call));
        co_return first(paths);
    }

    // saveFile answers with answer (empty: cancelled) and records "title | proposedName".
    QCoro::Task<QString> saveFile(QString title, QString proposedName) override {
        shown.append(title + QStringLiteral(" | ") + proposedName);
        if (onShow)
            onShow(proposedName);
        co_return QString(answer);  // a copy: co_return moves from a named member
    }
    QString answer;
    std::function<void(const QString& proposedName)> onShow;
    QStringList shown;

    std::deque<Answer> answers;
    std::vector<Call> calls;
    bool hold = false;

private:
    struct Gate {
        FakeFileDialogs* owner;
        bool await_ready() const noexcept { return !owner->hold; }
        void await_suspend(std::coroutine_handle<> h) { owner->waiting_.push_back(h); }
        void await_resume() const noexcept {}
    };

    static std::optional<QString> first(const std::optional<QStringList>& paths) {
        if (!paths || paths->isEmpty())
            return std::nullopt;
        return paths->first();
    }

    QCoro::Task<std::optional<QStringList>> next(Call call) {
        calls.push_back(call);
        ++open_;
        Gate gate{this};
        co_await gate;
        --open_;
        if (answers.empty())
            throw FileDialogException("the script has no answer for " + call.kind.toStdString());
        Answer a = answers.front();
        answers.pop_front();
        if (a.fail)
            throw FileDialogException("the dialog could not be shown");
        co_return a.paths;
    }

    std::vector<std::coroutine_handle<>> waiting_;
    int open_ = 0;
};
