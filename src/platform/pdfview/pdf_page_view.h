#pragma once

#include "platform/pdfview/pdf_page_renderer.h"
#include "platform/pdfview/pdf_render_cache.h"

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class PdfPageView;
class PdfScrollThumb;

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

// A scrolling, zooming view of the pages of one PDF with widgets laid over its pages. Pages are
// rendered on a thread of their own and only near the visible area, and only while shown.
class PdfPageView : public QWidget {
    Q_OBJECT
public:
    explicit PdfPageView(PdfViewerParams params, QWidget* parent = nullptr);
    ~PdfPageView() override;

    // Starts loading; the view becomes ready once loaded and shown.
    void openData(QByteArray bytes, QString sourceName);

    const PdfViewerParams& params() const { return params_; }
    QString sourceName() const { return sourceName_; }
    bool isLoaded() const { return loaded_; }
    bool isReady() const { return ready_; }
    bool hasFailed() const { return failed_; }

    const std::vector<PdfViewPage>& pages() const { return pages_; }
    // Rectangle of a page (1-based) in document coordinates; empty for no such page.
    QRectF pageRect(int pageNumber) const;
    QSizeF documentSize() const { return docSize_; }
    // The part of the document the view shows, in document coordinates; it reaches beyond the
    // document where the document is smaller than the view.
    QRectF visibleRect() const;
    // Document point at the centre of the view.
    QPointF centerPosition() const;
    double zoom() const { return zoom_; }
    double minZoom() const;
    double maxZoom() const { return params_.maxScale; }
    // The zoom at which the widest page fills the view's width.
    double fitWidthZoom() const;
    // Zoom clamped to the limits, the given document point kept at the centre of the view.
    void setZoom(double zoom, QPointF center);
    // Document point at the view's top-left corner, clamped to the scroll range.
    void scrollTo(QPointF origin);
    // The page's top edge (its margin above it) at the top of the view; the horizontal scroll stays.
    void goToPage(int pageNumber);
    // The page placed by anchor: Qt::AlignTop puts its top edge at the view's top, Qt::AlignVCenter
    // its middle at the view's middle; Qt::AlignLeft its left edge at the view's left,
    // Qt::AlignHCenter its middle at the view's middle; no horizontal flag keeps the scroll.
    void goToPage(int pageNumber, Qt::Alignment anchor);
    std::optional<int> currentPage() const { return currentPage_; }
    // Where the PDF rectangle (PDF user space from the page's lower-left, y up) lands inside the
    // page, in document coordinates.
    QRectF rectInsidePage(int pageNumber, double left, double top, double right, double bottom) const;
    // Zoom steps of the double tap: the whole-page fit, then 1, 1.5, 2, 4, 8 within the limits.
    std::vector<double> zoomSteps() const;
    // The next zoom step above the current zoom, the first one after the last.
    double nextZoomStep() const;

    // Some picture of the page is at hand to paint.
    bool hasPicture(int pageNumber) const { return !cache_.anyWholePage(pageNumber - 1).isNull(); }

    // Rebuilds the page overlays and paints again.
    void invalidate();
    // Runs fn on the event loop once the document is loaded (at once when it is).
    void useDocument(std::function<void(const std::vector<PdfViewPage>&)> fn);

    // Overlay widgets currently laid over a page; empty when the page is not shown.
    std::vector<QWidget*> pageOverlays(int pageNumber) const;
    // Pages that have an overlay host now.
    std::vector<int> overlaidPages() const;
    // Where a page's overlay host sits in the view: the page grown by the bleed.
    QRect overlayHostGeometry(int pageNumber) const;
    // Where the page's top-left corner is inside an overlay host (the host's "pageOffset").
    static QPoint pageOffsetIn(const QWidget* host);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Filters object and its descendants.
    void watch(QObject* object);
    void onOpened(const std::vector<PdfViewPage>& pages);
    void onRendered(const PdfRenderRequest& request, const QImage& image);
    void layoutPages();
    void becomeReadyIfShown();
    QPointF clampOrigin(QPointF origin) const;
    void viewChanged(bool zoomChanged);
    void updateCurrentPage();
    void scheduleRendering();
    PdfRenderRequest wholePageRequest(int index, double scale) const;
    std::optional<PdfRenderRequest> visiblePartRequest(int index) const;
    void updateOverlays(bool rebuild);
    void placeThumbs();
    QRectF viewRectOf(const QRectF& documentRect) const;
    double devicePixelRatioValue() const;

    PdfViewerParams params_;
    PdfPageRenderer renderer_;
    PdfRenderCache cache_;
    QString sourceName_;
    std::vector<PdfViewPage> pages_;
    std::vector<QRectF> pageRects_;
    QSizeF docSize_;
    double zoom_ = 1;
    QPointF origin_;
    bool loaded_ = false;
    bool failed_ = false;
    bool ready_ = false;
    std::optional<int> currentPage_;
    std::vector<std::function<void(const std::vector<PdfViewPage>&)>> waitingForDocument_;
    std::map<int, QPointer<QWidget>> overlayHosts_;  // by 0-based page index
    PdfScrollThumb* verticalThumb_ = nullptr;
    PdfScrollThumb* horizontalThumb_ = nullptr;
    std::optional<QPointF> panFrom_;
    std::optional<QPointF> lastPointer_;
    struct SeenEvent {
        int type;
        quint64 timestamp;
        QPointF global;
        bool operator==(const SeenEvent&) const = default;
    };
    std::optional<SeenEvent> lastSeen_;
};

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
