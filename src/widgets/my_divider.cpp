#include "widgets/my_divider.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"

#include <QPainter>

MyDivider::MyDivider(int height, QWidget* parent) : QWidget(parent) { setFixedHeight(height); }

void MyDivider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(0, height() / 2, width(), 1, argb(AppTheme::theme().dividerColor));
}
