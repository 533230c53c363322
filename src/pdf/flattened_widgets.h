#pragma once

#include "pdf/pdf_types.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace pdf {

// A PDF made only to be drawn: the pages of a document whose widget annotations have a normal
// appearance to show, each with those appearances drawn into its content and the widgets gone.
// An engine that draws no form widgets shows these pages as a reader shows the original ones.
struct FlattenedWidgets {
    std::vector<int> pages;           // 0-based pages of the document; page i of bytes is pages[i]
    std::vector<std::uint8_t> bytes;  // empty when no page has such a widget

    // The page of bytes that stands for a 0-based page of the document, or -1.
    int indexOf(int page) const;

    // Reads the document's bytes (never changed); only: the one 0-based page to look at, every
    // page when absent. Widgets that are hidden or not to be viewed stay undrawn. A file that
    // cannot be read, or that has nothing to draw, gives an empty result.
    static FlattenedWidgets of(std::span<const std::uint8_t> document, std::optional<int> only = std::nullopt);
};

// One qpdf reading of a document for its view: the pages as a reader shows them, and then, from the
// same reading, the copies that draw their widgets, a page or the rest at a time. The bytes must
// outlive it; one thread at a time.
class ViewReading {
public:
    // A file qpdf cannot read gives no pages and draws nothing.
    explicit ViewReading(std::span<const std::uint8_t> document);
    ViewReading(const ViewReading&) = delete;
    ViewReading& operator=(const ViewReading&) = delete;
    ~ViewReading();

    const std::vector<PdfPage>& pages() const;
    // Whether the 0-based page's widgets have been looked at.
    bool looked(int page) const;
    // The widgets of the 0-based page, or of every page not looked at yet, drawn into a copy; each
    // page is looked at once, so a page already given gives nothing.
    FlattenedWidgets flatten(std::optional<int> only = std::nullopt);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pdf
