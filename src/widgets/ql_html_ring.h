#pragma once

#include "core/clock.h"

#include <QList>
#include <QPixmap>
#include <QWidget>

#include <utility>

// A four-coloured ring turning once a second. The ring is painted once; the turn rotates it.
class QlHtmlRing : public QWidget {
    Q_OBJECT
public:
    QlHtmlRing(double ringSize, double ringStroke, QWidget* parent = nullptr);
    ~QlHtmlRing() override;

    // Turns done, 0 to 1, at this moment.
    double value() const;
    // The four quarter arcs, in Qt's counter-clockwise sixteenths of a degree: start, span.
    static QList<std::pair<int, int>> arcAngles();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
    double stroke_;
    QPixmap ring_;
    qint64 start_;
    Scheduler::TaskId ticks_;
};
