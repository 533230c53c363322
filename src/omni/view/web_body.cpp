#include "omni/view/web_body.h"

#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/panels/preview_card/doc_preview_unavailable_card.h"
#include "omni/view/binding/multidoc_viewers.h"
#include "omni/view/doc_title_overlay.h"
#include "omni/view/omni_drag.h"
#include "widgets/my_shadow.h"
#include "widgets/web_overlay_animated.h"

#include "core/clock.h"

#include <QGraphicsOpacityEffect>

#include <algorithm>

namespace {
constexpr int kInset = 16;
constexpr qint64 kFadeMs = 220;
constexpr qint64 kFrameMs = 16;
}  // namespace

WebBody::WebBody(QWidget* parent)
    : QWidget(parent),
      drag_(new OmniDrag(this)),
      title_(new DocTitleOverlay(this)),
      swipe_(new WebOverlayAnimated(this)) {
    setObjectName(QStringLiteral("web.body"));
    swipe_->onShown = [this] {
        if (OmniBloc* bloc = OmniBloc::of(this))
            bloc->add(sharedEvent<OnSwipeHintShownEvent>());
    };
    drag_->hide();
    title_->hide();
    swipe_->hide();
}

WebBody::~WebBody() {
    endFade();
    releaseViewer();
}

void WebBody::releaseViewer() {
    endFade();
    // The viewer belongs to its binding and outlives the page.
    if (viewer_ && viewer_->parent() == this) {
        viewer_->hide();
        viewer_->setParent(nullptr);
    }
    viewer_ = nullptr;
}

void WebBody::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    sendInitOnce();
}

void WebBody::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
    sendInitOnce();
}

void WebBody::sendInitOnce() {
    if (initSent_ || !isVisible() || width() <= 0)
        return;
    initSent_ = true;
    if (OmniBloc* bloc = OmniBloc::of(this))
        bloc->add(std::make_shared<const OnInitEvent>(UploadingStatusType::waiting));
}

void WebBody::rebuild() {
    const OmniServices& services = OmniBloc::servicesOf(this);
    const int i = services.selectedIndex();
    const auto doc = services.documentAt(i);
    QWidget* viewer = nullptr;
    bool dropZone = false;
    if (!doc || !doc->isReal) {
        dropZone = services.activeDocuments() <= 1;
    } else if (const auto binding = MultidocViewers::instance().getHandle(i); binding && binding->_viewer) {
        viewer = binding->_viewer;
    }
    drag_->setVisible(dropZone);
    // Another document's viewer fades in; the first one simply shows.
    const bool fade = viewer && viewer_ && viewer_ != viewer;
    if (viewer_ != viewer)
        releaseViewer();
    viewer_ = viewer;
    if (viewer) {
        // The binding owns the viewer; the body only shows it.
        if (viewer->parent() != this)
            viewer->setParent(this);
        // In place before it shows: a viewer that has its document becomes ready at once, and its
        // first zoom follows the size it has then.
        viewer->setGeometry(rect());
        viewer->show();
        viewer->lower();
        if (fade)
            startFade();
        title_->setSettings(services.activePosition(i), services.activeDocuments() - 1, doc->fileName);
    }
    // A document that is not a PDF shows its placeholder page under a card that offers to save it.
    const bool preview = viewer && !doc->isPdf;
    // A document signed again keeps its key under a new name: the card names it anew.
    if (preview_ && (!preview || preview_->property("docKey").toString() != doc->key ||
                     preview_->property("fileName").toString() != doc->fileName))
        delete preview_;
    if (preview && !preview_) {
        const QString key = doc->key;
        preview_ = new DocPreviewUnavailableCard(
            doc->fileName, doc->fileExt(),
            [this, key] {
                if (OmniBloc* bloc = OmniBloc::of(this))
                    bloc->add(std::make_shared<const OnDownloadDocumentEvent>(key));
            },
            this);
        preview_->setProperty("docKey", key);
        preview_->setProperty("fileName", doc->fileName);
        preview_->show();
    }
    title_->setVisible(viewer != nullptr);
    swipe_->setVisible(viewer != nullptr);
    if (viewer)
        swipe_->refresh(OmniBloc::flagsOf(this).swipeHintPending);
    place();
}

void WebBody::place() {
    drag_->setGeometry(rect());
    if (viewer_)
        viewer_->setGeometry(rect());
    const int inner = std::max(0, width() - 2 * kInset);
    title_->setGeometry(kInset, kInset, inner, title_->heightHint());
    const int swipeHeight = swipe_->heightForWidth(inner);
    // The hint's own height holds its shadow below the pill: the pill, not the shadow, stands
    // kInset above the bottom.
    swipe_->setGeometry(kInset, height() - kInset - (swipeHeight - ShadowPainter::kFloatingRoom), inner, swipeHeight);
    if (preview_)
        preview_->setGeometry(rect());
    title_->raise();
    if (preview_)
        preview_->raise();
    swipe_->raise();
}

void WebBody::startFade() {
    auto* effect = new QGraphicsOpacityEffect(viewer_);
    effect->setOpacity(0);
    viewer_->setGraphicsEffect(effect);
    const qint64 start = Clock::instance().nowMs();
    fade_ = Scheduler::instance().repeat(kFrameMs, [this, effect, start] {
        const double t = double(Clock::instance().nowMs() - start) / kFadeMs;
        if (t >= 1)
            endFade();
        else
            effect->setOpacity(t);
    });
}

void WebBody::endFade() {
    if (fade_) {
        Scheduler::instance().cancel(fade_);
        fade_ = 0;
    }
    if (viewer_ && viewer_->graphicsEffect())
        viewer_->setGraphicsEffect(nullptr);
}
