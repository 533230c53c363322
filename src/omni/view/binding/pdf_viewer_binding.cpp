/*
 * Keeps one page view per binding and frees a replaced or orphaned one through deleteLater, so
 * that an event still running in it can finish.
 */
#include "omni/view/binding/pdf_viewer_binding.h"

PdfViewerBinding::PdfViewerBinding(int index, const std::shared_ptr<MultidocDocument>& document)
    : PdfViewerHandle(index, document) {}

PdfViewerBinding::~PdfViewerBinding() {
    if (_viewer)
        _viewer->deleteLater();
}

void PdfViewerBinding::setViewer(PdfPageView* viewer) {
    if (_viewer && _viewer != viewer)
        _viewer->deleteLater();
    _viewer = viewer;
    _viewerController->attach(viewer);
}
