#pragma once

#include "core/clock.h"
#include "widgets/ql_html_ring.h"

#include <QEasingCurve>
#include <QPixmap>
#include <QWidget>

class QLabel;

// A thin track with a green-to-blue segment sliding across it every 1.4 s.
class QlHtmlProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kPeriodMs = 1400;
    static constexpr double kSegment = 80;

    QlHtmlProgressBar(double barWidth, double barHeight, QWidget* parent = nullptr);
    ~QlHtmlProgressBar() override;

    // The CSS ease-in-out curve (0.42, 0, 0.58, 1).
    static const QEasingCurve& curve();
    // The segment's left edge for an animation value 0..1.
    double segmentLeft(double value) const;
    double value() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double width_;
    double height_;
    qint64 start_;
    Scheduler::TaskId ticks_;
};

// The loading view over the body: counter in the ring, sliding bar, document name. Shown only
// while the latest state is a waiting loading state; otherwise it is empty and lets the
// pointer through.
class LoadingCenter : public QWidget {
    Q_OBJECT
public:
    explicit LoadingCenter(QWidget* parent = nullptr);

    // a: documents rendered; b: entries not removed, the placeholder included.
    static QString counterText(int a, int b, int selectedIndex);
    void rebuild(bool loading);
    bool isLoading() const { return content_ != nullptr; }
    QString counter() const { return counter_; }
    QString name() const { return name_; }
    QlHtmlRing* ring() const { return ring_; }
    QlHtmlProgressBar* bar() const { return bar_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    int nameHeight() const;

    QWidget* content_ = nullptr;
    QlHtmlRing* ring_ = nullptr;
    QlHtmlProgressBar* bar_ = nullptr;
    QString counter_;
    QString name_;
};
