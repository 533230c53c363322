#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pdf {

// The clockwise rotation of each page in degrees (0, 90, 180 or 270; the page tree's /Rotate as
// inherited, any other value as 0), read in place: qpdf reads only the cross-reference data and
// the page tree of the bytes, never the pages' contents, and nothing is copied. Fails with
// PdfError (errors::open) when the bytes are not a PDF qpdf can read.
std::vector<int> pageRotations(std::span<const std::uint8_t> bytes);

}  // namespace pdf
