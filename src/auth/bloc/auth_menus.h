#pragma once

#include "dash/bloc/menu_struct.h"

enum class AuthMenuStructType { title, divider, item };

// "AuthMenuStructType." followed by the value's name.
QString authMenuStructTypeText(AuthMenuStructType type);

// A button of a login menu entry; no entry has any.
struct AuthMenuStructButton {};

// One entry of the login screens' settings menu.
struct AuthMenuStruct {
    explicit AuthMenuStruct(AuthMenuStructType rowType) : type(rowType) {}

    AuthMenuStructType type;
    std::optional<QString> key;
    bool enabled = true;
    bool selected = false;
    // Already translated.
    QString label;
    std::optional<QRgb> foreground;
    QList<AuthMenuStructButton> buttons;
    std::optional<QRgb> splash;
    std::optional<QString> image;
    std::optional<MenuIcon> icon;
    DashEventPtr event;

    QRgb color() const { return foreground.value_or(MenuStruct::C_ENABLE); }
    QRgb backgroundColor() const { return MenuStruct::C_TRANSPARENT; }
    QRgb splashColor() const { return splash.value_or(MenuStruct::C_SELECTED); }
};

// The model of the login screens' settings menu: a language block and a tools block.
class AuthMenus {
public:
    static AuthMenus& instance();
    // Tests: an empty menu again.
    static void resetInstance();

    QList<AuthMenuStruct> menu;

    // Rebuilds the whole list in the current language.
    static void reset();
    void addLanguages();
    void addTools();

private:
    AuthMenus() = default;
};
