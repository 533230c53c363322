#pragma once

#include "auth/bloc/auth_menus.h"
#include "dash/bloc/menu_struct.h"
#include "omni/tour/tour.h"
#include "theme/icons.h"

#include <QList>
#include <QWidget>

#include <functional>

class AuthBloc;

// Where a dashboard entry goes whose key the login machine does not take; none sends it to the
// workspace machine above the menu. False: nothing took it.
using MenuSink = std::function<bool(const QString& key, DashEventPtr event)>;

// The steps of the login tour's targets in the settings popup; a target only where its step is given.
struct AuthMenuTourSteps {
    // The language rows (those before the first divider), gathered in one target "auth.lang".
    TourStepPtr lang;
    // The rows "settings", "support" and "password": "auth.sett", "auth.faq", "auth.recovery".
    TourStepPtr sett;
    TourStepPtr faq;
    TourStepPtr recovery;
};

// The content of the login pages' settings popup: titles, dividers and item rows, `width` wide.
// A tap on an item closes the popup and sends the item's event to the login machine (languages,
// settings, support, password, guide) or to the workspace machine (any other key).
QWidget* authMenu(const QList<AuthMenuStruct>& items, std::function<void()> closeMenu, int width,
                  const AuthMenuTourSteps& steps = {}, QWidget* parent = nullptr);

// The content of the dashboard's popups. A disabled item, or one without an event, only closes
// the popup; "logout", "guide", "hidden", "auth.it" and "auth.en" go to the login machine and
// every other key to `other`. An event that no machine takes only closes the popup, with one
// FINE line.
QWidget* dashMenu(const QList<MenuStruct>& items, std::function<void()> closeMenu, int width, MenuSink other = {},
                  QWidget* parent = nullptr);

// The kit's glyph for a menu model's icon.
IconGlyph menuGlyph(const MenuIcon& icon);

// Tells over view, while it shows, what the login machine could not do for one of its menu
// entries or its sign-in button (a page the browser did not open), as a bar of SnackBar::kReadMs.
// Once per view, however often it is called.
void tellPageFailures(QWidget* view, AuthBloc* bloc);
