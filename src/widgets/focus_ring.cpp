#include "widgets/focus_ring.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"

#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

void FocusRing::focusIn(const QFocusEvent* event) {
    // The window coming back or a menu closing returns the focus as it was given.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        byClick_ = event->reason() == Qt::MouseFocusReason;
}

bool FocusRing::shown(const QWidget* control) const { return control->hasFocus() && !byClick_; }

void FocusRing::paint(QPainter& painter, const QRectF& box, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(argb(AppTheme::theme().colorScheme.primary), 2));
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}
