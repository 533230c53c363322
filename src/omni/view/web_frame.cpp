/*
 * Draws the bars that frame the workspace and the floating Complete button. A rebuild of the
 * header or footer first has WebMenus reset that bar's command lists for the current document
 * count, then copies the spacing from LayoutPage and hands each list to a CommandRow. Both are
 * shared singletons, so LayoutPage must already hold the figures for the current page;
 * WebPage::build() calls resizePage() before it rebuilds the bars. The Complete button follows the
 * workspace flags instead and is made on first need.
 */
#include "omni/view/web_frame.h"

#include "core/locale_service.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/bloc/web_menus.h"
#include "omni/tour/tour_registry.h"
#include "omni/tour/web_tours.h"
#include "omni/view/web_command_button.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_button.h"
#include "widgets/my_icon.h"
#include "widgets/my_spacing.h"
#include "widgets/my_text.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Painting, setSpacing() and placeCentre() all count on this same thickness; the line is drawn
// inside the bar, so the rows must be kept off it.
constexpr int kBorder = 2;
// Between the header's left commands and the centre ones pushed aside by a narrow window.
constexpr int kCentreGap = 8;

// Rounds to the nearest pixel instead of cutting off: 12.5 gives 13, where a plain cast would give
// 12.
int px(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

MyShadow WebBar::shadow() const {
    // The left bar's shadow has elevation 0: none shows.
    return border_ == Border::right ? MyShadow(0, MyShadowPosition::centerRight)
                                    : MyShadow(0.5, MyShadowPosition::bottomRight);
}

WebBar::WebBar(Border border, Rows rows, QWidget* parent) : QWidget(parent), border_(border) {
    // Such a bar has no layout and its three row pointers stay null, so setSpacing() must not be
    // called on it: it dereferences layout().
    if (rows == Rows::none)
        return;
    left_ = new CommandRow(this);
    centre_ = new CommandRow(this);
    right_ = new CommandRow(this);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    row->addWidget(left_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // With centreApart the centre row stays a child outside the layout, and the header positions
    // it by hand. In the row, two equal stretches centre it only in the space left over: in a bar
    // 1000 wide without margins, with rows of 300, 200 and 100, each stretch gets 200 and the
    // centre row's middle falls at 600, not 500.
    if (rows == Rows::inRow) {
        row->addWidget(centre_, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }
    row->addWidget(right_, 0, Qt::AlignVCenter);
}

void WebBar::paintEvent(QPaintEvent*) {
    const BrandColor& colors = BrandColor::instance();
    QPainter p(this);
    p.fillRect(rect(), argb(colors.surface));
    const QColor line = argb(colors.neutral);
    switch (border_) {
        case Border::bottom:
            p.fillRect(QRect(0, height() - kBorder, width(), kBorder), line);
            break;
        case Border::right:
            p.fillRect(QRect(width() - kBorder, 0, kBorder, height()), line);
            break;
        case Border::top:
            p.fillRect(QRect(0, 0, width(), kBorder), line);
            break;
    }
}

// Adds the border's thickness on the side that carries the line: the header's bottom spacing of 0
// becomes 2. The margins are replaced, not added to the former ones, so repeated rebuilds do not
// make them grow.
void WebBar::setSpacing(QMargins spacing) {
    switch (border_) {
        case Border::bottom:
            spacing.setBottom(spacing.bottom() + kBorder);
            break;
        case Border::right:
            spacing.setRight(spacing.right() + kBorder);
            break;
        case Border::top:
            spacing.setTop(spacing.top() + kBorder);
            break;
    }
    layout()->setContentsMargins(spacing);
}

CommandRow::CommandRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
}

// A divider yields an empty string, the same mark refill() uses, so the two lists compare position
// by position.
QStringList CommandRow::keys() const {
    QStringList result;
    for (QWidget* view : views_) {
        if (auto* button = qobject_cast<WebCommandButton*>(view))
            result.append(button->item().key);
        else
            result.append(QString());
    }
    return result;
}

void CommandRow::refill(const QList<WebCommandItem>& commands) {
    QStringList wanted;
    for (const WebCommandItem& c : commands)
        wanted.append(c.type == CommandItemType::item ? c.key : QString());
    // Equal lists mean the same commands in the same order, so views_[i] belongs to commands[i]
    // and each button can take its new state in place. One command added, removed or moved makes
    // the whole row anew.
    if (wanted == keys()) {
        for (int i = 0; i < views_.size(); ++i) {
            if (auto* button = qobject_cast<WebCommandButton*>(views_[i]))
                button->setItem(commands[i]);
        }
        registerTourTargets();
        return;
    }
    for (QWidget* view : views_) {
        // Out of the tree at once, so lookups in the same turn do not find it.
        view->hide();
        view->setParent(nullptr);
        // Without a parent nothing else owns the view, so this call is what frees it; the delay
        // lets a button finish an event it may still be handling.
        view->deleteLater();
    }
    views_ = showBottomItems(this, commands);
    for (QWidget* view : views_) {
        layout()->addWidget(view);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        view->show();
    }
    registerTourTargets();
    updateGeometry();
}

void CommandRow::registerTourTargets() {
    // Again at every refill: the texts follow whether the user works anonymously.
    const auto bindings = WebTours::webDocTourBindings();
    for (QWidget* view : views_) {
        auto* button = qobject_cast<WebCommandButton*>(view);
        // A divider, or a command no tour points at, ends up at constEnd() and is passed over.
        const auto binding = button ? bindings.constFind(button->item().key) : bindings.constEnd();
        if (binding != bindings.constEnd())
            TourTarget::attach(button, binding->first, binding->second);
    }
}

WebHeader::WebHeader(QWidget* parent) : WebBar(Border::bottom, Rows::centreApart, parent) {
    setObjectName(QStringLiteral("web.header"));
    left_->setObjectName(QStringLiteral("web.header.left"));
    centre_->setObjectName(QStringLiteral("web.header.centre"));
    right_->setObjectName(QStringLiteral("web.header.right"));
}

// The order matters: the lists are reset before the rows read them, and the spacing and the left
// row are settled before placeCentre() measures them.
void WebHeader::rebuild() {
    WebMenus& menus = WebMenus::instance();
    menus.headerCommandsReset(OmniBloc::servicesOf(this).documentCount(), OmniBloc::flagsOf(this));
    const LayoutPage& page = LayoutPage::instance();
    setSpacing(QMargins(px(page.insetLeft), px(page.insetTop), 10, 0));
    // A hidden header gets empty lists, which removes its buttons, while the bar itself stays.
    const bool shown = page.headerVisible;
    left_->refill(shown ? menus.headerCommandsLeft : QList<WebCommandItem>());
    centre_->refill(shown ? menus.headerCommandsCenter : QList<WebCommandItem>());
    right_->refill(shown ? menus.headerCommandsRight : QList<WebCommandItem>());
    if (shown)
        TourTarget::attach(left_, QStringLiteral("web.header"), WebTours::stepFor(QStringLiteral("web.header")));
    else
        TourRegistry::instance().unregisterTarget(QStringLiteral("web.header"), left_);
    // New commands can change the centre row's width without resizing the header, so resizeEvent()
    // alone would not move it.
    placeCentre();
}

void WebHeader::resizeEvent(QResizeEvent* event) {
    WebBar::resizeEvent(event);
    placeCentre();
}

void WebHeader::placeCentre() {
    centre_->adjustSize();
    const QSize hint = centre_->sizeHint();
    const int top = px(LayoutPage::instance().insetTop);
    // Centred in the bar, unless that would lay it over the left commands of a narrow window.
    const int afterLeft = layout()->contentsMargins().left() + left_->sizeHint().width() + kCentreGap;
    // In a bar 1000 wide a centre row of 200 would start at 400; with a left margin of 10 and left
    // commands 450 wide it starts at 10 + 450 + 8 = 468 instead.
    const int x = std::max((width() - hint.width()) / 2, afterLeft);
    // Vertically the row is centred between the top inset and the border line: height 60, inset 10
    // and a row of 40 give 10 + (60 - 10 - 2 - 40) / 2 = 14.
    centre_->setGeometry(x, top + (height() - top - kBorder - hint.height()) / 2, hint.width(), hint.height());
    centre_->raise();
}

WebLeft::WebLeft(QWidget* parent) : WebBar(Border::right, Rows::none, parent) {
    setObjectName(QStringLiteral("web.left"));
}

// This bar has no rows to fill or space, so only the menu reset and the visibility remain.
void WebLeft::rebuild() {
    WebMenus::instance().leftCommandsReset(OmniBloc::servicesOf(this).documentCount());
    setVisible(LayoutPage::instance().leftVisible);
}

WebFooter::WebFooter(QWidget* parent) : WebBar(Border::top, Rows::inRow, parent) {
    setObjectName(QStringLiteral("web.footer"));
}

void WebFooter::rebuild() {
    WebMenus& menus = WebMenus::instance();
    menus.footerCommandsReset(OmniBloc::servicesOf(this).documentCount());
    const LayoutPage& page = LayoutPage::instance();
    setSpacing(QMargins(3, 0, 10, px(page.insetBottom)));
    // Unlike the header's, these rows are filled even when the footer is about to be hidden.
    left_->refill(menus.footerCommandsLeft);
    centre_->refill(menus.footerCommandsCenter);
    right_->refill(menus.footerCommandsRight);
    setVisible(page.footerVisible);
}

WebHeaderOver::WebHeaderOver(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("web.complete"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    hide();
}

void WebHeaderOver::build() {
    const BrandColor& colors = BrandColor::instance();
    // Kept so that rebuild() can tell when the translation has changed and the button needs a new
    // label.
    shownLabel_ = LocaleService::instance().translate(QStringLiteral("btm.web.compl.complete"));
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new MyIcon(BrandImage::instance().check, 22, colors.surface));
    row->addWidget(MySpacing::width(8));
    MyText::Options t;
    t.type = MyTextType::labelMedium;
    t.fontWeight = 700;
    t.fontSize = 17;
    t.color = colors.surface;
    t.maxLines = 1;
    t.softWrap = false;
    row->addWidget(new MyText(shownLabel_, t));

    MyButtonOptions o;
    o.buttonType = MyButtonType::elevated;
    o.backgroundColor = colors.accent;
    o.elevation = 6;
    o.radius = 0;
    o.padding = QMargins(20, 8, 20, 8);
    o.onPressed = [this] { tap(); };
    auto* button = new MyButton(content, o, this);
    button->setObjectName(QStringLiteral("button"));
    // The button fills its frame, whatever its content asks for.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // On the button: its content takes no pointer events.
    customTooltipNew(button, QStringLiteral("btm.web.compl.complete.tooltip"), colors.accent, std::nullopt, 240);
    if (button_) {
        layout()->replaceWidget(button_, button);
        button_->hide();
        button_->deleteLater();
    } else {
        layout()->addWidget(button);
    }
    button_ = button;
}

// The button is made only when it is to show and is either absent or labelled in another language;
// a label that goes stale while hidden is replaced at the next showing.
void WebHeaderOver::rebuild() {
    const bool visible = OmniBloc::flagsOf(this).completeButtonVisible;
    if (visible &&
        (!button_ || shownLabel_ != LocaleService::instance().translate(QStringLiteral("btm.web.compl.complete"))))
        build();
    setVisible(visible);
}

void WebHeaderOver::tap() {
    if (OmniBloc* bloc = OmniBloc::of(this))
        bloc->add(std::make_shared<const AuthenticationEvent>(true));
}
