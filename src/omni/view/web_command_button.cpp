#include "omni/view/web_command_button.h"

#include "omni/bloc/omni_bloc.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/theme_roles.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_button.h"
#include "widgets/my_divider.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"

#include <QBoxLayout>
#include <QPointer>

namespace {

// An outlined button is at least 64 wide.
constexpr int kMinWidth = 64;
constexpr int kRoom = MyButton::kShadowRoom;

}  // namespace

WebCommandButton::WebCommandButton(WebCommandItem item, QWidget* parent) : QWidget(parent), item_(std::move(item)) {
    setObjectName(QStringLiteral("command.") + item_.key);
    tooltip_ = customTooltipNew(this, QString(), BrandColor::instance().accent);
    rebuild();
}

void WebCommandButton::setItem(WebCommandItem item) {
    // The button is made again only when it looks different, so a hover survives a new state.
    const bool same = item.enabled == item_.enabled && item.active == item_.active && item.icon == item_.icon &&
                      item.text() == item_.text() && item.iconColor() == item_.iconColor() &&
                      item.textColor() == item_.textColor() && item.splashColor() == item_.splashColor();
    item_ = std::move(item);
    if (same)
        tooltip_->setKey(item_.tooltipKey.value_or(QString()));
    else
        rebuild();
}

void WebCommandButton::rebuild() {
    const BrandColor& colors = BrandColor::instance();
    tooltip_->setKey(item_.tooltipKey.value_or(QString()));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new MyIcon(webIconGlyph(item_.icon), 30, item_.iconColor()), 0, Qt::AlignHCenter);
    if (const QString text = item_.text(); !text.isEmpty()) {
        MyText::Options o;
        o.type = MyTextType::labelSmall;
        o.fontSize = 10;
        o.fontWeight = 800;
        o.maxLines = 1;
        o.softWrap = false;
        // The bar stays white in either theme: an inert command's label takes the light grey
        // that still reads, held back from the others.
        o.color = item_.enabled ? item_.textColor() : ThemeRoles::light(ColorRole::outline);
        o.textAlign = Qt::AlignHCenter;
        auto* label = new MyText(text, o);
        if (!item_.enabled)
            label->setObjectName(QStringLiteral("command.disabled"));
        column->addWidget(label, 0, Qt::AlignHCenter);
    }

    MyButtonOptions o;
    o.buttonType = MyButtonType::outlined;
    o.padding = QMargins(2, 2, 2, 2);
    o.radius = 4;
    o.splashColor = item_.splashColor();
    if (item_.active) {
        o.backgroundColor = colorOpacity(colors.accent, 0.18);
        o.borderColor = colors.accent;
    } else {
        o.backgroundColor = 0x00000000;
    }
    if (item_.enabled)
        o.onPressed = [this] { tap(); };
    auto* button = new MyButton(content, o, this);
    button->setObjectName(QStringLiteral("button"));
    if (!item_.enabled)
        button->setCursor(Qt::ArrowCursor);
    QPointer<MyButton> old = button_;
    button_ = button;
    button_->setGeometry(rect().adjusted(-kRoom, -kRoom, kRoom, kRoom));
    button_->show();
    // A toggle pressed with the keys keeps them: hidden with the focus, the old button would
    // hand it on to the next command.
    if (old && old->hasFocus() && button_->isEnabled())
        button_->setFocus(Qt::OtherFocusReason);
    if (old) {
        old->hide();
        old->deleteLater();
    }
    updateGeometry();
}

QSize WebCommandButton::sizeHint() const {
    // The kit's buttons keep room for a shadow this outlined one never casts: the bar's
    // buttons abut, the room lying outside this widget.
    const QSize hint = button_->sizeHint() - QSize(2 * kRoom, 2 * kRoom);
    return {std::max(hint.width(), kMinWidth), hint.height()};
}

void WebCommandButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    button_->setGeometry(rect().adjusted(-kRoom, -kRoom, kRoom, kRoom));
}

void WebCommandButton::tap() {
    if (const DashEventPtr event = item_.tapEvent()) {
        if (OmniBloc* bloc = OmniBloc::of(this))
            bloc->add(event);
    }
}

QList<QWidget*> showBottomItems(QWidget* parent, const QList<WebCommandItem>& commands) {
    QList<QWidget*> views;
    for (const WebCommandItem& command : commands) {
        if (command.type == CommandItemType::divider)
            views.append(new MyDivider(10, parent));
        else
            views.append(new WebCommandButton(command, parent));
    }
    return views;
}

void showBottomItemsMultiple(QBoxLayout* row, const QList<WebCommandItem>& left, const QList<WebCommandItem>& centre,
                             const QList<WebCommandItem>& right) {
    QWidget* parent = row->parentWidget();
    for (QWidget* view : showBottomItems(parent, left))
        row->addWidget(view);
    row->addStretch(1);
    for (QWidget* view : showBottomItems(parent, centre))
        row->addWidget(view);
    row->addStretch(1);
    for (QWidget* view : showBottomItems(parent, right))
        row->addWidget(view);
}
