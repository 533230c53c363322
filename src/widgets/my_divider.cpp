/*
 * Draws one horizontal line in one of two forms, chosen by whether a colour was given. Without
 * one, the theme's colour is read at each paint, so a new theme shows at the next repaint.
 */
#include "widgets/my_divider.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"

#include <QPainter>

#include <algorithm>

MyDivider::MyDivider(int height, QWidget* parent) : QWidget(parent) { setFixedHeight(height); }

MyDivider::MyDivider(int height, double thickness, QRgb color, int indent, QWidget* parent)
    : QWidget(parent), thickness_(thickness), color_(color), indent_(indent) {
    setFixedHeight(height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRgb MyDivider::color() const { return color_.value_or(AppTheme::theme().dividerColor); }

void MyDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!color_) {
        p.fillRect(0, height() / 2, width(), 1, argb(color()));
        return;
    }
    const double top = (height() - thickness_) / 2.0;
    // An indent of more than half the width gives a line of width 0, not a negative one.
    p.fillRect(QRectF(indent_, top, std::max(0, width() - 2 * indent_), thickness_), argb(*color_));
}
