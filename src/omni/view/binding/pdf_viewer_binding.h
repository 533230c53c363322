#pragma once

#include "documents/pdf_viewer_handle.h"
#include "platform/pdfview/pdf_viewer_controller.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

// A document's binding with its page view and the controller everything else drives it through.
class PdfViewerBinding : public PdfViewerHandle {
public:
    PdfViewerBinding(int index, const std::shared_ptr<MultidocDocument>& document);
    ~PdfViewerBinding() override;

    bool hasViewer() const override { return !_viewer.isNull(); }
    bool hasLoadedDocument() const override { return _viewer && _viewer->isLoaded(); }
    void invalidate() override { _viewerController->invalidate(); }

    // The binding owns the viewer; whoever shows it only parents it.
    void setViewer(PdfPageView* viewer);
    void setRef(std::vector<PdfViewPage> pages) { _viewerDocumentRef = std::move(pages); }

    std::shared_ptr<PdfViewerController> _viewerController = std::make_shared<PdfViewerController>();
    QPointer<PdfPageView> _viewer;
    // The pages of the loaded document, for the thumbnails.
    std::optional<std::vector<PdfViewPage>> _viewerDocumentRef;
};
