#pragma once

#include "pdf/pdf_types.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pdf {

// The pages of the bytes with their boxes and rotation, read in place: qpdf reads only the
// cross-reference data and the page tree, never the pages' contents, and nothing is copied. Fails
// with PdfError (errors::open) when the bytes are not a PDF qpdf can read.
std::vector<PdfPage> readPageList(std::span<const std::uint8_t> bytes);

}  // namespace pdf
