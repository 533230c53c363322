#pragma once

namespace pdf {

// A rectangle on the unrotated page, in points from the visible box's left and top edges.
struct PagePlacement {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    bool operator==(const PagePlacement&) const = default;
};

// Maps a rectangle given on the page as displayed (after a clockwise rotation of 0, 90, 180 or
// 270 degrees; x and y from the displayed left and top edges) onto the unrotated page whose
// visible box is pageWidth x pageHeight.
PagePlacement placeOnUnrotatedPage(int rotation, double pageWidth, double pageHeight, double x, double y, double width,
                                   double height);

}  // namespace pdf
