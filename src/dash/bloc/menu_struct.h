#pragma once

#include "platform/bloc/menu_row.h"

#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

enum class MenuStructType { title, divider, item };

// "MenuStructType." followed by the value's name.
QString menuStructTypeText(MenuStructType type);

// One entry of the dashboard menus: what it shows and the event choosing it sends.
struct MenuStruct : MenuRow {
    explicit MenuStruct(MenuStructType rowType) : type(rowType) {}

    MenuStructType type;
    std::optional<QString> label;
    // Translated when shown; wins over label.
    std::optional<QString> labelKey;
    std::optional<QString> tooltipKey;
    std::optional<QRgb> background;

    // Text colour; selection does not change it.
    QRgb color() const;
    QRgb iconColor() const;
    QRgb backgroundColor() const;
    QRgb splashColor() const;
};
