#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a round thumb, in the accent colour when on.
class MySwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit MySwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
