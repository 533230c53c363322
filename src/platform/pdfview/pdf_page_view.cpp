/*
 * Lays the pages of a document out in one column, scrolls and zooms over it, paints page pictures
 * and puts widgets over the visible pages. Opening fills pages_ and pageRects_; the view becomes
 * ready once it is loaded, shown and has a size, and zoom_ and origin_ then decide what is
 * visible. Changes to these two end in viewChanged, which brings the current page, overlays,
 * thumbs and render queue up to date. Finished pictures reach the cache through onRendered, and
 * paintEvent looks them up there. Layout and scrolling use document coordinates; multiplying by
 * zoom_ gives view pixels.
 */
#include "platform/pdfview/pdf_page_view.h"

#include "core/logger.h"
#include "platform/pdfview/pdf_scroll_thumb.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const Logger& logger() {
    static const Logger log(QStringLiteral("PdfPageView    "));
    return log;
}

// Holds the overlays of one page. Presses that no overlay takes go on to the view below.
class PageOverlayHost : public QWidget {
public:
    using QWidget::QWidget;
};

// Must stay in ascending order, because nextZoomStep takes the first step above the current zoom.
constexpr double kZoomSteps[] = {1, 1.5, 2, 4, 8};
constexpr const char* kPageOffset = "pageOffset";

}  // namespace

// cache_ reads its limit from params_, not from the moved-from argument, so params_ has to stay
// declared before cache_.
PdfPageView::PdfPageView(PdfViewerParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), cache_(params_.cacheBytes) {
    setFocusPolicy(params_.keyboardNavigation ? Qt::StrongFocus : Qt::NoFocus);
    // Qt does not clear the background with this attribute, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&renderer_, &PdfPageRenderer::opened, this, &PdfPageView::onOpened);
    connect(&renderer_, &PdfPageRenderer::failed, this, [this](const QString&) {
        failed_ = true;
        update();
        if (params_.onDocumentChanged)
            params_.onDocumentChanged(false);
    });
    connect(&renderer_, &PdfPageRenderer::rendered, this, &PdfPageView::onRendered);
    // The view owns the thumbs as their parent. The pointers stay null when a thumb is not wanted,
    // so later uses test them.
    if (params_.verticalThumb.show) {
        verticalThumb_ = new PdfScrollThumb(params_.verticalThumb, Qt::Vertical, this);
        // Turns a drag step in pixels into a document distance, the reverse of placeThumbs. With
        // 400 pixels of free track, a document 2000 high and 800 of it visible, a step of 100
        // scrolls by 100 / 400 * 1200 = 300. The step is added to the current origin, so d counts
        // from the previous call.
        verticalThumb_->onDrag = [this](double d) {
            const double track = height() - 2.0 * params_.verticalThumb.edgeMargin - verticalThumb_->height();
            if (track > 0)
                scrollTo(origin_ + QPointF(0, d / track * (docSize_.height() - visibleRect().height())));
        };
        verticalThumb_->hide();
    }
    if (params_.horizontalThumb.show) {
        horizontalThumb_ = new PdfScrollThumb(params_.horizontalThumb, Qt::Horizontal, this);
        horizontalThumb_->onDrag = [this](double d) {
            const double track = width() - 2.0 * params_.horizontalThumb.edgeMargin - horizontalThumb_->width();
            if (track > 0)
                scrollTo(origin_ + QPointF(d / track * (docSize_.width() - visibleRect().width()), 0));
        };
        horizontalThumb_->hide();
    }
    // The gestures of the page and of whatever lies on it; never the rest of the application.
    watch(this);
}

PdfPageView::~PdfPageView() = default;

// Qt keeps a single entry for a filter installed twice, so watching an object again does not
// double its events.
void PdfPageView::watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children())
        watch(child);
}

void PdfPageView::openData(QByteArray bytes, QString sourceName) {
    sourceName_ = std::move(sourceName);
    loaded_ = failed_ = ready_ = false;
    pages_.clear();
    pageRects_.clear();
    // Requests describe a page by index and size, so pictures of the previous document could
    // otherwise match pages of the new one.
    cache_.clear();
    // ready_ is already false here, so this removes the old hosts and builds no new ones.
    updateOverlays(true);
    renderer_.open(std::move(bytes));
    update();
}

// The layout is done before any callback runs, so callbacks can ask for page rectangles. The
// fitted zoom comes only afterwards, with becomeReadyIfShown.
void PdfPageView::onOpened(const std::vector<PdfViewPage>& pages) {
    pages_ = pages;
    loaded_ = true;
    layoutPages();
    if (params_.onDocumentChanged)
        params_.onDocumentChanged(true);
    // The list is moved out first, so a callback that opens another document and registers again
    // does not change the vector being walked.
    auto waiting = std::move(waitingForDocument_);
    waitingForDocument_.clear();
    for (auto& fn : waiting)
        fn(pages_);
    becomeReadyIfShown();
}

// Stacks the pages from the top and centres each one in the widest. With margin 10 and pages of
// 600x800 and 400x500, the first lands at (10, 10), the second at (110, 820), and the document
// measures 620x1330.
void PdfPageView::layoutPages() {
    const double m = params_.margin;
    double widest = 0;
    for (const PdfViewPage& page : pages_)
        widest = std::max(widest, page.width);
    pageRects_.clear();
    double y = m;
    for (const PdfViewPage& page : pages_) {
        pageRects_.emplace_back(m + (widest - page.width) / 2, y, page.width, page.height);
        y += page.height + m;
    }
    docSize_ = QSizeF(widest + 2 * m, pages_.empty() ? 0 : y);
}

// Called after loading, showing and resizing, since these can come in any order; whichever
// completes the conditions makes the view ready, once per document.
void PdfPageView::becomeReadyIfShown() {
    if (ready_ || !loaded_ || !isVisible() || width() <= 0 || height() <= 0)
        return;
    // Set before viewChanged, because overlays, thumbs and rendering do nothing until the view is
    // ready.
    ready_ = true;
    zoom_ = std::clamp(fitWidthZoom(), minZoom(), maxZoom());
    origin_ = clampOrigin(QPointF(0, 0));
    viewChanged(true);
    if (params_.onViewerReady)
        params_.onViewerReady(*this);
}

QRectF PdfPageView::pageRect(int pageNumber) const {
    if (pageNumber < 1 || pageNumber > static_cast<int>(pageRects_.size()))
        return {};
    return pageRects_[static_cast<std::size_t>(pageNumber - 1)];
}

// View pixels divided by the zoom: 800 pixels at zoom 2 show 400 document units.
QRectF PdfPageView::visibleRect() const { return QRectF(origin_, QSizeF(width() / zoom_, height() / zoom_)); }

QPointF PdfPageView::centerPosition() const { return visibleRect().center(); }

double PdfPageView::fitWidthZoom() const {
    if (docSize_.width() <= 0 || width() <= 0)
        return 1;
    return width() / docSize_.width();
}

// The fitted minimum shows the tallest page with its margins as well as the full document width.
// For a view of 800x600, a document 620 wide, a tallest page of 800 and margin 10, it is min(800 /
// 620, 600 / 820), about 0.73. The result never exceeds maxScale, which std::clamp needs from its
// lower bound.
double PdfPageView::minZoom() const {
    if (!params_.useFitScaleAsMinScale)
        return std::min(params_.minScale, params_.maxScale);
    double tallest = 0;
    for (const PdfViewPage& page : pages_)
        tallest = std::max(tallest, page.height);
    if (docSize_.width() <= 0 || tallest <= 0 || width() <= 0 || height() <= 0)
        return std::min(params_.minScale, params_.maxScale);
    const double fit = std::min(width() / docSize_.width(), height() / (tallest + 2 * params_.margin));
    return std::min(fit, params_.maxScale);
}

// Depends on zoom_, so a new zoom must be stored before this is called. Per axis, a document of
// 500 in a view of 800 gives -150, which centres it; a document of 2000 limits the origin to
// 0..1200.
QPointF PdfPageView::clampOrigin(QPointF origin) const {
    const QSizeF shown(width() / zoom_, height() / zoom_);
    auto axis = [](double value, double doc, double view) {
        if (doc <= view)
            return -(view - doc) / 2;  // centred
        return std::clamp(value, 0.0, doc - view);
    };
    return {axis(origin.x(), docSize_.width(), shown.width()), axis(origin.y(), docSize_.height(), shown.height())};
}

// The centre is kept only as far as the scroll range allows; near an edge clampOrigin wins.
void PdfPageView::setZoom(double zoom, QPointF center) {
    if (!loaded_)
        return;
    const double z = std::clamp(zoom, minZoom(), maxZoom());
    // Overlays are built for one page size, so a changed zoom rebuilds them, while an equal one
    // only moves them.
    const bool changed = z != zoom_;
    zoom_ = z;
    origin_ = clampOrigin(center - QPointF(width() / zoom_ / 2, height() / zoom_ / 2));
    viewChanged(changed);
}

void PdfPageView::scrollTo(QPointF origin) {
    if (!loaded_)
        return;
    origin_ = clampOrigin(origin);
    viewChanged(false);
}

void PdfPageView::goToPage(int pageNumber) { goToPage(pageNumber, Qt::AlignTop); }

// A page number out of range gives an empty rectangle and leaves the view alone. Without
// Qt::AlignVCenter the page goes to the top, whatever other vertical flag is set.
void PdfPageView::goToPage(int pageNumber, Qt::Alignment anchor) {
    const QRectF r = pageRect(pageNumber);
    if (r.isEmpty())
        return;
    const QSizeF view = visibleRect().size();
    double x = origin_.x();
    if (anchor & Qt::AlignLeft)
        x = r.left() - params_.margin;
    else if (anchor & Qt::AlignHCenter)
        x = r.center().x() - view.width() / 2;
    const double y = (anchor & Qt::AlignVCenter) ? r.center().y() - view.height() / 2 : r.top() - params_.margin;
    scrollTo(QPointF(x, y));
}

// Flips the vertical axis, since document y grows downwards. On a page at (10, 10) and 800 high,
// left 50, top 700, right 150, bottom 680 becomes x 60 to 160 and y 110 to 130.
QRectF PdfPageView::rectInsidePage(int pageNumber, double left, double top, double right, double bottom) const {
    const QRectF page = pageRect(pageNumber);
    if (page.isEmpty())
        return {};
    return QRectF(QPointF(page.left() + left, page.top() + page.height() - top),
                  QPointF(page.left() + right, page.top() + page.height() - bottom));
}

// A minimum of 0.73 and a maximum of 4 give 0.73, 1, 1.5, 2, 4. The small tolerance keeps a step
// equal to the minimum from appearing twice and lets one equal to the maximum through.
std::vector<double> PdfPageView::zoomSteps() const {
    const double low = minZoom();
    std::vector<double> steps{low};
    for (double step : kZoomSteps) {
        if (step > low + 1e-9 && step <= maxZoom() + 1e-9)
            steps.push_back(step);
    }
    return steps;
}

// From the steps 0.73, 1, 1.5, 2, 4, a zoom of 1.7 goes to 2, and 4 wraps round to 0.73. The
// tolerance stops a zoom that differs from its step only by rounding from returning that same
// step.
double PdfPageView::nextZoomStep() const {
    const std::vector<double> steps = zoomSteps();
    for (double step : steps) {
        if (step > zoom_ + 1e-6)
            return step;
    }
    return steps.front();
}

// Cached page pictures are kept; only the overlay widgets are made anew.
void PdfPageView::invalidate() {
    updateOverlays(true);
    update();
}

// Before loading, fn waits in the list and onOpened calls it. After loading it is queued, so it
// does not run inside the caller's own call, and it sees pages_ as they are when it runs.
void PdfPageView::useDocument(std::function<void(const std::vector<PdfViewPage>&)> fn) {
    if (!loaded_) {
        waitingForDocument_.push_back(std::move(fn));
        return;
    }
    QPointer<PdfPageView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, fn = std::move(fn)] {
            if (self)
                fn(self->pages_);
        },
        Qt::QueuedConnection);
}

std::vector<QWidget*> PdfPageView::pageOverlays(int pageNumber) const {
    std::vector<QWidget*> widgets;
    const auto it = overlayHosts_.find(pageNumber - 1);
    if (it == overlayHosts_.end() || !it->second)
        return widgets;
    // Takes direct children only; widgets nested inside an overlay are not listed.
    for (QObject* child : it->second->children()) {
        if (auto* w = qobject_cast<QWidget*>(child))
            widgets.push_back(w);
    }
    return widgets;
}

std::vector<int> PdfPageView::overlaidPages() const {
    std::vector<int> pages;
    for (const auto& [index, host] : overlayHosts_) {
        if (host)
            pages.push_back(index + 1);
    }
    return pages;
}

QRect PdfPageView::overlayHostGeometry(int pageNumber) const {
    const auto it = overlayHosts_.find(pageNumber - 1);
    return it != overlayHosts_.end() && it->second ? it->second->geometry() : QRect();
}

// Gives (0, 0) for a null host or a widget without the property.
QPoint PdfPageView::pageOffsetIn(const QWidget* host) {
    return host ? host->property(kPageOffset).toPoint() : QPoint();
}

// With origin (0, 100) and zoom 2, a page at (10, 110) of 600x800 covers (20, 20) with 1200x1600
// view pixels.
QRectF PdfPageView::viewRectOf(const QRectF& documentRect) const {
    return QRectF((documentRect.topLeft() - origin_) * zoom_, documentRect.size() * zoom_);
}

double PdfPageView::devicePixelRatioValue() const { return std::max(1.0, devicePixelRatioF()); }

// The order matters: the vertical thumb displays the page number found first, and scheduling reads
// the final zoom and origin.
void PdfPageView::viewChanged(bool zoomChanged) {
    updateCurrentPage();
    updateOverlays(zoomChanged);
    placeThumbs();
    scheduleRendering();
    update();
}

// The page with the largest visible area is current. On a tie the earlier page stays, because the
// comparison is strict, and with no page in view the value is empty. The callback runs only on a
// change, and before overlays and thumbs have followed the move.
void PdfPageView::updateCurrentPage() {
    std::optional<int> best;
    double bestArea = 0;
    const QRectF visible = visibleRect();
    for (std::size_t i = 0; i < pageRects_.size(); ++i) {
        const QRectF shown = pageRects_[i].intersected(visible);
        const double area = shown.width() * shown.height();
        if (area > bestArea) {
            bestArea = area;
            best = static_cast<int>(i) + 1;
        }
    }
    if (best != currentPage_) {
        currentPage_ = best;
        if (params_.onPageChanged)
            params_.onPageChanged(best);
    }
}

// Sizes are in device pixels, at least 1 each way: a page of 600x800 at scale 1.5 and pixel ratio
// 2 asks for 1800x2400. The empty clip marks a whole page, which anyWholePage relies on.
PdfRenderRequest PdfPageView::wholePageRequest(int index, double scale) const {
    const PdfViewPage& page = pages_[static_cast<std::size_t>(index)];
    const double s = scale * devicePixelRatioValue();
    return {index,
            QSize(std::max(1, static_cast<int>(std::lround(page.width * s))),
                  std::max(1, static_cast<int>(std::lround(page.height * s)))),
            QRect(), params_.annotations};
}

// scaledSize is the whole page at full zoom and clip the piece in view. At zoom 4 and pixel ratio
// 1, a 600x800 page seen from (100, 50) over 200x150 gives size 2400x3200 and clip (400, 200, 800,
// 600).
std::optional<PdfRenderRequest> PdfPageView::visiblePartRequest(int index) const {
    const QRectF page = pageRects_[static_cast<std::size_t>(index)];
    const QRectF shown = page.intersected(visibleRect());
    if (shown.isEmpty())
        return std::nullopt;
    PdfRenderRequest request = wholePageRequest(index, zoom_);
    const double s = zoom_ * devicePixelRatioValue();
    const QRectF scaled((shown.topLeft() - page.topLeft()) * s, shown.size() * s);
    // toAlignedRect rounds outwards, so the result is cut back to the page's own pixels.
    request.clip = scaled.toAlignedRect().intersected(QRect(QPoint(0, 0), request.scaledSize));
    if (request.clip.isEmpty())
        return std::nullopt;
    return request;
}

// Works out afresh what the current view needs and hands over only what the cache lacks.
void PdfPageView::scheduleRendering() {
    if (!ready_ || !isVisible())
        return;
    const QRectF visible = visibleRect();
    const double ex = params_.cacheExtent;
    // cacheExtent counts in view sizes: 1 adds one view's width or height on each side.
    const QRectF ahead =
        visible.adjusted(-visible.width() * ex, -visible.height() * ex, visible.width() * ex, visible.height() * ex);
    // Above the threshold a whole page is asked for only at the threshold scale, with the visible
    // part at full zoom on top. With threshold 2 and zoom 4 that is the page at 2 and the part at
    // 4. paintEvent must derive the same scale, or its lookups miss the pictures ordered here.
    const bool onePass = zoom_ <= params_.onePassRenderingScaleThreshold;
    const double wholeScale = onePass ? zoom_ : params_.onePassRenderingScaleThreshold;
    std::vector<PdfRenderRequest> wanted;
    std::vector<int> near;
    for (std::size_t i = 0; i < pageRects_.size(); ++i) {
        const int index = static_cast<int>(i);
        if (pageRects_[i].intersects(visible)) {
            wanted.push_back(wholePageRequest(index, wholeScale));
            if (!onePass) {
                if (auto part = visiblePartRequest(index))
                    wanted.push_back(*part);
            }
        } else if (pageRects_[i].intersects(ahead)) {
            near.push_back(index);
        }
    }
    // Visible pages first, then the nearest of the others.
    const double middle = visible.center().y();
    std::sort(near.begin(), near.end(), [&](int a, int b) {
        return std::abs(pageRects_[static_cast<std::size_t>(a)].center().y() - middle) <
               std::abs(pageRects_[static_cast<std::size_t>(b)].center().y() - middle);
    });
    for (int index : near)
        wanted.push_back(wholePageRequest(index, wholeScale));
    std::vector<PdfRenderRequest> missing;
    for (const PdfRenderRequest& request : wanted) {
        // A hit also moves the picture to the front of the cache, so pictures still wanted are
        // dropped last.
        if (cache_.find(request).isNull())
            missing.push_back(request);
    }
    renderer_.setQueue(std::move(missing));
}

void PdfPageView::onRendered(const PdfRenderRequest& request, const QImage& image) {
    cache_.insert(request, image);
    // The index is checked because openData empties pageRects_. A picture for a page out of view
    // is cached without a repaint.
    if (request.page >= 0 && request.page < static_cast<int>(pageRects_.size()) &&
        pageRects_[static_cast<std::size_t>(request.page)].intersects(visibleRect()))
        update();
}

// Works in two passes: the first removes hosts that are out of view, stale or already destroyed,
// the second moves the remaining ones and builds those now needed. With rebuild set, no host
// survives the first pass.
void PdfPageView::updateOverlays(bool rebuild) {
    const QRectF visible = visibleRect();
    for (auto it = overlayHosts_.begin(); it != overlayHosts_.end();) {
        const int index = it->first;
        const bool keep = ready_ && !rebuild && index < static_cast<int>(pageRects_.size()) &&
                          pageRects_[static_cast<std::size_t>(index)].intersects(visible);
        if (!keep || !it->second) {
            if (it->second) {
                // A scroll can start from an event of a widget on this very host, as with
                // showWhole, so the host is deleted later rather than under that event. Hiding it
                // keeps it off the screen until then.
                it->second->hide();
                it->second->deleteLater();
            }
            it = overlayHosts_.erase(it);
        } else {
            ++it;
        }
    }
    if (!ready_)
        return;
    for (std::size_t i = 0; i < pageRects_.size(); ++i) {
        const int index = static_cast<int>(i);
        const QRectF viewRect = viewRectOf(pageRects_[i]);
        if (!pageRects_[i].intersects(visible))
            continue;
        auto found = overlayHosts_.find(index);
        if (found == overlayHosts_.end()) {
            auto* host = new PageOverlayHost(this);
            const int bleed = params_.overlayBleed;
            host->setProperty(kPageOffset, QPoint(bleed, bleed));
            // The host reaches beyond the page by the bleed on each side, so overlays can stick
            // out over the page edge without being cut off.
            host->setGeometry(viewRect.toRect().adjusted(-bleed, -bleed, bleed, bleed));
            // Recorded before the builder runs, so a builder that throws leaves an empty host and
            // is not called again at each scroll.
            overlayHosts_[index] = host;
            if (params_.pageOverlaysBuilder) {
                const QRectF pageViewRect(QPointF(0, 0), viewRect.size());
                try {
                    for (QWidget* widget : params_.pageOverlaysBuilder(pageViewRect, pages_[i])) {
                        if (widget) {
                            // The host becomes the owner, so the widget is destroyed along with
                            // it.
                            widget->setParent(host);
                            // The builder places widgets from the page's corner, which lies inside
                            // the host by the bleed: with a bleed of 8, (30, 40) becomes (38, 48).
                            widget->move(widget->pos() + QPoint(bleed, bleed));
                        }
                    }
                } catch (const std::exception& e) {
                    // The page shows without its overlays.
                    logger().warning(QStringLiteral("PAGE.OVERLAYS: ") + QString::number(index + 1),
                                     QString::fromUtf8(e.what()));
                }
            }
            host->show();
            // setParent leaves a widget hidden, so each one is shown explicitly, even one the
            // builder had hidden.
            for (QObject* child : host->children()) {
                if (auto* w = qobject_cast<QWidget*>(child))
                    w->show();
            }
        } else {
            const int bleed = params_.overlayBleed;
            found->second->setGeometry(viewRect.toRect().adjusted(-bleed, -bleed, bleed, bleed));
        }
    }
    // A new host stacks above its older siblings and would cover the thumbs.
    if (verticalThumb_)
        verticalThumb_->raise();
    if (horizontalThumb_)
        horizontalThumb_->raise();
}

// Each thumb shows only when its axis can scroll, which also keeps the divisor of the fraction
// above zero. An origin of 300 in a range of 1200 puts the thumb a quarter of the way along its
// free track; where the track is negative it stays at the margin.
void PdfPageView::placeThumbs() {
    const QRectF visible = visibleRect();
    if (verticalThumb_) {
        const bool scrolls = ready_ && docSize_.height() > visible.height();
        verticalThumb_->setVisible(scrolls);
        if (scrolls) {
            const int m = params_.verticalThumb.edgeMargin;
            const double fraction = origin_.y() / (docSize_.height() - visible.height());
            const double track = height() - 2.0 * m - verticalThumb_->height();
            verticalThumb_->move(width() - verticalThumb_->width() - m,
                                 m + static_cast<int>(std::lround(std::max(0.0, track) * fraction)));
            verticalThumb_->text = currentPage_ ? QString::number(*currentPage_) : QString();
            verticalThumb_->update();
        }
    }
    if (horizontalThumb_) {
        const bool scrolls = ready_ && docSize_.width() > visible.width();
        horizontalThumb_->setVisible(scrolls);
        if (scrolls) {
            const int m = params_.horizontalThumb.edgeMargin;
            const double fraction = origin_.x() / (docSize_.width() - visible.width());
            const double track = width() - 2.0 * m - horizontalThumb_->width();
            horizontalThumb_->move(m + static_cast<int>(std::lround(std::max(0.0, track) * fraction)),
                                   height() - horizontalThumb_->height() - m);
        }
    }
}

void PdfPageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), params_.backgroundColor);
    if (!loaded_) {
        if (!failed_) {
            // Loading: a circle on a grey track.
            const QRectF ring(width() / 2.0 - 20, height() / 2.0 - 20, 40, 40);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(0xFFD0D0D0), 4));
            p.drawEllipse(ring);
            p.setPen(QPen(QColor(0xFF1E8B3C), 4));
            // Angles are in sixteenths of a degree: a quarter turn clockwise from the top.
            p.drawArc(ring, 90 * 16, -90 * 16);
        }
        return;
    }
    if (!ready_)
        return;
    const QRectF visible = visibleRect();
    const bool onePass = zoom_ <= params_.onePassRenderingScaleThreshold;
    const double wholeScale = onePass ? zoom_ : params_.onePassRenderingScaleThreshold;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (std::size_t i = 0; i < pageRects_.size(); ++i) {
        if (!pageRects_[i].intersects(visible))
            continue;
        const int index = static_cast<int>(i);
        const QRectF target = viewRectOf(pageRects_[i]);
        p.setPen(QPen(params_.pageEdgeColor, 1));
        p.setBrush(Qt::white);
        // Half a pixel outwards, the one-pixel edge runs round the page and the picture drawn next
        // does not cover it.
        p.drawRect(target.adjusted(-0.5, -0.5, 0.5, 0.5));
        QImage image = cache_.find(wholePageRequest(index, wholeScale));
        // Until the right size is rendered, any cached picture of the page is stretched to fit, so
        // zooming does not blank the page.
        if (image.isNull())
            image = cache_.anyWholePage(index);
        if (!image.isNull())
            p.drawImage(target, image);
        if (!onePass) {
            if (auto part = visiblePartRequest(index)) {
                const QImage sharp = cache_.find(*part);
                if (!sharp.isNull()) {
                    const double dpr = devicePixelRatioValue();
                    // The clip is in device pixels from the page's corner, so dividing by the
                    // pixel ratio gives view pixels: 400 at ratio 2 is drawn 200 to the right.
                    p.drawImage(
                        QRectF(target.topLeft() + QPointF(part->clip.topLeft()) / dpr, QSizeF(part->clip.size()) / dpr),
                        sharp);
                }
            }
        }
    }
}

void PdfPageView::resizeEvent(QResizeEvent* event) {
    if (!ready_) {
        becomeReadyIfShown();
        return;
    }
    // The pages keep their share of the view's width: in a narrower window they show smaller
    // rather than run past the view's edge. The zoom stays within limits that depend on the
    // view's size.
    const int before = event ? event->oldSize().width() : 0;
    // Going from 1000 to 800 pixels turns a zoom of 1.5 into 1.2. Without a valid old width the
    // zoom is only clamped.
    if (before > 0 && width() > 0)
        zoom_ *= static_cast<double>(width()) / before;
    zoom_ = std::clamp(zoom_, minZoom(), maxZoom());
    origin_ = clampOrigin(origin_);
    viewChanged(true);
}

void PdfPageView::showEvent(QShowEvent*) {
    if (!ready_)
        becomeReadyIfShown();
    else
        viewChanged(false);
}

void PdfPageView::hideEvent(QHideEvent*) {
    // A hidden viewer renders nothing.
    renderer_.setQueue({});
    // lastPointer_ is set only while a press is under way, so this tells the listener that the
    // gesture ended without a release.
    if (lastPointer_ && params_.onPointerCancel)
        params_.onPointerCancel();
    lastPointer_.reset();
    panFrom_.reset();
}

void PdfPageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && params_.panEnabled && ready_) {
        panFrom_ = event->position();
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PdfPageView::mouseMoveEvent(QMouseEvent* event) {
    if (panFrom_) {
        const QPointF delta = event->position() - *panFrom_;
        panFrom_ = event->position();
        // The start point moves along with each event, so delta is a single step. It is subtracted
        // to make the page follow the pointer: 20 pixels down at zoom 2 lowers origin y by 10.
        scrollTo(origin_ - delta / zoom_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void PdfPageView::mouseReleaseEvent(QMouseEvent* event) {
    panFrom_.reset();
    QWidget::mouseReleaseEvent(event);
}

void PdfPageView::wheelEvent(QWheelEvent* event) {
    if (!ready_)
        return;
    const QPoint angle = event->angleDelta();
    if ((event->modifiers() & Qt::ControlModifier) && params_.zoomEnabled) {
        const QPointF at = origin_ + event->position() / zoom_;
        // One notch is 120, so two notches up zoom by 1.2 * 1.2 = 1.44 and two down by its
        // inverse.
        const double factor = std::pow(1.2, angle.y() / 120.0);
        // Clamped here as well as in setZoom, because the centre below must be worked out with the
        // zoom that really applies.
        const double z = std::clamp(zoom_ * factor, minZoom(), maxZoom());
        // The point under the pointer stays where it is.
        const QPointF center = at + (QPointF(width() / 2.0, height() / 2.0) - event->position()) / z;
        setZoom(z, center);
    } else {
        // One notch moves by a share of the view's height on both axes: factor 0.1, height 800 and
        // zoom 2 give 40 document units.
        const double step = params_.mouseWheelFactor * height() / zoom_;
        scrollTo(origin_ - QPointF(angle.x() / 120.0 * step, angle.y() / 120.0 * step));
    }
    event->accept();
}

void PdfPageView::keyPressEvent(QKeyEvent* event) {
    if (!params_.keyboardNavigation || !ready_) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The step is given in view pixels, so a key press moves the picture equally far at every
    // zoom.
    const double step = params_.arrowKeyStep / zoom_;
    switch (event->key()) {
        case Qt::Key_Up:
            scrollTo(origin_ - QPointF(0, step));
            break;
        case Qt::Key_Down:
            scrollTo(origin_ + QPointF(0, step));
            break;
        case Qt::Key_Left:
            scrollTo(origin_ - QPointF(step, 0));
            break;
        case Qt::Key_Right:
            scrollTo(origin_ + QPointF(step, 0));
            break;
        case Qt::Key_PageUp:
            scrollTo(origin_ - QPointF(0, visibleRect().height()));
            break;
        case Qt::Key_PageDown:
            scrollTo(origin_ + QPointF(0, visibleRect().height()));
            break;
        case Qt::Key_Home:
            scrollTo(QPointF(origin_.x(), 0));
            break;
        case Qt::Key_End:
            // Lies past the last valid origin; clampOrigin brings it back to the end of the
            // document.
            scrollTo(QPointF(origin_.x(), docSize_.height()));
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void PdfPageView::showWhole(const QWidget* overlay) {
    // A control of a page that takes the keys where the view does not show it (Tab to a
    // signature below the fold) comes into view, with a margin round it.
    constexpr int kMargin = 12;
    // The box and the shift are in view pixels. In a view 800 wide, a box with its right side at
    // 850 shifts by 50. A box larger than the view is aligned by its left or top side, so its
    // beginning shows.
    const QRect box =
        QRect(overlay->mapTo(this, QPoint(0, 0)), overlay->size()).adjusted(-kMargin, -kMargin, kMargin, kMargin);
    QPointF shift;
    if (box.width() > width() || box.left() < 0)
        shift.setX(box.left());
    else if (box.right() > width())
        shift.setX(box.right() - width());
    if (box.height() > height() || box.top() < 0)
        shift.setY(box.top());
    else if (box.bottom() > height())
        shift.setY(box.bottom() - height());
    if (!shift.isNull())
        scrollTo(origin_ + shift / zoom_);
}

// Only observes: it returns false on every path, so the watched widgets still get their events.
bool PdfPageView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Overlays come and go: each new child is watched as it arrives.
    if (type == QEvent::ChildAdded) {
        if (QObject* child = static_cast<QChildEvent*>(event)->child())
            watch(child);
        return false;
    }
    if (type == QEvent::FocusIn && watched != this && watched->isWidgetType()) {
        showWhole(static_cast<QWidget*>(watched));
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    // Filters are not removed when a widget moves elsewhere, so mouse events from outside the view
    // are sorted out here.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF global = mouse->globalPosition();
    // An event that no child takes comes by again for each parent it goes up to.
    const SeenEvent seen{type, mouse->timestamp(), global};
    if (lastSeen_ && *lastSeen_ == seen)
        return false;
    lastSeen_ = seen;
    switch (type) {
        case QEvent::MouseButtonPress:
            lastPointer_ = global;
            if (params_.onPointerDown)
                params_.onPointerDown(global);
            break;
        case QEvent::MouseMove:
            // Moves count only after a press and with a button held. The step is taken in global
            // coordinates, so it stays right while the overlay under the pointer scrolls along.
            if (lastPointer_ && mouse->buttons() != Qt::NoButton) {
                const QPointF delta = global - *lastPointer_;
                lastPointer_ = global;
                if (params_.onPointerMove)
                    params_.onPointerMove(delta);
            }
            break;
        case QEvent::MouseButtonRelease:
            lastPointer_.reset();
            if (params_.onPointerUp)
                params_.onPointerUp();
            break;
        // Qt sends this instead of the second press, so a double click brings no second
        // onPointerDown, though its release still calls onPointerUp.
        case QEvent::MouseButtonDblClick:
            if (params_.onDoubleTap)
                params_.onDoubleTap();
            break;
        default:
            break;
    }
    return false;
}
