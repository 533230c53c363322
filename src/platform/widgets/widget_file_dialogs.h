#pragma once

#include "platform/file_dialogs.h"

#include <QPointer>
#include <QWidget>

// File dialogs of the widget toolkit, window-modal to the program's window.
class WidgetFileDialogs final : public FileDialogs {
public:
    explicit WidgetFileDialogs(QWidget* window) : window_(window) {}

    QCoro::Task<QString> saveFile(QString title, QString proposedName) override;

private:
    QPointer<QWidget> window_;
};
