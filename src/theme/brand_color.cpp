/*
 * Holds the one shared palette, built on first use.
 */
#include "theme/brand_color.h"

const BrandColor& BrandColor::instance() {
    static const BrandColor colors;
    return colors;
}
