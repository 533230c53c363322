#pragma once

#include "platform/pdfview/pdf_page_renderer.h"

#include <QImage>

#include <list>

// Rendered pictures, the least recently used dropped first once their bytes pass the limit.
class PdfRenderCache {
public:
    explicit PdfRenderCache(qint64 limitBytes) : limit_(limitBytes) {}

    // The picture of exactly that request, or a null image; a hit counts as a use.
    QImage find(const PdfRenderRequest& request);
    // The most recently used whole-page picture of a page, at any scale (to show while a better
    // one renders); null when there is none.
    QImage anyWholePage(int page) const;
    void insert(const PdfRenderRequest& request, const QImage& image);
    void clear();

    qint64 bytes() const { return bytes_; }
    qint64 limit() const { return limit_; }

private:
    struct Entry {
        PdfRenderRequest request;
        QImage image;
    };
    qint64 limit_;
    qint64 bytes_ = 0;
    std::list<Entry> entries_;  // most recent first
};
