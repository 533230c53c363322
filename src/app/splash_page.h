#pragma once

#include <QWidget>

// The shell's first page: the splash picture on white. Once drawn, it takes the start-up splash
// screen away.
class SplashPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPictureWidth = 180;

    explicit SplashPage(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool firstFrame_ = true;
};
