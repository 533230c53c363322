/*
 * Opens the bytes with qpdf, walks the pages and keeps the public part of each page's record.
 */
#include "pdf/page_list.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_objects.h"

namespace pdf {

std::vector<PdfPage> readPageList(std::span<const std::uint8_t> bytes) {
    const auto qpdf = detail::openQpdf(bytes, false);
    std::vector<PdfPage> pages;
    // Opening stays outside the try, so its errors pass through unchanged.
    try {
        for (const detail::PageInfo& info : detail::readPages(*qpdf))
            pages.push_back(info.page);
    } catch (const std::exception& e) {
        throw PdfError(errors::open, std::string("cannot read the pages: ") + e.what());
    }
    return pages;
}

}  // namespace pdf
