/*
 * Builds the shared input outline from the current theme at each call and paints it within the
 * given box, leaving the painter's state as it was.
 */
#include "widgets/ui_mixin.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"

#include <QPainter>

InputBorder UIMixin::outlineInputBorder() {
    return InputBorder{4, colorAlpha(AppTheme::theme().colorScheme.onBackground, 80), 1};
}

void InputBorder::paint(QPainter& painter, const QRectF& box) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(color), width));
    // Half the pen falls outside its path: a width of 1 needs 0.5 on each side.
    const double inset = width / 2;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}
