/*
 * Fits as many dashes as the nominal spacing allows, then widens the gaps so that the last dash
 * ends at the right edge.
 */
#include "widgets/my_dashed_divider.h"

#include <QPainter>

#include <cmath>

MyDashedDivider::MyDashedDivider(QRgb color, int height, double dashWidth, double dashSpace, QWidget* parent)
    : QWidget(parent), color_(color), dashWidth_(dashWidth), dashSpace_(dashSpace) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int MyDashedDivider::dashCount(int width) const { return qMax(0, int(std::floor(width / (dashWidth_ + dashSpace_)))); }

QList<double> MyDashedDivider::dashPositions(int width) const {
    const int n = dashCount(width);
    QList<double> positions;
    // At width 100 with dashes of 6 and spaces of 4, n is 10 and the gap 40 / 9, so the last
    // starts at 94.
    const double gap = n > 1 ? (width - n * dashWidth_) / (n - 1) : 0;
    for (int i = 0; i < n; ++i)
        positions.append(i * (dashWidth_ + gap));
    return positions;
}

void MyDashedDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (double x : dashPositions(width()))
        painter.fillRect(QRectF(x, 0, dashWidth_, height()), QColor::fromRgba(color_));
}
