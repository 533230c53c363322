#pragma once

#include "dash/bloc/menu_struct.h"

// The dashboard's menus, rebuilt in place from the settings document, its permissions and the
// signer settings after every sign-in and dashboard change. One instance for the run.
class DashMenus {
public:
    static DashMenus& instance();
    // Tests: empty lists again.
    static void resetInstance();

    // Dashboards, tools, support, logout.
    QList<MenuStruct> layouts;
    // Emptied by every rebuild and filled by nothing.
    QList<MenuStruct> settings;
    QList<MenuStruct> languages;

    // Labels are translated now and keep this language until the next reset.
    void reset();
    void addLanguages();

private:
    DashMenus() = default;
};
