/*
 * Renders single PDF pages to pictures in a worker and caches them by view name, page and box
 * size. A request looks in the cache first; on a miss the worker opens its own PDF document from
 * the shown bytes, draws the page and drops the document. The cache is used only by pageImage, not
 * by the worker function, so drawing needs no lock on it.
 */
#include "documents/page_images.h"

#include "core/models/multidoc_document.h"
#include "core/worker.h"
#include "platform/pdf_page_source.h"

#include <algorithm>
#include <cmath>

namespace {

std::unique_ptr<PageImages>& holder() {
    static std::unique_ptr<PageImages> images;
    return images;
}

std::function<void(int)>& drawObserver() {
    static std::function<void(int)> observer;
    return observer;
}

// Runs in a worker: the PDF engine's document is made, used and dropped there.
QImage drawPage(QByteArray bytes, int page, QSize size) {
    if (drawObserver())
        drawObserver()(page);
    PdfPageSource pdf;
    // Callers count pages from 1, the PDF document from 0. A null result is returned but not
    // cached, so the next request tries again.
    if (!pdf.load(std::move(bytes)) || page < 1 || page > pdf.pageCount())
        return {};
    const QSizeF points = pdf.document().pagePointSize(page - 1);
    if (points.isEmpty())
        return {};
    pdf.prepareWidgets(page - 1);
    const double fit = std::min(size.width() / points.width(), size.height() / points.height());
    // Page sizes are in points, 72 to the inch. A 595 by 842 page in a 200 by 200 box gets the
    // scale 0.2375 and 141 by 200 pixels; the cap of about 4.17 matters only for large boxes.
    const double scale = std::min(fit, PageImages::kMaxDpi / 72.0);
    const QSize pixels(std::max(1, int(std::lround(points.width() * scale))),
                       std::max(1, int(std::lround(points.height() * scale))));
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    return pdf.render(page - 1, pixels, options);
}

}  // namespace

PageImages::PageImages() : cache_(kCacheBytes) {}

PageImages& PageImages::instance() {
    auto& images = holder();
    if (!images)
        images.reset(new PageImages());
    return *images;
}

void PageImages::resetInstance() { holder().reset(); }

void PageImages::setDrawObserver(std::function<void(int page)> observer) { drawObserver() = std::move(observer); }

QCoro::Task<QImage> PageImages::pageImage(std::shared_ptr<MultidocDocument> document, int page, QSize size) {
    if (!document || size.isEmpty())
        co_return QImage();
    const std::optional<QByteArray>& shown = document->contentToView ? document->contentToView : document->content;
    if (!shown || shown->isEmpty())
        co_return QImage();
    const QString key = document->viewName + QLatin1Char('|') + QString::number(page) + QLatin1Char('|') +
                        QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
    if (const QImage* kept = cache_.object(key))
        co_return *kept;
    const QImage image = co_await Worker::run(drawPage, *shown, page, size);
    // Looked up again: the instance may have been reset while the page was drawn.
    if (!image.isNull())
        PageImages::instance().cache_.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
    co_return image;
}
