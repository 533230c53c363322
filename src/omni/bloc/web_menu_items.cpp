/*
 * Resolves what a command shows from its optional fields, and writes the two type enums as text.
 * Being disabled overrides every custom colour.
 */
#include "omni/bloc/web_menu_items.h"

#include "core/locale_service.h"

QString toText(CommandItemType type) {
    return type == CommandItemType::divider ? QStringLiteral("CommandItemType.divider")
                                            : QStringLiteral("CommandItemType.item");
}

QString toText(WebMenuType type) {
    switch (type) {
        case WebMenuType::divider:
            return QStringLiteral("WebMenuType.divider");
        case WebMenuType::item:
            return QStringLiteral("WebMenuType.item");
        case WebMenuType::img:
            return QStringLiteral("WebMenuType.img");
    }
    return {};
}

QString WebCommandItem::text() const {
    // The key is looked up on every call, so the label is not fixed when the command is built.
    if (labelKey)
        return LocaleService::instance().translate(*labelKey);
    return label.value_or(QString());
}

// Disabled wins over active, and active over normal: an active command without activeColor is blue
// even if normalColor is set.
QRgb WebCommandItem::iconColor() const {
    if (!enabled)
        return kDisabled;
    if (active)
        return activeColor.value_or(kBlue);
    return normalColor.value_or(kGreen);
}

QRgb WebCommandItem::textColor() const { return enabled ? labelColor.value_or(kGreen) : kDisabled; }

// A zero QRgb has zero alpha, so a disabled command's splash is fully transparent.
QRgb WebCommandItem::splashColor() const { return enabled ? splash.value_or(kGreen) : 0x00000000; }
