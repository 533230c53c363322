#pragma once

#include "documents/document_viewers.h"
#include "documents/fields_viewer.h"
#include "omni/bloc/omni_services.h"
#include "omni/view/binding/pdf_viewer_binding.h"

#include <QPointF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class MultidocDocument;
class QWidget;

// The viewers of the open documents: one binding and page view per document, their callbacks,
// the page overlays with the field controls, the swipe between documents and the double-tap
// zoom. It is also the viewer the field registry places new fields with, and the one the
// document services ask about bindings.
class MultidocViewers : public FieldsViewer, public DocumentViewers, public WorkspaceViewer {
public:
    // Once a viewer is ready and has waited this long, it zooms out by this factor about its centre.
    static constexpr qint64 kReadyZoomDelayMs = 100;
    static constexpr double kReadyZoomFactor = 0.8;

    static MultidocViewers& instance();

    // A binding and viewer for every document not yet rendered, the placeholder included.
    // Failures arrive as QLCException.
    QCoro::Task<> createPdfHandles() override;
    std::shared_ptr<PdfViewerBinding> instanceHandle(int index, const std::shared_ptr<MultidocDocument>& document);
    std::shared_ptr<PdfViewerBinding> getHandle(int index) const;
    std::shared_ptr<PdfViewerBinding> getHandleByKey(const QString& key) const;
    std::shared_ptr<PdfViewerBinding> getViewerSelectedHandle() const;
    // Only when the selected document has a binding.
    std::shared_ptr<PdfViewerController> getViewerSelectedController() const;
    void _resetGesture();

    // The viewer's callbacks and overlays, public so the workspace and tests can reach them.
    static PdfViewerParams viewerParams(const std::weak_ptr<PdfViewerBinding>& binding);
    void onViewerReady(const std::shared_ptr<PdfViewerBinding>& binding);
    std::vector<QWidget*> buildPageOverlays(const std::shared_ptr<PdfViewerBinding>& binding, const PdfViewPage& page);
    void pointerDown();
    void pointerMove(const std::shared_ptr<PdfViewerBinding>& binding, QPointF delta);
    void doubleTap(const std::shared_ptr<PdfViewerBinding>& binding);

    // DocumentViewers (and WorkspaceViewer)
    std::optional<int> bindingIndex(const QString& docKey) const override;
    std::optional<int> documentPages(const QString& docKey) const override;

    // WorkspaceViewer: the selected document's viewer
    bool selectedReady() const override;
    int viewerPage() const override;
    void goToPage(int page, Anchor anchor) override;
    void zoomBy(double factor) override;
    void relayout() override;
    void invalidate(const QString& docKey) override;

    // FieldsViewer
    int currentPage() const override;
    void withPageGeometry(int page, std::function<void(const ViewerPageGeometry&)> fn) override;

private:
    MultidocViewers() = default;
};
