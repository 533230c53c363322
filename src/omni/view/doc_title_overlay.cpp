#include "omni/view/doc_title_overlay.h"

#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/text_style.h"
#include "widgets/my_shadow.h"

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

TextStyle nameStyle() { return MyTextStyle::fontStyle(BrandColor::instance().surface, 14, 600, 0.2); }

TextStyle chipStyle() { return MyTextStyle::fontStyle(BrandColor::instance().surface, 12, 700, 0.4); }

QFont chipFont() { return chipStyle().font(); }

// Figures of equal width, so that 1/3 and 2/3 are as wide: each digit takes the widest one's room.
double tabularWidth(const QFontMetricsF& fm, const QString& text) {
    double digit = 0;
    for (char c = '0'; c <= '9'; ++c)
        digit = std::max(digit, fm.horizontalAdvance(QLatin1Char(c)));
    double width = 0;
    for (QChar c : text)
        width += c.isDigit() ? digit : fm.horizontalAdvance(c);
    return width;
}

void drawTabular(QPainter& p, const QRectF& box, const QString& text) {
    const QFontMetricsF fm(p.font());
    const double digit = tabularWidth(fm, QStringLiteral("0"));
    double x = box.center().x() - tabularWidth(fm, text) / 2;
    for (QChar c : text) {
        const double w = c.isDigit() ? digit : fm.horizontalAdvance(c);
        p.drawText(QRectF(x, box.top(), w, box.height()), Qt::AlignCenter, QString(c));
        x += w;
    }
}

}  // namespace

DocTitleOverlay::DocTitleOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("doc.title"));
}

DocTitleOverlay::~DocTitleOverlay() {
    for (Scheduler::TaskId id : {timer_, soon_}) {
        if (id)
            Scheduler::instance().cancel(id);
    }
}

void DocTitleOverlay::setSettings(int position, int total, const QString& name) {
    total_ = total;
    if (recorded_ && position == position_ && name == name_) {
        update();
        return;
    }
    recorded_ = true;
    position_ = position;
    name_ = name;
    // After the next frame, once the viewer below has its place.
    if (soon_)
        Scheduler::instance().cancel(soon_);
    soon_ = Scheduler::instance().schedule(0, [this] {
        soon_ = 0;
        trigger();
    });
}

QString DocTitleOverlay::counterText() const {
    return QString::number(position_ + 1) + QStringLiteral("/") + QString::number(total_);
}

void DocTitleOverlay::trigger() {
    if (timer_)
        Scheduler::instance().cancel(timer_);
    if (!fade_.isIn())
        fade_.go(true);
    timer_ = Scheduler::instance().schedule(kStayMs, [this] {
        timer_ = 0;
        fade_.go(false);
    });
}

QSizeF DocTitleOverlay::pillSize() const {
    const QFontMetricsF name(nameStyle().font());
    const QFontMetricsF chip(chipFont());
    const bool counter = total_ > 1;
    const double chipWidth = counter ? tabularWidth(chip, counterText()) + 2 * kChipPadX : 0;
    const double fixed = 2 * kPadX + kIcon + kGap + (counter ? kGap + chipWidth : 0);
    const double room = std::min<double>(kMaxWidth, width()) - fixed;
    const double nameWidth = std::max(0.0, std::min(std::ceil(name.horizontalAdvance(name_)), room));
    const double content = std::max({kIcon, name.height(), counter ? chip.height() + 2 * kChipPadY : 0.0});
    return {fixed + nameWidth, content + 2 * kPadY};
}

int DocTitleOverlay::heightHint() const {
    return static_cast<int>(std::ceil(pillSize().height())) + ShadowPainter::kFloatingRoom;
}

QRectF DocTitleOverlay::pillRect() const {
    const QSizeF size = pillSize();
    return {QPointF((width() - size.width()) / 2, -(1 - progress()) * 0.4 * size.height()), size};
}

void DocTitleOverlay::paintEvent(QPaintEvent*) {
    const double shown = progress();
    if (shown <= 0 || name_.isEmpty())
        return;
    const BrandColor& colors = BrandColor::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(shown);
    const QRectF pill = pillRect();
    // A corner of 999: fully rounded ends.
    ShadowPainter::paintFloating(p, pill, pill.height() / 2, colors.accent, 0.6, 0.4);

    const QRectF content = pill.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    const double cy = content.center().y();
    Icons::paint(p, QRectF(content.left(), cy - kIcon / 2, kIcon, kIcon), BrandImage::instance().pictureAsPdf,
                 argb(colors.surface));
    const bool counter = total_ > 1;
    const QFont cf = chipFont();
    const QFontMetricsF chip(cf);
    const double chipWidth = counter ? tabularWidth(chip, counterText()) + 2 * kChipPadX : 0;
    const double nameLeft = content.left() + kIcon + kGap;
    const double nameWidth = content.right() - nameLeft - (counter ? kGap + chipWidth : 0);
    const TextStyle style = nameStyle();
    p.setFont(style.font());
    p.setPen(style.qcolor());
    const QFontMetricsF nm(style.font());
    // The name is outside text: drawn as plain text, one line.
    p.drawText(QRectF(nameLeft, content.top(), nameWidth, content.height()), Qt::AlignVCenter | Qt::AlignLeft,
               nm.elidedText(name_, Qt::ElideRight, nameWidth));
    if (counter) {
        const double h = chip.height() + 2 * kChipPadY;
        const QRectF box(content.right() - chipWidth, cy - h / 2, chipWidth, h);
        p.setPen(QPen(argb(colorOpacity(colors.surface, 0.35)), 1));
        p.setBrush(argb(colorOpacity(colors.surface, 0.22)));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), h / 2, h / 2);
        p.setFont(cf);
        p.setPen(chipStyle().qcolor());
        drawTabular(p, box, counterText());
    }
}
