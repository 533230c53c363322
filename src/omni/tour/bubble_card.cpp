#include "omni/tour/bubble_card.h"

#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "omni/bloc/omni_bloc.h"
#include "platform/bloc/bloc.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/focus_ring.h"
#include "widgets/my_icon.h"
#include "widgets/my_spacing.h"
#include "widgets/my_text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

const IconGlyph kToggleOn{IconFont::lucide, "toggle-right"};
const IconGlyph kToggleOff{IconFont::lucide, "toggle-left"};

MyCardOptions cardOptions() {
    MyCardOptions o;
    o.color = BrandColor::instance().surface;
    o.radius = 12;
    o.paddingAll = 16;
    o.shadow = MyShadow::surface(8, 0xFF000000);  // a plain card of elevation 8, its shadow black
    return o;
}

QString translate(const QString& key) { return LocaleService::instance().translate(key); }

}  // namespace

BubbleCard::BubbleCard(QWidget* parent) : MyCard(new QWidget, cardOptions(), parent) {
    setObjectName(QStringLiteral("tour.bubble"));
    const BrandColor& c = BrandColor::instance();
    auto* column = new QVBoxLayout(child());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* arrows = new QHBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    previous_ = new MyIcon(BrandImage::instance().previous, 22, c.accent);
    previous_->setObjectName(QStringLiteral("tour.previous"));
    next_ = new MyIcon(BrandImage::instance().next, 22, c.accent);
    next_->setObjectName(QStringLiteral("tour.next"));
    arrows->addWidget(previous_);
    arrows->addStretch(1);
    arrows->addWidget(next_);
    column->addLayout(arrows);
    column->addWidget(MySpacing::height(6));

    MyText::Options t;
    t.color = c.primary;
    t.fontSize = 18;
    t.fontWeight = 400;
    t.trueWeight = true;
    t.letterSpacing = 0;  // a plain text, outside the type scale
    t.lineHeight = 1.4;
    t.textAlign = Qt::AlignHCenter;
    text_ = new MyText(QString(), t);
    text_->setObjectName(QStringLiteral("tour.text"));
    column->addWidget(text_);
    column->addWidget(MySpacing::height(14));

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    switch_ = new MyIcon(kToggleOff, 30, c.accent);
    switch_->setObjectName(QStringLiteral("tour.switch"));
    bottom->addWidget(switch_);
    bottom->addWidget(MySpacing::width(6));
    MyText::Options label;
    label.fontSize = 13;
    label.fontWeight = 600;
    label.trueWeight = true;
    label.letterSpacing = 0;
    // The card is white in either theme: the light theme's ink, not the dark one's pale text.
    label.color = AppTheme::lightTheme().colorScheme.onBackground;
    switchLabel_ = new MyText(QString(), label);
    bottom->addWidget(switchLabel_, 1, Qt::AlignVCenter);
    close_ = new MyIcon(BrandImage::instance().close, 26, c.primary);
    close_->setObjectName(QStringLiteral("tour.close"));
    bottom->addWidget(close_);
    column->addLayout(bottom);

    for (MyIcon* button : {previous_, next_, switch_, close_}) {
        button->setCursor(Qt::PointingHandCursor);
        button->installEventFilter(this);
        keyControl(button, [this, button] { press(button); });
    }
}

void BubbleCard::setStep(const TourStep& step, Actions actions) {
    actions_ = std::move(actions);
    // Hidden buttons keep their room, so the row does not jump between steps.
    for (auto [button, shown] : {std::pair{previous_, bool(actions_.onPrevious)}, {next_, bool(actions_.onNext)}}) {
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
        // A button that goes lets the keys go first: Qt would hand them on to the next control
        // (the switch, which the next Enter would flip); the overlay gives them where they belong.
        if (!shown && button->hasFocus())
            button->clearFocus();
        button->setVisible(shown);
    }
    text_->setText(translate(step.textKey));
    refreshSwitch();
}

void BubbleCard::refreshSwitch() {
    const BrandColor& c = BrandColor::instance();
    const bool onlyUnseen = Signer::instance().showTutorial == QLatin1String("0");
    switch_->setGlyph(onlyUnseen ? kToggleOn : kToggleOff);
    switch_->setColor(onlyUnseen ? c.primary : c.accent);
    switchLabel_->setText(
        translate(onlyUnseen ? QStringLiteral("onboard.omni.checkoff") : QStringLiteral("onboard.omni.checkon")));
}

void BubbleCard::toggleTutorial() {
    Signer& signer = Signer::instance();
    signer.showTutorial = signer.showTutorial == QLatin1String("0") ? QStringLiteral("1") : QStringLiteral("0");
    refreshSwitch();
    // The flags of this run stay; the setting decides which tours are due at the next start.
    runDetached(OmniBloc::servicesOf(this).storeSignerSetting(), Logger::padded(QStringLiteral("TourController")));
}

bool BubbleCard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress)
        return true;
    if (event->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return MyCard::eventFilter(watched, event);
    press(watched);
    return true;
}

void BubbleCard::press(const QObject* button) {
    // Copies: a callback may replace the actions.
    if (button == switch_) {
        toggleTutorial();
    } else if (button == close_) {
        if (auto close = actions_.onClose)
            close();
    } else if (button == previous_) {
        if (auto previous = actions_.onPrevious)
            previous();
    } else if (button == next_) {
        if (auto next = actions_.onNext)
            next();
    }
}

void BubbleCard::place(double left, double top, double width) {
    // The box lies inside the shadow's room, the same on every side.
    const int shadow = int(boxRect().left());
    const int w = int(std::lround(width)) + 2 * shadow;
    // The card's layout keeps the height its content gave at a width until the next event
    // loop turn: a new step's text of another length must not get the last step's height.
    child()->updateGeometry();
    int h = layout()->totalHeightForWidth(w);
    if (h < 0)
        h = layout()->totalSizeHint().height();
    setGeometry(int(std::lround(left)) - shadow, int(std::lround(top)) - shadow, w, h);
}

QRect BubbleCard::boxGeometry() const { return boxRect().toRect().translated(pos()); }
