/*
 * Turns a rectangle back from the displayed page to the unrotated one, with one case for each
 * quarter turn.
 */
#include "pdf/page_geometry.h"

namespace pdf {

PagePlacement placeOnUnrotatedPage(int rotation, double pageWidth, double pageHeight, double x, double y, double width,
                                   double height) {
    // The folding makes -90 count as 270.
    switch (((rotation % 360) + 360) % 360) {
        case 90:
            // On a 600 x 800 page, x 10, y 20, width 100, height 50 gives left 20, top 690, width
            // 50, height 100.
            return {y, pageHeight - x - width, height, width};
        case 180:
            return {pageWidth - x - width, pageHeight - y - height, width, height};
        case 270:
            return {pageWidth - y - height, x, height, width};
        default:
            return {x, y, width, height};
    }
}

}  // namespace pdf
