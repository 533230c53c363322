#pragma once

#include "theme/fonts.h"

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// One icon: a Material ligature name ("settings"), a Lucide icon name ("trash-2") or the name
// of one of the program's own pictures ("pades", "cades", "xades").
struct IconGlyph {
    IconFont font = IconFont::material;
    const char* name = "";
};

namespace Icons {

// The icon font at a pixel size (Material draws by ligature, Lucide by code point).
QFont font(IconFont font, qreal pixelSize);
// The text that draws the glyph in font(): the ligature name or the Lucide code point.
QString text(const IconGlyph& glyph);
// True when the fonts (or the pictures) have this glyph: a name the font does not know would
// draw letters or nothing.
bool hasGlyph(const IconGlyph& glyph);
// Draws the glyph centred in box, as large as the box's shorter side, in color.
void paint(QPainter& painter, const QRectF& box, const IconGlyph& glyph, const QColor& color);
QPixmap pixmap(const IconGlyph& glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// Code point of a Lucide icon name in the shipped font; 0 when the font has no such icon.
char32_t lucideCodePoint(const QString& name);

}  // namespace Icons
