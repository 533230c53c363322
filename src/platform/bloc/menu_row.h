#pragma once

#include "platform/bloc/dash_event.h"

#include <QRgb>
#include <QString>

#include <optional>

// The icon of a menu entry: a named icon of the kit, or a code point of the icon font. The view
// draws it; the model only names it.
struct MenuIcon {
    QString name;
    char32_t codePoint = 0;

    static MenuIcon named(QString iconName) { return {std::move(iconName), 0}; }
    static MenuIcon glyph(char32_t point) { return {QString(), point}; }
    bool operator==(const MenuIcon&) const = default;
};

// What an entry of any menu model holds: its key and state, what it shows and the event choosing
// it sends. The menus' own entries add their type and texts.
struct MenuRow {
    static constexpr QRgb C_ENABLE = 0xFF6E6F71;
    static constexpr QRgb C_DISABLE = 0xFFC9CBCE;
    static constexpr QRgb C_SELECTED = 0xFF235789;
    static constexpr QRgb C_TRANSPARENT = 0x00000000;

    std::optional<QString> key;
    bool enabled = true;
    bool selected = false;
    std::optional<QRgb> splash;
    std::optional<QRgb> foreground;
    std::optional<QString> image;
    std::optional<MenuIcon> icon;
    DashEventPtr event;
};
