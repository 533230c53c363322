/*
 * Draws a spinning ring from a cached pixmap. A repeating Scheduler task asks for a repaint every
 * 16 ms; paintEvent() builds the pixmap when needed and draws it turned by value(), which derives
 * the angle from the Clock, so a late or dropped tick makes the turn coarser but not slower.
 */
#include "widgets/ql_html_ring.h"

#include "theme/brand_color.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kFrameMs = 16;
}  // namespace

QlHtmlRing::QlHtmlRing(double ringSize, double ringStroke, QWidget* parent)
    : QWidget(parent), size_(ringSize), stroke_(ringStroke), start_(Clock::instance().nowMs()) {
    setFixedSize(static_cast<int>(size_), static_cast<int>(size_));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ticks_ = Scheduler::instance().repeat(kFrameMs, [this] { update(); });
}

// The task captures this, so it must end with the widget.
QlHtmlRing::~QlHtmlRing() { Scheduler::instance().cancel(ticks_); }

double QlHtmlRing::value() const {
    const qint64 elapsed = Clock::instance().nowMs() - start_;
    // 2,750 ms after the start leaves 750, so 0.75 of a turn.
    return static_cast<double>(elapsed % 1000) / 1000.0;
}

QList<std::pair<int, int>> QlHtmlRing::arcAngles() {
    // Clockwise radians from the positive x axis, each sweeping a quarter clockwise.
    const double starts[] = {M_PI / 4, 3 * M_PI / 4, 5 * M_PI / 4, -M_PI / 4};
    QList<std::pair<int, int>> result;
    for (double start : starts) {
        const double degrees = start * 180.0 / M_PI;
        // The sign flips because Qt's angles grow counter-clockwise: pi/4 is 45 degrees and
        // becomes -720, -pi/4 becomes 720.
        result.append({static_cast<int>(std::lround(-degrees * 16)), -90 * 16});
    }
    return result;
}

void QlHtmlRing::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    // Built on the first paint and again when the widget moves to a screen of another pixel ratio,
    // where the old pixmap would look blurred.
    if (ring_.isNull() || !qFuzzyCompare(ring_.devicePixelRatio(), dpr)) {
        ring_ = QPixmap(QSize(width(), height()) * dpr);
        ring_.setDevicePixelRatio(dpr);
        ring_.fill(Qt::transparent);
        QPainter rp(&ring_);
        rp.setRenderHint(QPainter::Antialiasing);
        // The pen straddles the arc, so the 2.5 left on each side holds the outer half of a stroke
        // up to 5 wide.
        const double side = std::min(width(), height()) - 5.0;
        const QRectF square(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
        const BrandColor& c = BrandColor::instance();
        const QColor colours[] = {argb(colorOpacity(c.loadingBlue, 0.15)), argb(colorOpacity(c.loadingBlue, 0.15)),
                                  argb(c.loadingBlue), argb(c.loadingGreen)};
        const auto arcs = arcAngles();
        for (int i = 0; i < 4; ++i) {
            rp.setPen(QPen(colours[i], stroke_, Qt::SolidLine, Qt::FlatCap));
            rp.drawArc(square, arcs[i].first, arcs[i].second);
        }
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the centre and back around the rotation, or the ring would swing about
    // the top left corner.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(value() * 360.0);  // clockwise on screen
    p.translate(-width() / 2.0, -height() / 2.0);
    p.drawPixmap(0, 0, ring_);
}
