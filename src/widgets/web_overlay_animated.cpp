#include "widgets/web_overlay_animated.h"

#include "core/locale_service.h"
#include "documents/workspace_flags.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/my_shadow.h"
#include "widgets/my_text.h"

#include <QEasingCurve>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kPadX = 14;
constexpr int kPadY = 8;
constexpr int kIcon = 18;
constexpr int kGap = 10;
constexpr int kShadowRoom = 18;  // below the pill for its shadow (4 down, blur 14)

}  // namespace

WebOverlayAnimated::WebOverlayAnimated(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    MyText::Options o;
    o.style = MyTextStyle::fontStyle(BrandColor::instance().surface, 14, 600, 0.2);
    o.maxLines = 2;
    // Measures and breaks the text; the pill paints it, so that it fades with the pill.
    text_ = new MyText(LocaleService::instance().translate(QStringLiteral("body.swipe.hint")), o, this);
    text_->hide();
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

WebOverlayAnimated::~WebOverlayAnimated() {
    Scheduler& s = Scheduler::instance();
    for (Scheduler::TaskId id : {timer_, soon_, ticks_}) {
        if (id)
            s.cancel(id);
    }
}

void WebOverlayAnimated::refresh() {
    if (!swipeHintPending || busy_ || soon_)
        return;
    soon_ = Scheduler::instance().schedule(0, [this] {
        soon_ = 0;
        trigger();
    });
}

void WebOverlayAnimated::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void WebOverlayAnimated::trigger() {
    if (busy_)
        return;
    busy_ = true;
    if (timer_)
        Scheduler::instance().cancel(timer_);
    text_->setText(LocaleService::instance().translate(QStringLiteral("body.swipe.hint")));
    visible_ = true;
    animate(true);
    timer_ = Scheduler::instance().schedule(kShowMs, [this] {
        timer_ = 0;
        hideHint();
    });
}

void WebOverlayAnimated::hideHint() {
    visible_ = false;
    animate(false);
    busy_ = false;
    swipeHintPending = false;
}

void WebOverlayAnimated::animate(bool in) {
    animatingIn_ = in;
    animationStart_ = Clock::instance().nowMs();
    if (!ticks_) {
        ticks_ = Scheduler::instance().repeat(16, [this] {
            update();
            if (Clock::instance().nowMs() - animationStart_ >= kAnimationMs) {
                Scheduler::instance().cancel(ticks_);
                ticks_ = 0;
            }
        });
    }
    update();
}

double WebOverlayAnimated::progress() const {
    const double t = std::clamp(double(Clock::instance().nowMs() - animationStart_) / kAnimationMs, 0.0, 1.0);
    if (animationStart_ == 0)
        return 0;
    const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
    return animatingIn_ ? eased : 1 - eased;
}

QSizeF WebOverlayAnimated::pillSize(int width) const {
    const int available = qMin(width, kMaxWidth) - 2 * kPadX - kIcon - kGap;
    const int textWidth = qMin(text_->sizeHint().width(), qMax(0, available));
    const int textHeight = text_->heightForWidth(textWidth);
    return QSizeF(2 * kPadX + kIcon + kGap + textWidth, 2 * kPadY + qMax(kIcon, textHeight));
}

int WebOverlayAnimated::heightForWidth(int width) const {
    return int(std::ceil(pillSize(width).height())) + kShadowRoom;
}

QSize WebOverlayAnimated::sizeHint() const { return {kMaxWidth, heightForWidth(kMaxWidth)}; }

QRectF WebOverlayAnimated::pillRect() const {
    const QSizeF size = pillSize(width());
    const double slide = (1 - progress()) * 0.4 * size.height();
    return QRectF(QPointF((width() - size.width()) / 2, slide), size);
}

void WebOverlayAnimated::paintEvent(QPaintEvent*) {
    const double opacity = progress();
    if (opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    const QRectF pill = pillRect();
    const double radius = pill.height() / 2;  // a corner of 999 is a full pill
    ShadowPainter::paint(painter, pill, radius, false, QPointF(0, 4), 0, 14, argb(colorOpacity(0xFF000000, 0.18)));
    const QRgb accent = BrandColor::instance().accent;
    QLinearGradient fill(pill.topLeft(), pill.bottomRight());
    fill.setColorAt(0, argb(colorOpacity(accent, 0.75)));
    fill.setColorAt(1, argb(colorOpacity(accent, 0.55)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, radius, radius);

    const QRectF content = pill.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    Icons::paint(painter, QRectF(content.left(), content.center().y() - kIcon / 2.0, kIcon, kIcon),
                 BrandImage::instance().swipe, Qt::white);
    const QRectF textBox(content.left() + kIcon + kGap, content.top(), content.width() - kIcon - kGap,
                         content.height());
    const TextStyle style = text_->style();
    painter.setFont(style.font());
    painter.setPen(style.qcolor());
    const QStringList lines = text_->lines(int(textBox.width()));
    const double lineHeight = QFontMetricsF(painter.font()).height();
    double y = textBox.center().y() - lineHeight * lines.size() / 2;
    for (const QString& line : lines) {
        painter.drawText(QRectF(textBox.left(), y, textBox.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += lineHeight;
    }
}
