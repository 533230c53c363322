#pragma once

#include <QCache>
#include <QImage>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class MultidocDocument;

// Pictures of a document's pages for the thumbnails. Each is drawn in a worker from the bytes the
// viewer shows and kept until the document's bytes change (a new view name) or the cache is full.
class PageImages {
public:
    static PageImages& instance();
    static void resetInstance();

    // Sharper than this is never drawn, however large the box.
    static constexpr double kMaxDpi = 300;
    // The pictures kept, in bytes.
    static constexpr int kCacheBytes = 64 * 1024 * 1024;

    // The 1-based page fitted into size (its proportions kept), at most kMaxDpi; a null image when
    // the document has no PDF to show or the page does not exist.
    QCoro::Task<QImage> pageImage(std::shared_ptr<MultidocDocument> document, int page, QSize size);

    // Called in the worker before a page is drawn (tests check where drawing runs).
    static void setDrawObserver(std::function<void(int page)> observer);

private:
    PageImages();
    QCache<QString, QImage> cache_;
};
