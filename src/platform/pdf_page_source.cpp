/*
 * Draws PDF pages from the loaded document or from copies with the widgets flattened in. load()
 * comes first and creates the reading that the page list and the copies depend on. render() then
 * picks a source for each page, making copies on demand.
 */
#include "platform/pdf_page_source.h"

#include "core/byte_view.h"

PdfPageSource::~PdfPageSource() = default;

bool PdfPageSource::load(QByteArray bytes) {
    bytes_ = std::move(bytes);
    // The buffer and the reading both work on bytes_, so it must stay unchanged while they are in
    // use.
    buffer_.setData(bytes_);
    buffer_.open(QIODevice::ReadOnly);
    document_.load(&buffer_);
    if (document_.status() != QPdfDocument::Status::Ready)
        return false;
    reading_ = std::make_unique<pdf::ViewReading>(byteSpan(bytes_));
    return true;
}

const std::vector<pdf::PdfPage>& PdfPageSource::pages() const {
    static const std::vector<pdf::PdfPage> none;
    return reading_ ? reading_->pages() : none;
}

void PdfPageSource::prepareWidgets(std::optional<int> only) {
    if (!reading_)
        return;
    pdf::FlattenedWidgets flattened = reading_->flatten(only);
    if (flattened.pages.empty())
        return;
    // On the heap because the document keeps a pointer to the buffer beside it, which must not
    // move when copies_ grows.
    auto copy = std::make_unique<Copy>();
    copy->buffer.setData(toByteArray(flattened.bytes));
    copy->buffer.open(QIODevice::ReadOnly);
    copy->document.load(&copy->buffer);
    // A copy the engine reads otherwise than qpdf wrote it is not used.
    if (copy->document.status() != QPdfDocument::Status::Ready ||
        copy->document.pageCount() != static_cast<int>(flattened.pages.size()))
        return;
    copy->widgets.pages = std::move(flattened.pages);
    copies_.push_back(std::move(copy));
}

PdfPageSource::Copy* PdfPageSource::copyOf(int page) const {
    for (const auto& copy : copies_) {
        if (copy->widgets.indexOf(page) >= 0)
            return copy.get();
    }
    return nullptr;
}

bool PdfPageSource::drawsWidgets(int page) const { return copyOf(page) != nullptr; }

QImage PdfPageSource::render(int page, QSize imageSize, QPdfDocumentRenderOptions options) {
    if (options.renderFlags().testFlag(QPdfDocumentRenderOptions::RenderFlag::Annotations)) {
        // Called without a page, this covers all pages not looked at yet, so later ones need no
        // further pass.
        if (reading_ && !reading_->looked(page))
            prepareWidgets();
        // A copy holds only some pages, so the number is translated: in a copy of pages 2 and 5,
        // page 5 is drawn as index 1. Without a copy, the original document is used.
        if (Copy* copy = copyOf(page))
            return copy->document.render(copy->widgets.indexOf(page), imageSize, options);
    }
    return document_.render(page, imageSize, options);
}
