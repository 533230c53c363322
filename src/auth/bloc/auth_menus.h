#pragma once

#include "platform/bloc/menu_row.h"

#include <QList>

enum class AuthMenuStructType { title, divider, item };

// "AuthMenuStructType." followed by the value's name.
QString authMenuStructTypeText(AuthMenuStructType type);

// A button of a login menu entry; no entry has any.
struct AuthMenuStructButton {};

// One entry of the login screens' settings menu.
struct AuthMenuStruct : MenuRow {
    explicit AuthMenuStruct(AuthMenuStructType rowType) : type(rowType) {}

    AuthMenuStructType type;
    // Already translated.
    QString label;
    QList<AuthMenuStructButton> buttons;

    QRgb color() const { return foreground.value_or(C_ENABLE); }
    QRgb backgroundColor() const { return C_TRANSPARENT; }
    QRgb splashColor() const { return splash.value_or(C_SELECTED); }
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
