#pragma once

#include "core/clock.h"
#include "widgets/doc_title_pill.h"
#include "widgets/web_overlay_animated.h"

#include <QWidget>

// The name of the document just moved to, in a green pill over the viewer: it slides and
// fades in, stays 2,200 ms after the last announcement, and goes. It takes no pointer input.
class DocTitleOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kStayMs = 2200;
    static constexpr int kMaxWidth = DocTitlePill::kMaxWidth;

    explicit DocTitleOverlay(QWidget* parent = nullptr);
    ~DocTitleOverlay() override;

    // position: 0-based among the open user documents; total: how many are open. The same
    // position and name as last announced show nothing again.
    void setSettings(int position, int total, const QString& name);

    bool isShown() const { return fade_.isIn(); }
    // 0 hidden to 1 fully in.
    double progress() const { return fade_.progress(); }
    QString counterText() const;
    // The pill as drawn now: centred, at most 560 wide, 0.4 of its height higher when hidden.
    QRectF pillRect() const;
    int heightHint() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void trigger();
    QSizeF pillSize() const;

    int position_ = -1;
    int total_ = 0;
    QString name_;
    bool recorded_ = false;
    FadeSlide fade_{this};
    Scheduler::TaskId timer_ = 0;
    Scheduler::TaskId soon_ = 0;
};
