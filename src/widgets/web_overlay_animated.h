#pragma once

#include "core/clock.h"

#include <QEasingCurve>
#include <QWidget>

#include <functional>

class MyText;

// The fade and slide of the kit's overlay pills: a value from 0 (hidden) to 1 (in) that moves in
// 350 ms on an ease-out cubic curve (unless told another time and curve) from wherever it
// stands, repainting its owner on each step. Time comes from Clock and Scheduler, so tests drive
// it virtually.
class FadeSlide {
public:
    static constexpr qint64 kAnimationMs = 350;

    explicit FadeSlide(QWidget* owner, qint64 ms = kAnimationMs, QEasingCurve::Type curve = QEasingCurve::OutCubic)
        : owner_(owner), ms_(ms), curve_(curve) {}
    ~FadeSlide();
    FadeSlide(const FadeSlide&) = delete;
    FadeSlide& operator=(const FadeSlide&) = delete;

    // Starts moving in (true) or out (false).
    void go(bool in);
    bool isIn() const { return in_; }
    double progress() const;

private:
    QWidget* owner_;
    qint64 ms_;
    QEasingCurve::Type curve_;
    bool in_ = false;
    bool moved_ = false;
    double from_ = 0;
    qint64 changedAt_ = 0;
    Scheduler::TaskId ticks_ = 0;
};

// The metrics the kit's overlay pills share; ShadowPainter::paintFloating paints their box.
struct OverlayPill {
    static constexpr int kPadX = 14;
    static constexpr int kPadY = 8;
    static constexpr int kIcon = 18;
    static constexpr int kGap = 10;
    static constexpr int kMaxWidth = 560;
};

// The swipe hint over the document view: a green pill that fades and slides in once when its
// owner says a hint is pending, stays 2,200 ms, fades out and tells onShown. It never takes the
// pointer. Time comes from Clock and Scheduler, so tests drive it virtually.
class WebOverlayAnimated : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kShowMs = 2200;
    static constexpr int kMaxWidth = OverlayPill::kMaxWidth;

    explicit WebOverlayAnimated(QWidget* parent = nullptr);
    ~WebOverlayAnimated() override;

    // The owner calls this on each refresh from a new state; a pending hint starts right after.
    void refresh(bool pending);
    // The hint has been shown and is fading out: it is no longer pending.
    std::function<void()> onShown;

    // From the entrance until the exit starts.
    bool isBusy() const { return fade_.isIn(); }
    bool isShown() const { return fade_.isIn(); }
    // 0 hidden to 1 fully in, following the ease-out entrance or exit.
    double progress() const { return fade_.progress(); }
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
    QSizeF pillSize(int width) const;

    MyText* text_;
    FadeSlide fade_{this};
    Scheduler::TaskId timer_ = 0;
    Scheduler::TaskId soon_ = 0;
    bool pending_ = false;
};
