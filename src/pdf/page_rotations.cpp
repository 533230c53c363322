/*
 * Opens the bytes with qpdf and collects one rotation per page, in the order readPages gives them.
 */
#include "pdf/page_rotations.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_objects.h"

namespace pdf {

std::vector<int> pageRotations(std::span<const std::uint8_t> bytes) {
    const auto qpdf = detail::openQpdf(bytes, false);
    std::vector<int> rotations;
    // Only errors from reading the pages are reworded here; those from opening pass through.
    try {
        for (const detail::PageInfo& info : detail::readPages(*qpdf))
            rotations.push_back(info.page.rotation);
    } catch (const std::exception& e) {
        throw PdfError(errors::open, std::string("cannot read the pages: ") + e.what());
    }
    return rotations;
}

}  // namespace pdf
