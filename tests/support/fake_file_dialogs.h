#pragma once

#include "platform/file_dialogs.h"

#include <QStringList>

#include <functional>

// File dialogs that answer what the test says; installed while the object lives.
class FakeFileDialogs final : public FileDialogs {
public:
    FakeFileDialogs() { FileDialogs::setInstance(this); }
    ~FakeFileDialogs() override { FileDialogs::setInstance(nullptr); }
    FakeFileDialogs(const FakeFileDialogs&) = delete;
    FakeFileDialogs& operator=(const FakeFileDialogs&) = delete;

    QCoro::Task<QString> saveFile(QString title, QString proposedName) override {
        shown.append(title + QStringLiteral(" | ") + proposedName);
        if (onShow)
            onShow(proposedName);
        co_return QString(answer);  // a copy: co_return moves from a named member
    }

    QString answer;  // empty: cancelled
    std::function<void(const QString& proposedName)> onShow;
    QStringList shown;
};
