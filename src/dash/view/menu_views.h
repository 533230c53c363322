#pragma once

#include "auth/bloc/auth_menus.h"
#include "dash/bloc/menu_struct.h"
#include "theme/icons.h"

#include <QList>
#include <QWidget>

#include <functional>

// Where a dashboard entry goes whose key the login machine does not take; none sends it to the
// workspace machine above the menu. False: nothing took it.
using MenuSink = std::function<bool(const QString& key, DashEventPtr event)>;

// The content of the login pages' settings popup: titles, dividers and item rows, `width` wide.
// A tap on an item closes the popup and sends the item's event to the login machine (languages,
// settings, support, password, guide) or to the workspace machine (any other key).
QWidget* authMenu(const QList<AuthMenuStruct>& items, std::function<void()> closeMenu, int width,
                  QWidget* parent = nullptr);

// The content of the dashboard's popups. A disabled item, or one without an event, only closes
// the popup; "logout", "guide", "hidden", "auth.it" and "auth.en" go to the login machine and
// every other key to `other`. An event that no machine takes only closes the popup, with one
// FINE line.
QWidget* dashMenu(const QList<MenuStruct>& items, std::function<void()> closeMenu, int width, MenuSink other = {},
                  QWidget* parent = nullptr);

// The kit's glyph for a menu model's icon.
IconGlyph menuGlyph(const MenuIcon& icon);
