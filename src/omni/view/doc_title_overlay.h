#pragma once

#include "core/clock.h"

#include <QWidget>

// The name of the document just moved to, in a green pill over the viewer: it slides and
// fades in, stays 2,200 ms after the last announcement, and goes. It takes no pointer input.
class DocTitleOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kStayMs = 2200;
    static constexpr qint64 kAnimationMs = 350;
    static constexpr int kMaxWidth = 560;

    explicit DocTitleOverlay(QWidget* parent = nullptr);
    ~DocTitleOverlay() override;

    // position: 0-based among the open user documents; total: how many are open. The same
    // position and name as last announced show nothing again.
    void setSettings(int position, int total, const QString& name);

    bool isShown() const { return visible_; }
    // 0 hidden to 1 fully in.
    double progress() const;
    QString counterText() const;
    // The pill as drawn now: centred, at most 560 wide, 0.4 of its height higher when hidden.
    QRectF pillRect() const;
    int heightHint() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void trigger();
    void animate();
    QSizeF pillSize() const;

    int position_ = -1;
    int total_ = 0;
    QString name_;
    bool recorded_ = false;
    bool visible_ = false;
    Scheduler::TaskId timer_ = 0;
    Scheduler::TaskId soon_ = 0;
    Scheduler::TaskId ticks_ = 0;
    qint64 changedAt_ = 0;
    double from_ = 0;
};
