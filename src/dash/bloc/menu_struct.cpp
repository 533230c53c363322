/*
 * Turns a menu entry's selected and enabled flags into its colours: selection outranks disabling
 * except for the text, and an enabled, unselected entry takes its own optional colour or a
 * constant.
 */
#include "dash/bloc/menu_struct.h"

QString menuStructTypeText(MenuStructType type) {
    // Indexed by the enumerator's value, so the order must match MenuStructType.
    static const char* const names[] = {"title", "divider", "item"};
    return QStringLiteral("MenuStructType.") + QLatin1String(names[static_cast<int>(type)]);
}

QRgb MenuStruct::color() const {
    if (!enabled)
        return C_DISABLE;
    return foreground.value_or(C_ENABLE);
}

QRgb MenuStruct::iconColor() const { return selected ? C_SELECTED : color(); }

QRgb MenuStruct::backgroundColor() const {
    if (selected)
        return C_SELECTED;
    if (!enabled)
        return C_DISABLE;
    return background.value_or(C_TRANSPARENT);
}

QRgb MenuStruct::splashColor() const {
    if (selected)
        return C_SELECTED;
    if (!enabled)
        return C_DISABLE;
    return splash.value_or(C_SELECTED);
}
