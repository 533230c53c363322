#include "auth/bloc/auth_menus.h"

void AuthMenus::reset() {
    // The login page has no menu entries yet.
}
