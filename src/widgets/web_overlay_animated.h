#pragma once

#include "core/clock.h"

#include <QWidget>

class MyText;

// The swipe hint over the document view: a green pill that fades and slides in once when the
// workspace has set swipeHintPending, stays 2,200 ms, fades out and clears the flag. It never
// takes the pointer. Time comes from Clock and Scheduler, so tests drive it virtually.
class WebOverlayAnimated : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kAnimationMs = 350;
    static constexpr qint64 kShowMs = 2200;
    static constexpr int kMaxWidth = 560;

    explicit WebOverlayAnimated(QWidget* parent = nullptr);
    ~WebOverlayAnimated() override;

    // The owner calls this on each refresh from a new state; a pending hint starts right after.
    void refresh();

    bool isBusy() const { return busy_; }
    bool isShown() const { return visible_; }
    // 0 hidden to 1 fully in, following the ease-out entrance or exit.
    double progress() const;
    // The pill's rectangle as drawn now (moved down by 0.4 of its height when hidden).
    QRectF pillRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void trigger();
    void hideHint();
    void animate(bool in);
    QSizeF pillSize(int width) const;

    MyText* text_;
    bool visible_ = false;
    bool busy_ = false;
    Scheduler::TaskId timer_ = 0;
    Scheduler::TaskId soon_ = 0;
    Scheduler::TaskId ticks_ = 0;
    qint64 animationStart_ = 0;
    bool animatingIn_ = false;
};
