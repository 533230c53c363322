#pragma once

#include "omni/bloc/web_menu_items.h"
#include "theme/icons.h"

// The kit's glyph of a workspace command or global menu role.
const IconGlyph& webIconGlyph(WebIcon icon);
