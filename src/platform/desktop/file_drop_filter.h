#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

class QWidget;

// Lets files be dragged onto a widget from the operating system: a drag that carries file
// addresses is accepted, and on the drop the addresses go to the callback, in order.
class FileDropFilter final : public QObject {
public:
    using DropHandler = std::function<void(QList<QUrl>)>;

    // Installs itself on target (which owns it) and turns its drops on.
    FileDropFilter(QWidget* target, DropHandler onDrop);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DropHandler onDrop_;
};
