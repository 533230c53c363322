#pragma once

#include "platform/pdfview/pdf_page_renderer.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include <functional>
#include <optional>
#include <vector>

class PdfPageView;
class QWidget;

// How a page view looks and what it tells its owner. Coordinates of the laid-out document are in
// page units (points), y downwards; view units are document units times the zoom.
struct PdfViewerParams {
    double margin = 8;  // around and between pages
    QColor backgroundColor = QColor::fromRgba(0xFFE1E3E5);
    QColor pageEdgeColor = QColor::fromRgba(0xFFB6B9BC);
    double maxScale = 8;
    double minScale = 1;
    // The scale that shows a whole page serves as the minimum instead of minScale.
    bool useFitScaleAsMinScale = true;
    bool annotations = true;
    // Above this zoom a page is rendered once at this scale and the visible part again sharp.
    double onePassRenderingScaleThreshold = 200.0 / 72;
    // One notch of the wheel scrolls this share of the view's height.
    double mouseWheelFactor = 0.2;
    bool keyboardNavigation = true;
    double arrowKeyStep = 25;
    qint64 cacheBytes = 104'857'600;
    // Pages this many views above, below and beside the visible area are rendered ahead.
    double cacheExtent = 1;
    // Page overlays may reach this far (view units) beyond the page's edges before they are cut.
    int overlayBleed = 0;
    bool panEnabled = true;
    bool zoomEnabled = true;

    struct Thumb {
        bool show = false;
        QSize size;
        int edgeMargin = 2;
        QColor color;
        bool showPageNumber = false;
    };
    Thumb verticalThumb;
    Thumb horizontalThumb;

    // The document is loaded and the view has its size; the first layout is done.
    std::function<void(PdfPageView&)> onViewerReady;
    // A document was loaded (true) or could not be (false).
    std::function<void(bool hasDocument)> onDocumentChanged;
    // The page that fills most of the view changed; none when there is no page.
    std::function<void(std::optional<int> pageNumber)> onPageChanged;
    // Widgets laid over one page, in the page's view units from its top-left corner. Called each
    // time the view builds the overlays of a page it shows; the view owns what comes back.
    std::function<std::vector<QWidget*>(const QRectF& pageRect, const PdfViewPage& page)> pageOverlaysBuilder;
    // Pointer events anywhere over the view, page overlays included; they still go where they go.
    std::function<void(QPointF globalPos)> onPointerDown;
    std::function<void(QPointF delta)> onPointerMove;
    std::function<void()> onPointerUp;
    std::function<void()> onPointerCancel;
    std::function<void()> onDoubleTap;
};
