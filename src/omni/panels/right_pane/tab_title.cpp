/*
 * Builds the title row of a tab in one pass: the title, then, for a positive count, a counter and
 * a command icon that can be tapped. It keeps no state, so a changed count needs a new row.
 */
#include "omni/panels/right_pane/tab_title.h"

#include "core/locale_service.h"
#include "theme/brand_color.h"
#include "theme/theme_roles.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_container.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"

#include <QHBoxLayout>

QWidget* tabTitle(const QString& emptyKey, const QString& titleKey, const QString& titleTooltipKey,
                  const QString& commandTooltipKey, int count, const IconGlyph& icon, std::optional<QRgb> iconColor,
                  std::function<void()> onTap, QWidget* parent) {
    const BrandColor& colors = BrandColor::instance();
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("tab.title"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MyText::Options t;
    t.type = MyTextType::labelSmall;
    t.fontSize = 14;
    t.fontWeight = 700;
    // The pane stays white in either theme; its grey read too faint as a title.
    t.color = ThemeRoles::light(ColorRole::ink);
    t.muted = true;
    t.maxLines = 1;
    t.ellipsis = false;
    t.softWrap = false;
    // A count of 0 picks emptyKey and any other picks titleKey; a negative one still leaves at the
    // early return below with the title alone.
    const QString key = count != 0 ? titleKey : emptyKey;
    // The upper case is applied to the translation, not to the key, which has to reach the lookup
    // unchanged.
    auto* title = new MyText(LocaleService::instance().translate(key).toUpper(), t, row);
    title->setObjectName(QStringLiteral("tab.title.text"));
    customTooltipNew(title, titleTooltipKey, colors.primary, std::nullopt, 300);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    if (count <= 0)
        return row;

    // A copy of the title's options, so weight, muting and the single line carry over and a change
    // to them above reaches the counter too.
    MyText::Options c = t;
    c.fontSize = 12;
    c.color = colors.accent;
    // The stretches before and after the counter share the free width, which puts it midway
    // between the title and the command and pushes the command to the right end.
    layout->addStretch(1);
    auto* counter = new MyText(QStringLiteral("(") + QString::number(count) + QStringLiteral(")"), c, row);
    counter->setObjectName(QStringLiteral("tab.title.count"));
    layout->addWidget(counter, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    auto* glyph = new MyIcon(icon, 24, iconColor.value_or(colors.accent));
    MyContainerOptions o;
    o.padding = QMargins();
    o.color = 0x00000000;
    o.onTap = std::move(onTap);
    auto* command = new MyContainer(glyph, o, row);
    command->setObjectName(QStringLiteral("tab.title.command"));
    command->setCursor(Qt::PointingHandCursor);
    customTooltipNew(command, commandTooltipKey, colors.primary);
    layout->addWidget(command, 0, Qt::AlignVCenter);
    return row;
}
