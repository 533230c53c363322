#pragma once

#include "platform/pdfview/pdf_page_renderer.h"
#include "platform/pdfview/pdf_render_cache.h"
#include "platform/pdfview/pdf_viewer_params.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class PdfScrollThumb;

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
    void showWhole(const QWidget* overlay);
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
