#pragma once

#include "core/clock.h"

#include <QPointer>
#include <QWidget>

class AuthBloc;

// The veil over the login page while a sign-in runs: a translucent dark layer with a turning
// dual ring. It takes the mouse and the keyboard, so nothing reaches the form below.
class AuthWaiting : public QWidget {
    Q_OBJECT
public:
    explicit AuthWaiting(QWidget* parent = nullptr);
    ~AuthWaiting() override;

    static constexpr int kSpinnerSize = 50;
    static constexpr int kLineWidth = 7;
    static constexpr qint64 kCycleMs = 1200;

    // Shows or hides the veil for the current login state.
    void follow(AuthBloc* bloc);
    bool covering() const { return isVisible(); }
    // The spinner's turn, 0 to 1.
    double phase() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();
    void setCovering(bool on);

    QPointer<AuthBloc> bloc_;
    Scheduler::TaskId ticks_ = 0;
    qint64 start_ = 0;
    // The focus before the veil came, given back when it goes.
};
