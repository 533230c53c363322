#pragma once

#include "platform/bloc/dash_event.h"

#include <QRgb>
#include <QString>

#include <optional>

// What a command or menu entry shows as its icon, by role; the views draw each one with the
// kit's icon of that role.
enum class WebIcon {
    menu,
    cloudUpload,
    editDocument,
    timestamp,
    zoomIn,
    zoomOut,
    save,
    sidePanel,
    info,
    liveHelp,
    support,
    login,
    logout
};

enum class CommandItemType { divider, item };
// "CommandItemType." and the value's name.
QString toText(CommandItemType type);

// One command of a workspace bar and the event a tap sends.
struct WebCommandItem {
    static constexpr QRgb kDisabled = 0xFF9A9696;
    static constexpr QRgb kGreen = 0xFF1E8B3C;
    static constexpr QRgb kBlue = 0xFF235789;

    QString key;
    CommandItemType type = CommandItemType::item;
    bool enabled = true;
    bool active = false;
    WebIcon icon = WebIcon::menu;
    std::optional<QString> label;
    // Translated when shown; wins over label.
    std::optional<QString> labelKey;
    std::optional<QString> tooltipKey;
    std::optional<QRgb> normalColor;
    std::optional<QRgb> activeColor;
    std::optional<QRgb> labelColor;
    std::optional<QRgb> splash;
    DashEventPtr event;

    QString text() const;
    QRgb iconColor() const;
    QRgb textColor() const;
    QRgb splashColor() const;
    // What a tap sends: the event of an enabled command, else nothing.
    DashEventPtr tapEvent() const { return enabled ? event : nullptr; }
};

enum class WebMenuType { divider, item, img };
// "WebMenuType." and the value's name.
QString toText(WebMenuType type);

// One entry of the workspace's global menu.
struct WebMenuItem {
    static constexpr QRgb C_ENABLE = 0xFF6E6F71;
    static constexpr QRgb C_DISABLE = 0xFFC9CBCE;

    WebMenuType type = WebMenuType::item;
    QString key;
    bool enabled = true;
    bool selected = false;
    // Already translated.
    QString label;
    std::optional<QString> tooltipKey;
    std::optional<QRgb> itemColor;
    std::optional<QRgb> itemSplash;
    std::optional<QString> image;
    std::optional<WebIcon> icon;
    DashEventPtr event;

    QRgb color() const { return enabled ? itemColor.value_or(C_ENABLE) : C_DISABLE; }
    QRgb backgroundColor() const { return 0x00000000; }
    QRgb splashColor() const { return enabled ? itemSplash.value_or(0xFF235789) : 0x00000000; }
};
