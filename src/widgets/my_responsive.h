#pragma once

#include "widgets/my_screen_media.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// Hands its content the size class of the window: the builder makes the content once, and
// screenTypeChanged tells it when the window crosses into another class.
class MyResponsive : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(QSize constraints, MyScreenMediaType type, QWidget* parent)>;

    explicit MyResponsive(Builder builder, QWidget* parent = nullptr);

    MyScreenMediaType screenType() const;
    QWidget* content() const { return content_; }

Q_SIGNALS:
    void screenTypeChanged(MyScreenMediaType type);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();

    QWidget* content_;
    MyScreenMediaType last_;
    QPointer<QWidget> watchedWindow_;
};
