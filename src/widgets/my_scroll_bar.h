#pragma once

class QScrollArea;

// The kit's scroll bars: a thin rounded grey thumb over a clear track, with no arrows, the same
// in both themes, so a list scrolls without a system bar across the white panels.
namespace MyScrollBar {

inline constexpr int kWidth = 8;

// Gives both bars of `area` the kit's look.
void apply(QScrollArea* area);

}  // namespace MyScrollBar
