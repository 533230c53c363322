/*
 * Gives each open document a binding with its own PDF page view and carries what the views report
 * back into the shared services. createPdfHandles walks the documents and instanceHandle builds
 * each view; when a view is ready, onViewerReady keeps its pages in the binding and marks the
 * document as rendered. The controls lying over a page are built from the field registry each time
 * the view asks for them. Swipe totals and the fieldManipulating flag live in MultidocService, so
 * one gesture state serves all the views, and a field being dragged holds the swipe back. Lookups
 * by index, key or selection give an empty result when there is no binding.
 */
#include "omni/view/binding/multidoc_viewers.h"

#include "core/clock.h"
#include "core/coded_exception.h"
#include "core/logger.h"
#include "core/models/multidoc_document.h"
#include "documents/documents_stack.h"
#include "documents/fields_service.h"
#include "documents/multidoc_service.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/view/binding/signing_field.h"
#include "widgets/focus_ring.h"

#include <QUuid>

#include <cmath>
#include <exception>

namespace {

const Logger& logger() {
    static const Logger log(QStringLiteral("MultidocService"));
    return log;
}

// Sideways travel must exceed 1.3 times the vertical travel: 100 across against 70 down passes
// (91), 100 against 80 does not (104).
constexpr double kSwipeRatio = 1.3;
constexpr double kSwipeMinDistance = 80;
constexpr double kSwipeMinSpeed = 0.8;  // pixels per millisecond
const QColor kThumbGreen = QColor::fromRgba(0xFF1E8B3C);

// A failure that is not already the client's own becomes one, logged with its stack.
[[noreturn]] void rethrowAsClientFailure(std::exception_ptr error) {
    // Throwing the stored error again is the way to learn its type. A QLCException leaves here
    // unchanged, while the other two branches log and fall through to the throw at the end.
    try {
        std::rethrow_exception(error);
    } catch (const QLCException&) {
        throw;
    } catch (const std::exception& e) {
        logger().severe(QStringLiteral("SRV.MULTIDOC.HANDLES"), QString::fromUtf8(e.what()), currentStackTrace());
    } catch (...) {
        logger().severe(QStringLiteral("SRV.MULTIDOC.HANDLES"), QStringLiteral("unknown error"), currentStackTrace());
    }
    // The replacement carries two empty strings, so the cause of the failure is found only in the
    // log.
    throw QLCException(QString(), QString());
}

}  // namespace

MultidocViewers& MultidocViewers::instance() {
    // Both services get their viewer inside the initialiser, before a caller receives the
    // reference. The setters must not call instance() themselves, because re-entering the
    // initialisation of a static is undefined behaviour.
    static MultidocViewers* viewers = [] {
        auto* v = new MultidocViewers();
        FieldsService::instance().setViewer(v);
        MultidocService::instance().setViewers(v);
        return v;
    }();
    return *viewers;
}

// Nothing is awaited here; the co_return makes this a coroutine, so a failure reaches the caller
// through the task instead of as a direct throw.
QCoro::Task<> MultidocViewers::createPdfHandles() {
    try {
        MultidocService& service = MultidocService::instance();
        service.setDocSelected(0);
        const int count = DocumentsStack::instance().numDoc();
        for (int i = 0; i < count; ++i) {
            // setDocSelected both selects and returns the document, so the selection moves along
            // with the loop and the last call is for index count - 1.
            auto document = service.setDocSelected(i);
            // isRendered is set only once a view has reported ready. A document still loading on a
            // second call therefore gets a new binding in place of the one it had.
            if (!document || document->isRendered)
                continue;
            document->_viewerHandle = instanceHandle(i, document);
        }
    } catch (...) {
        rethrowAsClientFailure(std::current_exception());
    }
    co_return;
}

std::shared_ptr<PdfViewerBinding> MultidocViewers::instanceHandle(int index,
                                                                  const std::shared_ptr<MultidocDocument>& document) {
    try {
        // The binding comes first because the view's callbacks need a weak reference to it.
        auto binding = std::make_shared<PdfViewerBinding>(index, document);
        // contentToView wins when it has bytes, otherwise content is shown. With neither, the
        // binding is returned without a view, and hasViewer() stays false.
        const std::optional<QByteArray>& bytes = document->contentToView && !document->contentToView->isEmpty()
                                                     ? document->contentToView
                                                     : document->content;
        if (!bytes || bytes->isEmpty())
            return binding;
        auto* viewer = new PdfPageView(viewerParams(binding));
        viewer->setObjectName(binding->_viewerKey);
        // The arrows scroll it: it shows when it holds the keys, as after a layer over it went.
        focusRing(viewer);
        // The view is attached before any bytes are opened, so a callback fired during loading
        // already finds it in the binding.
        binding->setViewer(viewer);
        viewer->openData(*bytes, document->viewName);
        return binding;
    } catch (...) {
        rethrowAsClientFailure(std::current_exception());
    }
}

// The callbacks are kept by the view and the binding owns the view, so they hold the binding
// weakly. A strong reference would keep both alive for good.
PdfViewerParams MultidocViewers::viewerParams(const std::weak_ptr<PdfViewerBinding>& weak) {
    PdfViewerParams params;
    params.margin = 8;
    params.backgroundColor = QColor::fromRgba(0xFFE1E3E5);
    params.pageEdgeColor = QColor::fromRgba(0xFFB6B9BC);
    params.maxScale = 8;
    params.minScale = 1;
    params.useFitScaleAsMinScale = true;
    params.annotations = true;
    params.onePassRenderingScaleThreshold = 200.0 / 72;
    params.mouseWheelFactor = 0.2;
    params.keyboardNavigation = true;
    params.arrowKeyStep = 25;
    // 100 × 1024 × 1024 bytes, that is 100 MiB.
    params.cacheBytes = 104'857'600;
    params.cacheExtent = 1;
    // Room for the chips and toolbars of level boxes above a page's top edge.
    params.overlayBleed = 90;
    params.verticalThumb = {true, QSize(40, 25), 2, kThumbGreen, true};
    params.horizontalThumb = {true, QSize(80, 30), 2, kThumbGreen, false};

    params.onViewerReady = [weak](PdfPageView&) {
        if (auto binding = weak.lock())
            MultidocViewers::instance().onViewerReady(binding);
    };
    params.onDocumentChanged = [weak](bool hasDocument) {
        // Cleared outside the binding check, so a field drag left open cannot go on blocking
        // swipes, even when the binding is already gone.
        MultidocService::instance().fieldManipulating = false;
        // Loading stops waiting for a document the engine refused.
        if (auto binding = weak.lock(); binding && !hasDocument)
            MultidocService::instance().renderFailed(binding->_key, QStringLiteral("the engine refused the bytes"));
    };
    params.onPageChanged = [](std::optional<int> page) {
        MultidocService::instance().fieldManipulating = false;
        // With no page reported, currentPage keeps the last number.
        if (page)
            MultidocService::instance().currentPage = *page;
    };
    params.pageOverlaysBuilder = [weak](const QRectF&, const PdfViewPage& page) {
        // A binding that has gone yields an empty list, so its pages get no controls.
        auto binding = weak.lock();
        return binding ? MultidocViewers::instance().buildPageOverlays(binding, page) : std::vector<QWidget*>{};
    };
    params.onPointerDown = [](QPointF) { MultidocViewers::instance().pointerDown(); };
    params.onPointerMove = [weak](QPointF delta) {
        if (auto binding = weak.lock())
            MultidocViewers::instance().pointerMove(binding, delta);
    };
    // The swipe fires during the move itself, so a release has nothing left to decide and ends the
    // gesture just as a cancel does.
    params.onPointerUp = [] { MultidocViewers::instance()._resetGesture(); };
    params.onPointerCancel = [] { MultidocViewers::instance()._resetGesture(); };
    params.onDoubleTap = [weak] {
        if (auto binding = weak.lock())
            MultidocViewers::instance().doubleTap(binding);
    };
    return params;
}

void MultidocViewers::onViewerReady(const std::shared_ptr<PdfViewerBinding>& binding) {
    MultidocService::instance().fieldManipulating = false;
    if (binding->_viewer)
        binding->setRef(binding->_viewer->pages());
    // From here on createPdfHandles leaves this document alone.
    if (auto document = binding->_qlDocument.lock())
        document->isRendered = true;
    std::weak_ptr<PdfViewerBinding> weak = binding;
    // The document may be closed during the delay, so the task holds the binding weakly and checks
    // the view and its pages again. A zoom of 1.5 is then set to 1.2 about the same centre.
    Scheduler::instance().schedule(kReadyZoomDelayMs, [weak] {
        auto b = weak.lock();
        if (!b || !b->_viewer || b->_viewer->pages().empty())
            return;
        PdfViewerController& controller = *b->_viewerController;
        controller.setZoom(controller.zoom() * kReadyZoomFactor, controller.centerPosition());
        controller.invalidate();
    });
}

std::vector<QWidget*> MultidocViewers::buildPageOverlays(const std::shared_ptr<PdfViewerBinding>& binding,
                                                         const PdfViewPage& page) {
    std::vector<QWidget*> overlays;
    std::exception_ptr failure;
    // A failure is held back until the end, so the flag reset and the hide event below still
    // happen when the overlays could not be built.
    try {
        const double zoom = binding->_viewerController->zoom();
        const auto document = binding->_qlDocument.lock();
        const QString name = document ? document->fileName : QString();
        const QString pageKey = PdfPageHandle::buildKey(binding->_index, name, page.number);
        FieldsService& fields = FieldsService::instance();
        // The page handle is registered on the first build and found again by its key on later
        // ones; only its rotation is refreshed each time.
        auto pageHandle = fields.getPdfPageHandle(pageKey);
        if (!pageHandle) {
            pageHandle = PdfPageHandle::real(binding->_index, name, page.number);
            fields.addPdfPageHandle(pageHandle);
        }
        pageHandle->_rotation = page.rotation;
        for (const auto& field : fields.getFielsByPageHandle(pageKey)) {
            // The zoom and page size must be on the field before its control is made:
            // ResizebleField takes its zoom from here and falls back on this page size when there
            // is no viewer to ask.
            field->zoomFactor = zoom;
            field->pageH = page.height;
            field->pageW = page.width;
            field->pageR = page.rotation;
            overlays.push_back(new SigningField(field, QUuid::createUuid().toString(QUuid::WithoutBraces)));
        }
    } catch (...) {
        failure = std::current_exception();
        // The widgets made so far have not been handed to anyone yet, so they are deleted here.
        qDeleteAll(overlays);
        overlays.clear();
    }
    MultidocService::instance().fieldManipulating = false;
    if (FieldsService::instance().getFieldSigningSelected()) {
        if (OmniBloc* bloc = OmniBloc::of(binding->_viewer))
            bloc->add(sharedEvent<OnFieldHidePreferenceEvent>());
    }
    if (failure)
        std::rethrow_exception(failure);
    return overlays;
}

std::shared_ptr<PdfViewerBinding> MultidocViewers::getHandle(int index) const {
    const auto document = DocumentsStack::instance().get(index);
    // A document without a handle and one whose handle is of another type both give null.
    auto binding = document ? std::dynamic_pointer_cast<PdfViewerBinding>(document->_viewerHandle) : nullptr;
    if (!binding)
        logger().finest(QStringLiteral("SRV.MULTIDOC.GETHANDLE1: ") + QString::number(index) +
                        QStringLiteral("|NOT.FOUND"));
    return binding;
}

std::shared_ptr<PdfViewerBinding> MultidocViewers::getHandleByKey(const QString& key) const {
    const auto document = DocumentsStack::instance().getByKey(key);
    auto binding = document ? std::dynamic_pointer_cast<PdfViewerBinding>(document->_viewerHandle) : nullptr;
    if (!binding)
        logger().finest(QStringLiteral("SRV.MULTIDOC.GETHANDLE2: ") + key + QStringLiteral("|NOT.FOUND"));
    return binding;
}

std::shared_ptr<PdfViewerBinding> MultidocViewers::getViewerSelectedHandle() const {
    return getHandle(MultidocService::instance().getDocSelected());
}

// The controller exists as soon as the binding does, possibly before a view is attached, so
// callers that need the view must test view() as well.
std::shared_ptr<PdfViewerController> MultidocViewers::getViewerSelectedController() const {
    const auto binding = getViewerSelectedHandle();
    return binding ? binding->_viewerController : nullptr;
}

void MultidocViewers::_resetGesture() {
    MultidocService& s = MultidocService::instance();
    s.swipeDx = 0;
    s.swipeDy = 0;
    s.swipeFired = false;
    s.swipeStartMs.reset();
}

void MultidocViewers::pointerDown() {
    MultidocService& s = MultidocService::instance();
    // A press during a field drag leaves the swipe totals as they are; pointerMove ignores the
    // moves under the same flag.
    if (s.fieldManipulating)
        return;
    s.swipeDx = 0;
    s.swipeDy = 0;
    s.swipeFired = false;
    s.swipeStartMs = Clock::instance().nowMs();
}

void MultidocViewers::pointerMove(const std::shared_ptr<PdfViewerBinding>& binding, QPointF delta) {
    MultidocService& s = MultidocService::instance();
    // After a jump, the rest of the same press is ignored until pointerDown or _resetGesture
    // clears swipeFired.
    if (s.fieldManipulating || s.swipeFired)
        return;
    // The steps are summed, so the tests below judge the whole path since the press and not the
    // latest move.
    s.swipeDx += delta.x();
    s.swipeDy += delta.y();
    const double adx = std::abs(s.swipeDx);
    // Strictly greater, so a press that has not moved (0 against 0) also stops here.
    if (!(adx > kSwipeRatio * std::abs(s.swipeDy)))
        return;
    if (s.swipeDx == 0 || adx < kSwipeMinDistance)
        return;
    // A document zoomed wider than the view pans instead.
    if (binding->_viewer && binding->_viewer->width() > 0 &&
        binding->_viewerController->visibleRect().width() + 0.5 < binding->_viewerController->documentSize().width())
        return;
    const qint64 elapsed = Clock::instance().nowMs() - s.swipeStartMs.value_or(Clock::instance().nowMs());
    // A press and a move within the same millisecond would otherwise divide by zero below.
    if (elapsed <= 0)
        return;
    // This is the average speed since the press: 120 pixels in 100 ms give 1.2 and pass, while 120
    // in 200 ms give 0.6 and do not. A long hold before the swipe counts against it.
    if (adx / static_cast<double>(elapsed) < kSwipeMinSpeed)
        return;
    // Set before the event goes out, so further moves of this press cannot send a second jump.
    s.swipeFired = true;
    if (OmniBloc* bloc = OmniBloc::of(binding->_viewer))
        bloc->add(std::make_shared<const OnDocJumpEvent>(s.swipeDx > 0 ? -1 : 1));
}

void MultidocViewers::doubleTap(const std::shared_ptr<PdfViewerBinding>& binding) {
    MultidocService::instance().fieldManipulating = false;
    if (!MultidocService::instance().selected.isPdf || !binding->_viewer)
        return;
    PdfViewerController& controller = *binding->_viewerController;
    // The centre is passed back in, so the zoom step does not shift what is in the middle of the
    // view.
    controller.setZoom(binding->_viewer->nextZoomStep(), controller.centerPosition());
}

std::optional<int> MultidocViewers::bindingIndex(const QString& docKey) const {
    const auto document = DocumentsStack::instance().getByKey(docKey);
    if (!document || !document->_viewerHandle)
        return std::nullopt;
    // The number is the one given when the binding was created, not a position looked up now.
    return document->_viewerHandle->_index;
}

std::optional<int> MultidocViewers::documentPages(const QString& docKey) const {
    const auto document = DocumentsStack::instance().getByKey(docKey);
    const auto binding = document ? std::dynamic_pointer_cast<PdfViewerBinding>(document->_viewerHandle) : nullptr;
    // The page list is filled in by onViewerReady, so a document still loading answers "unknown"
    // and not zero pages.
    if (!binding || !binding->_viewerDocumentRef)
        return std::nullopt;
    return static_cast<int>(binding->_viewerDocumentRef->size());
}

void MultidocViewers::invalidate(const QString& docKey) {
    const auto document = DocumentsStack::instance().getByKey(docKey);
    if (document && document->_viewerHandle && document->_viewerHandle->hasLoadedDocument())
        document->_viewerHandle->invalidate();
}

int MultidocViewers::currentPage() const { return MultidocService::instance().currentPage; }

bool MultidocViewers::selectedReady() const {
    const auto controller = getViewerSelectedController();
    const PdfPageView* view = controller ? controller->view() : nullptr;
    // A view without width or height has not been laid out yet and does not count as ready.
    return view && controller->isReady() && view->width() > 0 && view->height() > 0;
}

// The viewer reports its page changes into MultidocService::currentPage.
int MultidocViewers::viewerPage() const {
    // Zero means that the selected document has no viewer, whereas currentPage() returns the last
    // reported number in either case.
    return getViewerSelectedController() ? MultidocService::instance().currentPage : 0;
}

void MultidocViewers::goToPage(int page, Anchor) {
    if (const auto controller = getViewerSelectedController())
        controller->goToPage(page);
}

void MultidocViewers::zoomBy(double factor) {
    // The page view keeps the zoom within its limits.
    if (const auto controller = getViewerSelectedController())
        controller->setZoom(controller->zoom() * factor, controller->centerPosition());
}

void MultidocViewers::relayout() {
    if (const auto controller = getViewerSelectedController())
        controller->invalidate();
}

void MultidocViewers::withPageGeometry(int page, std::function<void(const ViewerPageGeometry&)> fn) {
    const auto controller = getViewerSelectedController();
    // Without a view fn is not called at all, so callers must not count on it having run.
    if (!controller || !controller->view())
        return;
    std::weak_ptr<PdfViewerController> weak = controller;
    // The controller may be gone by the time the pages are handed over, so it is held weakly and
    // checked again inside.
    controller->useDocument([weak, page, fn = std::move(fn)](const std::vector<PdfViewPage>& pages) {
        auto c = weak.lock();
        // Pages are counted from 1 and the list from 0: page 3 reads pages[2], and a page outside
        // the list ends here without calling fn.
        if (!c || !c->view() || page < 1 || page > static_cast<int>(pages.size()))
            return;
        ViewerPageGeometry geometry;
        geometry.pageWidth = pages[static_cast<std::size_t>(page - 1)].width;
        geometry.pageHeight = pages[static_cast<std::size_t>(page - 1)].height;
        geometry.visible = c->visibleRect();
        geometry.pageCorner = c->view()->rectInsidePage(page, 1, 1, 1, 1);
        fn(geometry);
        // The overlays were built before this ran: what fn moved (a new field's place) shows now,
        // not at the page's corner until something else redraws it.
        c->view()->invalidate();
    });
}
