/*
 * Paints one glyph into a fixed square and picks the colour at each paint, so a changed palette
 * shows at the next repaint.
 */
#include "widgets/my_icon.h"

#include <QPainter>

MyIcon::MyIcon(IconGlyph glyph, int size, std::optional<QRgb> color, QWidget* parent)
    : QWidget(parent), glyph_(glyph), size_(size), color_(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void MyIcon::setGlyph(IconGlyph glyph) {
    glyph_ = glyph;
    update();
}

void MyIcon::setColor(std::optional<QRgb> color) {
    color_ = color;
    update();
}

// Only a missing colour falls back to the palette; one given with zero alpha is still used.
QRgb MyIcon::drawnColor() const { return color_.value_or(palette().color(QPalette::WindowText).rgba()); }

void MyIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Icons::paint(painter, QRectF(rect()), glyph_, QColor::fromRgba(drawnColor()));
}
