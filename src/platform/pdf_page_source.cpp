#include "platform/pdf_page_source.h"

#include "core/byte_view.h"

bool PdfPageSource::load(QByteArray bytes) {
    bytes_ = std::move(bytes);
    buffer_.setData(bytes_);
    buffer_.open(QIODevice::ReadOnly);
    document_.load(&buffer_);
    return document_.status() == QPdfDocument::Status::Ready;
}

void PdfPageSource::prepareWidgets(std::optional<int> only) {
    if (document_.status() != QPdfDocument::Status::Ready)
        return;
    pdf::FlattenedWidgets flattened = pdf::FlattenedWidgets::of(byteSpan(bytes_), only);
    if (flattened.pages.empty())
        return;
    copyBuffer_.setData(toByteArray(flattened.bytes));
    copyBuffer_.open(QIODevice::ReadOnly);
    copy_.load(&copyBuffer_);
    // A copy the engine reads otherwise than qpdf wrote it is not used.
    if (copy_.status() == QPdfDocument::Status::Ready && copy_.pageCount() == static_cast<int>(flattened.pages.size()))
        widgets_.pages = std::move(flattened.pages);
}

bool PdfPageSource::drawsWidgets(int page) const { return widgets_.indexOf(page) >= 0; }

QImage PdfPageSource::render(int page, QSize imageSize, QPdfDocumentRenderOptions options) {
    if (options.renderFlags().testFlag(QPdfDocumentRenderOptions::RenderFlag::Annotations)) {
        if (const int inCopy = widgets_.indexOf(page); inCopy >= 0)
            return copy_.render(inCopy, imageSize, options);
    }
    return document_.render(page, imageSize, options);
}
