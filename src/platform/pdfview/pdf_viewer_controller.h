#pragma once

#include "platform/pdfview/pdf_page_view.h"

#include <QPointer>

// What the document services drive a viewer through; it outlives the viewer it is attached to
// and does nothing while none is.
class PdfViewerController {
public:
    void attach(PdfPageView* view) { view_ = view; }
    PdfPageView* view() const { return view_; }
    bool isReady() const { return view_ && view_->isReady(); }
    bool isLoaded() const { return view_ && view_->isLoaded(); }
    double zoom() const { return view_ ? view_->zoom() : 1.0; }
    QPointF centerPosition() const { return view_ ? view_->centerPosition() : QPointF(); }
    QRectF visibleRect() const { return view_ ? view_->visibleRect() : QRectF(); }
    QSizeF documentSize() const { return view_ ? view_->documentSize() : QSizeF(); }
    std::vector<PdfViewPage> pages() const { return view_ ? view_->pages() : std::vector<PdfViewPage>{}; }
    QRectF pageRect(int pageNumber) const { return view_ ? view_->pageRect(pageNumber) : QRectF(); }
    void setZoom(double zoom, QPointF center) {
        if (view_)
            view_->setZoom(zoom, center);
    }
    void goToPage(int pageNumber) {
        if (view_)
            view_->goToPage(pageNumber);
    }
    void goToPage(int pageNumber, Qt::Alignment anchor) {
        if (view_)
            view_->goToPage(pageNumber, anchor);
    }
    // The 1-based page most of the view shows; none before the document is laid out.
    std::optional<int> currentPage() const { return view_ ? view_->currentPage() : std::nullopt; }
    void invalidate() {
        if (view_)
            view_->invalidate();
    }
    // Runs fn with the loaded document's pages; never when there is no viewer.
    void useDocument(std::function<void(const std::vector<PdfViewPage>&)> fn) {
        if (view_)
            view_->useDocument(std::move(fn));
    }

private:
    QPointer<PdfPageView> view_;
};
