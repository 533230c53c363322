/*
 * Derives shadow geometry from an elevation and paints it as a blurred, coloured image. A paint
 * call works out the shape in device pixels, looks for a matching image in a shared cache, and on
 * a miss draws the shape, blurs its alpha, colours it and stores the result. The floating boxes
 * use the same path for their shadow and lay an opaque base and a gradient on top.
 */
#include "widgets/my_shadow.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/theme_roles.h"

#include <QCache>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace {

// Blur as a box shadow does: a gaussian of sigma 0.57735 x blur + 0.5, three box passes.
double sigmaOf(double blur) { return blur > 0 ? blur * 0.57735 + 0.5 : 0; }

// Averages each pixel with its r neighbours on both sides along one axis. A running sum gains the
// pixel entering the window and loses the one leaving it, so the cost does not grow with r. Pixels
// outside the image count as 0: with r = 1, the row 0 0 255 0 0 becomes 0 85 85 85 0.
void boxBlurAlpha(std::vector<float>& a, int w, int h, int r, bool horizontal) {
    if (r <= 0)
        return;
    // The results need their own buffer, since the running sum later subtracts source values at
    // positions already written.
    std::vector<float> out(a.size());
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const float scale = 1.0f / float(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& { return horizontal ? a[l * w + i] : a[i * w + l]; };
        float sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < length) ? at(i) : 0;
        for (int i = 0; i < length; ++i) {
            (horizontal ? out[l * w + i] : out[i * w + l]) = sum * scale;
            const int add = i + r + 1, drop = i - r;
            sum += (add < length ? at(add) : 0) - (drop >= 0 ? at(drop) : 0);
        }
    }
    a.swap(out);
}

// Takes size, radius, sigma and margin in device pixels. The transparent margin on each side gives
// the blur room to run out; without it the shadow would end in a hard edge.
QImage blurredShape(QSize size, double radius, bool circle, double sigma, int margin, const QColor& color) {
    QImage image(size + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before the shape is blended onto
    // it.
    image.fill(Qt::transparent);
    {
        // This painter lives in its own block so that it has finished before the pixels are read
        // and rewritten below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const QRectF shape(margin, margin, size.width(), size.height());
        if (circle)
            p.drawEllipse(shape);
        else
            p.drawRoundedRect(shape, radius, radius);
    }
    if (sigma > 0) {
        const int w = image.width(), h = image.height();
        std::vector<float> alpha(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < w; ++x)
                alpha[y * w + x] = float(qAlpha(line[x]));
        }
        // Three box passes of this radius approximate the gaussian.
        const int r = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
        // For a blur of 14 at ratio 1, sigma is about 8.58 and r is 8, so three passes spread the
        // shape by 24 pixels, within the margin of 26. Blurring rows and then columns gives the
        // two-dimensional blur at a far lower cost than a square window.
        for (int pass = 0; pass < 3; ++pass) {
            boxBlurAlpha(alpha, w, h, r, true);
            boxBlurAlpha(alpha, w, h, r, false);
        }
        // Black with any alpha is a valid premultiplied pixel, so the alpha can be written back
        // without scaling the colour channels.
        for (int y = 0; y < h; ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = qRgba(0, 0, 0, std::clamp(int(std::lround(alpha[y * w + x])), 0, 255));
        }
    }
    // Colour the mask: the colour where it covers, scaled by its coverage.
    QPainter p(&image);
    // SourceIn keeps the fill only in proportion to the alpha already there, so a translucent
    // color also thins the shadow.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

QCache<QString, QImage>& cache() {
    static QCache<QString, QImage> images(16 * 1024 * 1024);  // cost in bytes
    return images;
}

}  // namespace

// The names follow the order of the enum, whose value is the index.
QString toString(MyShadowPosition position) {
    static const char* const names[] = {"topLeft",     "top",        "topRight", "centerLeft", "center",
                                        "centerRight", "bottomLeft", "bottom",   "bottomRight"};
    return QStringLiteral("MyShadowPosition.") + QLatin1String(names[static_cast<int>(position)]);
}

// The default elevation of 3 at the bottom gives spread 0.375, blur 6 and offset (0, 3).
MyShadow::MyShadow(double e, MyShadowPosition p)
    : elevation(e), spreadRadius(0.125 * e), blurRadius(2 * e), position(p) {
    switch (p) {
        case MyShadowPosition::topLeft:
            offset = {-e, -e};
            break;
        case MyShadowPosition::top:
            offset = {0, -e};
            break;
        case MyShadowPosition::topRight:
            offset = {e, -e};
            break;
        // The side positions drop by a quarter of the elevation.
        case MyShadowPosition::centerLeft:
            offset = {-e, 0.25 * e};
            break;
        case MyShadowPosition::center:
            offset = {0, 0};
            break;
        case MyShadowPosition::centerRight:
            offset = {e, 0.25 * e};
            break;
        case MyShadowPosition::bottomLeft:
            offset = {-e, e};
            break;
        case MyShadowPosition::bottom:
            offset = {0, e};
            break;
        case MyShadowPosition::bottomRight:
            offset = {e, e};
            break;
    }
}

// Starts from the elevation's usual shadow and replaces its geometry: elevation 4 gives no spread,
// blur 4 and offset (0, 2).
MyShadow MyShadow::surface(double e, QRgb c) {
    MyShadow s(e);
    s.alpha = 90;
    s.spreadRadius = 0;
    s.blurRadius = e;
    s.offset = {0, e / 2};
    s.color = QColor::fromRgba(c);
    return s;
}

QColor MyShadow::paintColor() const {
    const QRgb base = color ? color->rgba() : AppTheme::theme().shadowColor;
    return argb(colorAlpha(base, alpha));
}

// The free toString needs its leading :: here, because the member of the same name hides it.
QString MyShadow::toString() const {
    return QStringLiteral(
               "MyShadow{alpha: %1, elevation: %2, spreadRadius: %3, blurRadius: %4, offset: Offset(%5, %6), "
               "position: %7, color: %8, darkShadow: %9}")
        .arg(alpha)
        .arg(elevation)
        .arg(spreadRadius)
        .arg(blurRadius)
        .arg(offset.x())
        .arg(offset.y())
        .arg(::toString(position), color ? color->name(QColor::HexArgb) : QStringLiteral("null"),
             darkShadow ? QStringLiteral("true") : QStringLiteral("false"));
}

// Takes the larger offset of the two axes, so one distance serves all four sides. The default
// shadow reaches 3 + 0.375 + 3 x 3.96, about 15.3. Three sigmas is also the margin that paint
// gives its image.
double ShadowPainter::reach(QPointF offset, double spread, double blur) {
    return std::max(std::abs(offset.x()), std::abs(offset.y())) + spread + 3 * sigmaOf(blur);
}

// The order matters: the shadow lies under the whole box, and the card colour, forced opaque,
// hides it there before the translucent gradient goes on. Without that base the shadow would show
// through the fill.
void ShadowPainter::paintFloating(QPainter& painter, const QRectF& box, double radius, QRgb color, double startOpacity,
                                  double endOpacity) {
    paint(painter, box, radius, false, QPointF(0, 4), 0, 14, argb(colorOpacity(0xFF000000, 0.18)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(AppTheme::theme().cardColor | 0xFF000000));
    painter.drawRoundedRect(box, radius, radius);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, argb(colorOpacity(color, startOpacity)));
    fill.setColorAt(1, argb(colorOpacity(color, endOpacity)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
}

// The translucent colour is first laid over the card colour, as paintFloating does, so the ink is
// picked for the colour that is seen.
QRgb ShadowPainter::floatingInk(QRgb color, double lighterOpacity) {
    return ThemeRoles::textOn(ThemeRoles::over(colorOpacity(color, lighterOpacity), AppTheme::theme().cardColor));
}

// Only the geometry comes from shadow; its own color and alpha are not read here, so the caller
// passes the final colour.
void ShadowPainter::paint(QPainter& painter, const QRectF& box, double radius, bool circle, const MyShadow& shadow,
                          const QColor& color) {
    paint(painter, box, radius, circle, shadow.offset, shadow.spreadRadius, shadow.blurRadius, color);
}

void ShadowPainter::paint(QPainter& painter, const QRectF& box, double radius, bool circle, QPointF offset,
                          double spread, double blur, const QColor& color) {
    if (color.alpha() == 0 || box.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF shape = box.adjusted(-spread, -spread, spread, spread).translated(offset);
    // A rounded corner grows with the spread, while a square corner stays square.
    radius = radius > 0 ? radius + spread : 0;
    const QSize pixels = (shape.size() * ratio).toSize();
    if (pixels.isEmpty())
        return;
    const double sigma = sigmaOf(blur) * ratio;
    const int margin = int(std::ceil(3 * sigma));
    // The offset and the box's position are left out of the key, as they only move the image:
    // equal boxes in different places share one entry.
    const QString key = QStringLiteral("%1x%2 r%3 c%4 s%5 %6")
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(radius * ratio)
                            .arg(circle)
                            .arg(sigma)
                            .arg(color.rgba(), 8, 16);
    // The margin is in device pixels and the painter works in logical ones, hence the division.
    const QPointF at = shape.topLeft() - QPointF(margin, margin) / ratio;
    if (const QImage* cached = cache().object(key)) {
        painter.drawImage(at, *cached);
        return;
    }
    auto* image = new QImage(blurredShape(pixels, radius * ratio, circle, sigma, margin, color));
    image->setDevicePixelRatio(ratio);
    // Draw before inserting: the cache takes ownership and deletes at once an image that costs
    // more than its whole limit.
    painter.drawImage(at, *image);
    cache().insert(key, image, int(image->sizeInBytes()));
}
