/*
 * Paints a checkable button as a track with a sliding thumb. The base class keeps the checked
 * state and handles the input; a toggle only asks for a repaint, which reads the checked and
 * enabled states afresh.
 */
#include "widgets/my_switch.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "widgets/focus_ring.h"

#include <QPainter>

MySwitch::MySwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
    focusRing(this);
}

void MySwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandColor& brand = BrandColor::instance();
    const bool on = isChecked();
    // Disabled scales the parts to 97 / 255, about 38 percent; the track when on goes from alpha
    // 128 to 48.
    const int alpha = isEnabled() ? 255 : 97;
    const QRectF track(4, 7, width() - 8, 14);
    const QRgb trackColor = on ? colorAlpha(brand.accent, 128) : colorAlpha(brand.neutral, 110);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(colorAlpha(trackColor, qAlpha(trackColor) * alpha / 255)));
    painter.drawRoundedRect(track, 7, 7);
    const double d = 20;
    // At the width of 44 the centre sits at x = 32 when on and 12 when off, leaving 2 pixels
    // outside the thumb.
    const QPointF centre(on ? width() - d / 2 - 2 : d / 2 + 2, height() / 2.0);
    const QRgb thumb = on ? brand.accent : AppTheme::theme().switchThumb;
    painter.setBrush(argb(colorAlpha(0xFF000000, 40 * alpha / 255)));
    painter.drawEllipse(centre + QPointF(0, 1), d / 2, d / 2);
    painter.setBrush(argb(colorAlpha(thumb, alpha)));
    painter.drawEllipse(centre, d / 2, d / 2);
}
