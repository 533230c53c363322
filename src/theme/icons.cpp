/*
 * Turns an icon name into something a painter can draw. Names for the icon fonts become text, a
 * ligature name or a looked-up code point, drawn in that font; custom names lead to SVG resources
 * that are rendered and recoloured. pixmap() goes through paint(), and hasGlyph() tests the same
 * text and font family that paint() uses.
 */
#include "theme/icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextLayout>

#include <nlohmann/json.hpp>

namespace {

QString customPicture(const IconGlyph& glyph) {
    return QStringLiteral(":/brand/assets/icon/custom-%1.svg").arg(QLatin1String(glyph.name));
}

// The table is read once, on the first lookup, and kept. A file that cannot be opened or parsed
// leaves it empty, and every name then gives code 0.
const QHash<QString, char32_t>& lucideCodes() {
    static const QHash<QString, char32_t> codes = [] {
        QHash<QString, char32_t> result;
        QFile file(QStringLiteral(":/fonts/ui/codepoints.json"));
        if (!file.open(QIODevice::ReadOnly))
            return result;
        // The false turns exceptions off: bad JSON comes back as a discarded value, which
        // is_object() rejects below.
        const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        if (!json.is_object())
            return result;
        for (const auto& [name, code] : json.items()) {
            if (code.is_number_unsigned())
                result.insert(QString::fromStdString(name), code.get<char32_t>());
        }
        return result;
    }();
    return codes;
}

}  // namespace

namespace Icons {

QFont font(IconFont which, qreal pixelSize) {
    QFont f(Fonts::iconFamily(which));
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setStyleStrategy(QFont::NoFontMerging);  // a missing glyph must not come from another font
    return f;
}

char32_t lucideCodePoint(const QString& name) { return lucideCodes().value(name, 0); }

QString text(const IconGlyph& glyph) {
    if (glyph.font == IconFont::lucide) {
        // An unknown name gives an empty text, so nothing is drawn instead of the name's letters.
        const char32_t code = lucideCodePoint(QLatin1String(glyph.name));
        return code ? QString::fromUcs4(&code, 1) : QString();
    }
    return QLatin1String(glyph.name);
}

bool hasGlyph(const IconGlyph& glyph) {
    if (glyph.font == IconFont::custom)
        return QSvgRenderer(customPicture(glyph)).isValid();
    const QString t = text(glyph);
    if (t.isEmpty() || Fonts::iconFamily(glyph.font).isEmpty())
        return false;
    // A known ligature or code point shapes to exactly one glyph that is not the blank one.
    QTextLayout layout(t, font(glyph.font, 24));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    if (runs.size() != 1)
        return false;
    const auto indexes = runs.first().glyphIndexes();
    // Glyph 0 is the font's mark for a missing glyph. "settings" without its ligature would shape
    // to eight indexes and fail here.
    return indexes.size() == 1 && indexes.first() != 0;
}

void paint(QPainter& painter, const QRectF& box, const IconGlyph& glyph, const QColor& color) {
    const qreal side = qMin(box.width(), box.height());
    const QRectF square(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    if (glyph.font == IconFont::custom) {
        // The pictures are drawn in black; the colour replaces it where they cover.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        QImage image((square.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            QSvgRenderer(customPicture(glyph)).render(&p);
            // SourceIn keeps the alpha already in the image and takes the colour from the fill, so
            // soft edges stay soft.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), color);
        }
        image.setDevicePixelRatio(ratio);
        painter.drawImage(square.topLeft(), image);
        return;
    }
    painter.save();
    painter.setFont(font(glyph.font, side));
    painter.setPen(color);
    painter.drawText(square, Qt::AlignCenter, text(glyph));
    painter.restore();
}

QPixmap pixmap(const IconGlyph& glyph, int size, const QColor& color, qreal devicePixelRatio) {
    QPixmap result(QSize(size, size) * devicePixelRatio);
    // Set before the painter opens, so that paint() works in logical units and reads the ratio
    // from the device: size 24 at ratio 2 has 48 pixels a side but is drawn in a box of 24.
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(0, 0, size, size), glyph, color);
    return result;
}

}  // namespace Icons
