/*
 * Shows the swipe hint as a pill painted by hand. refresh(true) queues trigger(), which starts the
 * fade in and a timer; when that runs out, hideHint() starts the fade out and reports through
 * onShown. FadeSlide computes its value from the clock whenever asked, and paintEvent() uses it
 * for both opacity and position, so the ticks only request repaints. The hidden MyText child
 * supplies the text's font, size and line breaks.
 */
#include "widgets/web_overlay_animated.h"

#include "core/locale_service.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/my_shadow.h"
#include "widgets/my_text.h"
#include "widgets/painted_texts.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPadX = OverlayPill::kPadX;
constexpr int kPadY = OverlayPill::kPadY;
constexpr int kIcon = OverlayPill::kIcon;
constexpr int kGap = OverlayPill::kGap;

}  // namespace

FadeSlide::~FadeSlide() {
    if (ticks_)
        Scheduler::instance().cancel(ticks_);
}

void FadeSlide::go(bool in) {
    // Read before in_ and changedAt_ change, since progress() depends on both; a reversal midway
    // then continues from the value on screen without a jump.
    from_ = progress();
    changedAt_ = Clock::instance().nowMs();
    moved_ = true;
    in_ = in;
    owner_->update();
    // A repeat already running serves the new move too, as it reads changedAt_ afresh on each
    // tick.
    if (ticks_)
        return;
    ticks_ = Scheduler::instance().repeat(16, [this] {
        owner_->update();
        if (Clock::instance().nowMs() - changedAt_ >= ms_) {
            Scheduler::instance().cancel(ticks_);
            ticks_ = 0;
        }
    });
}

double FadeSlide::progress() const {
    const double target = in_ ? 1.0 : 0.0;
    if (!moved_)
        return target;
    // Clamped so that the value rests on its target once ms_ has passed.
    const double t = std::clamp(double(Clock::instance().nowMs() - changedAt_) / ms_, 0.0, 1.0);
    // From 0 towards 1, 175 of 350 ms give t = 0.5, which the ease-out cubic curve turns into 1 -
    // 0.5^3 = 0.875.
    return from_ + (target - from_) * QEasingCurve(curve_).valueForProgress(t);
}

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
    for (Scheduler::TaskId id : {timer_, soon_}) {
        if (id)
            s.cancel(id);
    }
}

void WebOverlayAnimated::refresh(bool pending) {
    pending_ = pending;
    // While a hint shows or is already queued, further calls start nothing, so a burst of
    // refreshes gives one entrance.
    if (!pending_ || isBusy() || soon_)
        return;
    soon_ = Scheduler::instance().schedule(0, [this] {
        soon_ = 0;
        trigger();
    });
}

void WebOverlayAnimated::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Brings in a hint that is still pending when the widget gets shown.
    refresh(pending_);
}

void WebOverlayAnimated::trigger() {
    if (isBusy())
        return;
    if (timer_)
        Scheduler::instance().cancel(timer_);
    // Looked up again at each entrance, to follow a language changed since construction.
    text_->setText(LocaleService::instance().translate(QStringLiteral("body.swipe.hint")));
    fade_.go(true);
    timer_ = Scheduler::instance().schedule(kShowMs, [this] {
        timer_ = 0;
        hideHint();
    });
}

void WebOverlayAnimated::hideHint() {
    fade_.go(false);
    // Cleared so that a later showEvent() does not replay the hint.
    pending_ = false;
    if (onShown)
        onShown();
}

QSizeF WebOverlayAnimated::pillSize(int width) const {
    const int available = qMin(width, kMaxWidth) - 2 * kPadX - kIcon - kGap;
    // At a width of 300 the text may take 300 - 28 - 18 - 10 = 244; a shorter text narrows the
    // pill, and a width too small for the padding gives 0 instead of a negative.
    const int textWidth = qMin(text_->sizeHint().width(), qMax(0, available));
    const int textHeight = text_->heightForWidth(textWidth);
    return QSizeF(2 * kPadX + kIcon + kGap + textWidth, 2 * kPadY + qMax(kIcon, textHeight));
}

int WebOverlayAnimated::heightForWidth(int width) const {
    return int(std::ceil(pillSize(width).height())) + ShadowPainter::kFloatingRoom;
}

QSize WebOverlayAnimated::sizeHint() const { return {kMaxWidth, heightForWidth(kMaxWidth)}; }

QRectF WebOverlayAnimated::pillRect() const {
    const QSizeF size = pillSize(width());
    // A pill 40 high starts 16 lower and stands 4 lower at progress 0.75.
    const double slide = (1 - progress()) * 0.4 * size.height();
    return QRectF(QPointF((width() - size.width()) / 2, slide), size);
}

void WebOverlayAnimated::paintEvent(QPaintEvent*) {
    // Opened before the early return, so that a hidden pill also clears the texts of its last
    // paint.
    PaintedTexts texts(this);
    const double opacity = progress();
    if (opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    const QRectF pill = pillRect();
    // A corner of 999 is a full pill.
    const QRgb accent = BrandColor::instance().accent;
    ShadowPainter::paintFloating(painter, pill, pill.height() / 2, accent, 0.75, 0.55);
    const QRgb ink = ShadowPainter::floatingInk(accent, 0.55);

    const QRectF content = pill.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    Icons::paint(painter, QRectF(content.left(), content.center().y() - kIcon / 2.0, kIcon, kIcon),
                 BrandImage::instance().swipe, argb(ink));
    const QRectF textBox(content.left() + kIcon + kGap, content.top(), content.width() - kIcon - kGap,
                         content.height());
    // The font text_ measures with, so the lines it breaks fit the box here.
    painter.setFont(text_->style().font());
    painter.setPen(argb(ink));
    const QStringList lines = text_->lines(int(textBox.width()));
    const double lineHeight = QFontMetricsF(painter.font()).height();
    // The lines are centred as a block: two of 17 start 17 above the middle.
    double y = textBox.center().y() - lineHeight * lines.size() / 2;
    for (const QString& line : lines) {
        texts.draw(painter, QRectF(textBox.left(), y, textBox.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   line);
        y += lineHeight;
    }
}
