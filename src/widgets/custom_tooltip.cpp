/*
 * Shows a tooltip for a target widget by watching the target's events. Entering schedules showNow
 * after the rest; leaving, hiding or pressing calls hideNow, which also drops a pending task.
 * showNow fetches the text, measures it or the held view, places the box within the window and
 * shows it, and paintEvent then draws the box behind the child that holds the text. The setters
 * only store their text while the tooltip is hidden. The free functions at the end build one
 * tooltip for each look and fill it.
 */
#include "widgets/custom_tooltip.h"

#include "core/locale_service.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/theme_roles.h"
#include "widgets/my_shadow.h"
#include "widgets/my_text.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace {

// Widths of the text, not of the box: the padding comes on top, so a grey tooltip of 200 is 220
// wide and a gradient one 228.
constexpr int kDefaultWidth = 200;
constexpr int kPlusWidth = 300;
constexpr int kRadius = 4;
// Below the target's centre, as tooltips stand; the window edge keeps 10 pixels.
constexpr int kVerticalOffset = 24;
constexpr int kEdge = 10;
constexpr int kShadowRoom = ShadowPainter::kFloatingRoom;

// Left, top, right, bottom: by default the box lies 15 pixels right of and below the corner that
// showNow works out.
const QMargins kDefaultMargin{15, 15, 0, 0};
constexpr const char* kProperty = "quillora.tooltip";

}  // namespace

CustomTooltip::CustomTooltip(QWidget* target, Look look, QRgb color, std::optional<QMargins> margin, int width)
    : QWidget(target->window()),
      target_(target),
      look_(look),
      color_(color),
      margin_(margin.value_or(kDefaultMargin)),
      width_(width) {
    setObjectName(QStringLiteral("tooltip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    if (look_ == Look::light) {
        rich_ = new QLabel(this);
        rich_->setTextFormat(Qt::RichText);
        rich_->setAlignment(Qt::AlignCenter);
        rich_->setWordWrap(true);
        rich_->setFixedWidth(width_);
        // On the light backdrop in both themes: the light theme's ink.
        QPalette ink = rich_->palette();
        ink.setColor(QPalette::WindowText, argb(AppTheme::lightTheme().colorScheme.onBackground));
        rich_->setPalette(ink);
    } else if (look_ != Look::holding) {
        MyText::Options o;
        o.type = MyTextType::labelMedium;
        o.color = BrandColor::instance().surface;
        if (look_ == Look::gradient)
            o.style = MyTextStyle::fontStyle(BrandColor::instance().surface, 14, 600, 0.2);
        o.maxLines = kMaxLines;
        text_ = new MyText(QString(), o, this);
        refreshInk();
    }
    target->installEventFilter(this);
    // of() reads the tooltip back from here; a second tooltip made for the same target replaces
    // the first in this property.
    target->setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    // The tooltip's parent is the window, so it would otherwise stay behind when the target alone
    // is destroyed.
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
}

CustomTooltip* CustomTooltip::of(const QWidget* target) {
    return qobject_cast<CustomTooltip*>(target->property(kProperty).value<QObject*>());
}

CustomTooltip::~CustomTooltip() {
    // The scheduled task holds a bare this and must not run once the tooltip is gone.
    if (pending_)
        Scheduler::instance().cancel(pending_);
}

void CustomTooltip::setKey(const QString& key, std::optional<QStringList> params) {
    key_ = key;
    params_ = std::move(params);
    // While hidden there is nothing to refresh: showNow fetches the text anew.
    if (isVisible())
        refreshText();
}

void CustomTooltip::setFixedText(const QString& text) {
    fixedText_ = text;
    if (isVisible())
        refreshText();
}

void CustomTooltip::setRichText(const QString& richText) {
    richText_ = richText;
    if (isVisible())
        refreshText();
}

void CustomTooltip::setColor(QRgb color) {
    color_ = color;
    refreshInk();
    update();
}

void CustomTooltip::refreshInk() {
    // Light and holding tooltips have no MyText, so a new colour changes no ink there.
    if (!text_)
        return;
    const BrandColor& brand = BrandColor::instance();
    if (look_ != Look::gradient) {
        text_->setColor(ThemeRoles::textOn(brand.neutral));
        return;
    }
    MyText::Options o;
    o.type = MyTextType::labelMedium;
    // The 0.4 is the end opacity that paintEvent passes for the gradient; the ink is worked out
    // for it, so the two have to change together.
    o.style = MyTextStyle::fontStyle(ShadowPainter::floatingInk(color_, 0.4), 14, 600, 0.2);
    o.maxLines = kMaxLines;
    text_->setOptions(o);
}

QString CustomTooltip::text() const {
    if (look_ == Look::holding)
        return {};
    if (rich_)
        return richText_;
    // A fixed text goes before the key, which stays stored and counts again once the fixed text is
    // emptied.
    if (!fixedText_.isEmpty())
        return fixedText_;
    LocaleService& locale = LocaleService::instance();
    return params_ ? locale.translateParams(key_, *params_) : locale.translate(key_);
}

QStringList CustomTooltip::lines() {
    if (look_ == Look::holding)
        return {};
    if (!text_)
        return {richText_};
    // The label may still hold the text of the last showing, or none yet, so it is brought up to
    // date before it is laid out.
    refreshText();
    return text_->lines(width_);
}

void CustomTooltip::refreshText() {
    if (rich_)
        rich_->setText(richText_);
    else if (text_)
        text_->setText(text());
}

QMargins CustomTooltip::padding() const {
    switch (look_) {
        case Look::gradient:
            return {14, 8, 14, 8};
        case Look::holding:
            return {};
        default:
            return {10, 10, 10, 10};
    }
}

int CustomTooltip::shadowRoom() const { return look_ == Look::gradient || look_ == Look::holding ? kShadowRoom : 0; }

bool CustomTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
            case QEvent::Enter:
                // Entering again starts the rest over, so that at most one task is pending.
                if (pending_)
                    Scheduler::instance().cancel(pending_);
                pending_ = Scheduler::instance().schedule(kRestMs, [this] {
                    // Zeroed first: the task has run, and its id must not be cancelled later as if
                    // it were waiting.
                    pending_ = 0;
                    showNow();
                });
                break;
            case QEvent::Leave:
            case QEvent::Hide:
            case QEvent::MouseButtonPress:
                hideNow();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CustomTooltip::showNow() {
    if (!target_ || !target_->isVisible())
        return;
    // The target may have moved into another window since the tooltip was made.
    if (parentWidget() != target_->window())
        setParent(target_->window());
    refreshText();
    // A key the string table lacks translates to nothing: an empty tooltip does not show.
    if (!content_ && text().isEmpty())
        return;
    const QMargins pad = padding();
    const int room = shadowRoom();
    QSize content;
    if (content_) {
        const QSize hint = content_->sizeHint();
        content = QSize(std::min(width_, hint.width()), hint.height());
        content_->setGeometry(QRect(QPoint(), content).adjusted(0, 0, room, room));
    } else if (rich_) {
        content = QSize(width_, rich_->heightForWidth(width_));
        rich_->setGeometry(QRect(QPoint(pad.left(), pad.top()), content));
    } else {
        content = QSize(width_, text_->heightForWidth(width_));
        text_->setGeometry(QRect(QPoint(pad.left(), pad.top()), QSize(width_, content.height())));
    }
    const QSize box = content.grownBy(pad);
    QWidget* window = parentWidget();
    const QPoint centre = target_->mapTo(window, target_->rect().center());
    const QSize outer = box.grownBy(margin_);
    const int below = centre.y() + kVerticalOffset;
    const int above = centre.y() - kVerticalOffset - outer.height();
    const bool roomBelow = below + outer.height() <= window->height() - kEdge;
    // Below by default; above when asked and there is room, or when below has none. A grey box of
    // 220 by 40 with the default margins takes 235 by 55. With the target's centre at (400, 100)
    // in a window of 800 by 600, below runs from 124 to 179, within the limit of 590, so the
    // corner is (283, 124) and the box itself stands at (298, 139).
    QPoint topLeft(centre.x() - outer.width() / 2, (above_ && above >= kEdge) || !roomBelow ? above : below);
    // The upper bound is kept from falling under kEdge, since std::clamp needs its bounds in
    // order; in a window too narrow, the left edge wins.
    topLeft.setX(std::clamp(topLeft.x(), kEdge, std::max(kEdge, window->width() - kEdge - outer.width())));
    // The shadow's room is added at the right and bottom only after placing, so it does not shift
    // the box; paintEvent takes it off again to find the box.
    setGeometry(QRect(topLeft + QPoint(margin_.left(), margin_.top()), box).adjusted(0, 0, room, room));
    raise();
    show();
}

void CustomTooltip::hideNow() {
    if (pending_) {
        // A press during the rest thus keeps the tooltip away until the pointer enters again.
        Scheduler::instance().cancel(pending_);
        pending_ = 0;
    }
    hide();
}

void CustomTooltip::paintEvent(QPaintEvent*) {
    if (look_ == Look::holding)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int room = shadowRoom();
    const QRectF box(0, 0, width() - room, height() - room);
    if (look_ == Look::gradient) {
        ShadowPainter::paintFloating(painter, box, kRadius, color_, 0.6, 0.4);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(look_ == Look::grey ? BrandColor::instance().neutral : BrandColor::instance().backdrop));
    painter.drawRoundedRect(box, kRadius, kRadius);
}

CustomTooltip* customTooltipNew(QWidget* child, const QString& key, QRgb color, std::optional<QMargins> margin,
                                std::optional<int> width, std::optional<QStringList> params) {
    auto* tip = new CustomTooltip(child, CustomTooltip::Look::gradient, color, margin, width.value_or(kDefaultWidth));
    tip->setKey(key, std::move(params));
    return tip;
}

CustomTooltip* customTooltip(QWidget* child, const QString& key, std::optional<QMargins> margin,
                             std::optional<int> width, std::optional<QStringList> params) {
    auto* tip = new CustomTooltip(child, CustomTooltip::Look::grey, 0, margin, width.value_or(kDefaultWidth));
    tip->setKey(key, std::move(params));
    return tip;
}

CustomTooltip* customTooltipPlus(QWidget* child, const QString& richText, std::optional<QMargins> margin) {
    auto* tip = new CustomTooltip(child, CustomTooltip::Look::light, 0, margin, kPlusWidth);
    tip->setRichText(richText);
    return tip;
}

CustomTooltip* customTooltipHolding(QWidget* child, QWidget* content, std::optional<QMargins> margin,
                                    std::optional<int> width) {
    auto* tip = new CustomTooltip(child, CustomTooltip::Look::holding, 0, margin, width.value_or(kDefaultWidth));
    content->setParent(tip);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    // setParent hides a widget, so the view is shown again here to appear whenever the tooltip
    // does.
    content->show();
    tip->content_ = content;
    return tip;
}
