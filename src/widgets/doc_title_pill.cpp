/*
 * Draws a pill with a PDF icon, a document's name and, when there are several documents, a chip
 * with the counter. pillSize measures and paint draws, both from the same constants and fonts, so
 * they have to be given the same counter and name. The widget itself only joins them: counterText
 * makes the counter, sizeHint measures at the full width allowed, and paintEvent measures again
 * for the width it really has before painting.
 */
#include "widgets/doc_title_pill.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/text_style.h"
#include "theme/theme_roles.h"
#include "widgets/my_shadow.h"
#include "widgets/painted_texts.h"
#include "widgets/web_overlay_animated.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPadX = OverlayPill::kPadX;
constexpr double kPadY = OverlayPill::kPadY;
constexpr double kIcon = OverlayPill::kIcon;
constexpr double kGap = OverlayPill::kGap;
constexpr double kChipPadX = 8;
constexpr double kChipPadY = 3;

constexpr double kLighterEnd = 0.4;
constexpr double kChipFill = 0.22;

QFont nameFont() { return MyTextStyle::fontStyle(BrandColor::instance().surface, 14, 600, 0.2).font(); }

QFont chipFont() { return MyTextStyle::fontStyle(BrandColor::instance().surface, 12, 700, 0.4).font(); }

// Figures of equal width, so that 1/3 and 2/3 are as wide: each digit takes the widest one's room.
double tabularWidth(const QFontMetricsF& fm, const QString& text) {
    // With digits at most 8 wide and a slash of 4, 1/3 takes 20 and 10/12 takes 36. Each character
    // is measured alone, as drawTabular draws it.
    double digit = 0;
    for (char c = '0'; c <= '9'; ++c)
        digit = std::max(digit, fm.horizontalAdvance(QLatin1Char(c)));
    double width = 0;
    for (QChar c : text)
        width += c.isDigit() ? digit : fm.horizontalAdvance(c);
    return width;
}

// Centres each character in a cell of its own, measured with the painter's font, which therefore
// has to be set beforehand. A text 20 wide around a centre of 50, with digits of 8 and a slash of
// 4, has its cells at 40, 48 and 52.
void drawTabular(QPainter& p, PaintedTexts& texts, const QRectF& box, const QString& text) {
    const QFontMetricsF fm(p.font());
    const double digit = tabularWidth(fm, QStringLiteral("0"));
    const double width = tabularWidth(fm, text);
    double x = box.center().x() - width / 2;
    for (QChar c : text) {
        const double w = c.isDigit() ? digit : fm.horizontalAdvance(c);
        p.drawText(QRectF(x, box.top(), w, box.height()), Qt::AlignCenter, QString(c));
        x += w;
    }
    const double h = fm.height();
    // The characters were drawn one by one, but the text is noted once and whole.
    texts.note(p, QRectF(box.center().x() - width / 2, box.center().y() - h / 2, width, h), text);
}

}  // namespace

DocTitlePill::DocTitlePill(int position, int total, const QString& name, QWidget* parent)
    : QWidget(parent), position_(position), total_(total), name_(name) {
    setObjectName(QStringLiteral("doc.title.pill"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// position counts from 0, so position 0 of 3 gives 1/3. A total of 1 or less gives an empty
// string, which pillSize and paint take to mean no chip.
QString DocTitlePill::counterText(int position, int total) {
    return total > 1 ? QString::number(position + 1) + QStringLiteral("/") + QString::number(total) : QString();
}

QSizeF DocTitlePill::pillSize(const QString& counter, const QString& name, double room) {
    const QFontMetricsF nm(nameFont());
    const QFontMetricsF chip(chipFont());
    const bool counted = !counter.isEmpty();
    const double chipWidth = counted ? tabularWidth(chip, counter) + 2 * kChipPadX : 0;
    const double fixed = 2 * kPadX + kIcon + kGap + (counted ? kGap + chipWidth : 0);
    // Rounded up so that a name that fits is not elided for a fraction of a pixel: an advance of
    // 120.3 asks for 121. If the fixed parts leave only 100, the name gets 100 and paint elides
    // it; if they leave nothing, it gets 0 and the pill may be wider than room.
    const double nameWidth = std::max(0.0, std::min(std::ceil(nm.horizontalAdvance(name)), room - fixed));
    const double content = std::max({kIcon, nm.height(), counted ? chip.height() + 2 * kChipPadY : 0.0});
    return {fixed + nameWidth, content + 2 * kPadY};
}

void DocTitlePill::paint(QPainter& p, PaintedTexts& texts, const QRectF& pill, const QString& counter,
                         const QString& name) {
    const BrandColor& colors = BrandColor::instance();
    // A corner of 999: fully rounded ends.
    ShadowPainter::paintFloating(p, pill, pill.height() / 2, colors.accent, 0.6, kLighterEnd);
    const QRgb ink = ShadowPainter::floatingInk(colors.accent, kLighterEnd);

    const QRectF content = pill.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    const double cy = content.center().y();
    Icons::paint(p, QRectF(content.left(), cy - kIcon / 2, kIcon, kIcon), BrandImage::instance().pictureAsPdf,
                 argb(ink));
    const bool counted = !counter.isEmpty();
    const QFont cf = chipFont();
    const QFontMetricsF chip(cf);
    const double chipWidth = counted ? tabularWidth(chip, counter) + 2 * kChipPadX : 0;
    const double nameLeft = content.left() + kIcon + kGap;
    // This finds again the width pillSize gave the name by taking off the same fixed parts, so a
    // change to one sum has to be made in the other.
    const double nameWidth = content.right() - nameLeft - (counted ? kGap + chipWidth : 0);
    const QFont font = nameFont();
    p.setFont(font);
    p.setPen(argb(ink));
    // The name is outside text: drawn as plain text, one line.
    texts.draw(p, QRectF(nameLeft, content.top(), nameWidth, content.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font).elidedText(name, Qt::ElideRight, nameWidth));
    if (counted) {
        const double h = chip.height() + 2 * kChipPadY;
        const QRectF box(content.right() - chipWidth, cy - h / 2, chipWidth, h);
        p.setPen(QPen(argb(colorOpacity(colors.surface, 0.35)), 1));
        p.setBrush(argb(colorOpacity(colors.surface, kChipFill)));
        // Half a pixel in on each side, so that the 1-pixel outline, centred on its path, stays
        // inside box.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), h / 2, h / 2);
        p.setFont(cf);
        // The chip lies near the pill's lighter end, which its white fill lightens further.
        const QRgb chipSurface =
            ThemeRoles::over(colorOpacity(colors.surface, kChipFill),
                             ThemeRoles::over(colorOpacity(colors.accent, kLighterEnd), AppTheme::theme().cardColor));
        p.setPen(argb(ThemeRoles::textOn(chipSurface)));
        drawTabular(p, texts, box, counter);
    }
}

QSize DocTitlePill::sizeHint() const {
    const QSizeF pill = pillSize(counterText(position_, total_), name_, kMaxWidth);
    return {static_cast<int>(std::ceil(pill.width())), static_cast<int>(std::ceil(pill.height()))};
}

void DocTitlePill::paintEvent(QPaintEvent*) {
    PaintedTexts texts(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int room = ShadowPainter::kFloatingRoom;
    const QString counter = counterText(position_, total_);
    // The shadow's room is kept free at the right, and a widget too narrow for the whole pill gets
    // a shortened name.
    const double fit = std::min<double>(kMaxWidth, width() - room);
    paint(p, texts, QRectF(QPointF(), pillSize(counter, name_, fit)), counter, name_);
}
