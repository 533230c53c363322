/*
 * Moves the workspace between documents and pages, zooms, and shows or hides the preference and
 * settings panels. Switching documents follows a fixed path: find the viewer's index for the
 * document, select it, drop the field selection, emit the loading state, wait, position the view
 * and emit the loaded state. emitLoading() and selectionEnding() bracket that path and both clear
 * the fieldManipulating flag. The panel handlers only emit states, and what they throw while doing
 * so is swallowed.
 */
#include "omni/bloc/omni_bloc.h"

#include "core/models/signer.h"
#include "documents/documents_stack.h"
#include "documents/fields_service.h"
#include "documents/multidoc_service.h"

namespace {

// Zoom out around the centre after a selection.
constexpr double kSelectionZoom = 0.8;

// Tells whether a jump may land on this document. A null entry is rejected first, so callers can
// pass a stack slot without testing it.
bool eligible(const std::shared_ptr<MultidocDocument>& doc) {
    return doc && !doc->isRemoved && doc->isReal && doc->isRendered;
}

}  // namespace

QCoro::Task<> OmniBloc::_onToPageSupport(std::shared_ptr<const OnToPageSupport>, Emit emit) {
    const bool opened = co_await services_->openSupportPage();
    // A failure is reported only while the emitter is still open, as the page may take a while to
    // open.
    if (!opened && !emit.isClosed())
        Q_EMIT noticeRaised(QString::fromLatin1(OnToPageSupport::kOpenFailed));
}

// Closes a document switch. The swipe hint is worked out afresh each time: three active documents
// make it pending, two do not. The flags are set before the emit so that they are current when
// LoadedState goes out.
void OmniBloc::selectionEnding(const Emit& emit) {
    flags_.swipeHintPending = services_->documents().numActiveDoc() > 2;
    services_->multidoc().fieldManipulating = false;
    emit(updatedState<LoadedState>());
}

void OmniBloc::emitLoading(const Emit& emit) {
    services_->multidoc().fieldManipulating = false;
    emit(updatedState<LoadingState>());
}

// Checks the viewer about every 30 ms for up to a second. False can mean a timeout, a closed
// emitter or no viewer at all, so the caller has to test emit.isClosed() to tell whether it may go
// on. A viewer that is ready at once gives true without any delay.
QCoro::Task<bool> OmniBloc::_waitPdfControllerReady(Emit emit) {
    WorkspaceViewer* viewer = services_->viewer();
    const qint64 deadline = Clock::instance().nowMs() + 1000;
    while (viewer && !viewer->selectedReady()) {
        if (Clock::instance().nowMs() >= deadline)
            co_return false;
        const bool alive = co_await emit.delay(30);
        if (!alive)
            co_return false;
    }
    co_return viewer != nullptr;
}

QCoro::Task<> OmniBloc::_onSelectDocument(std::shared_ptr<const OnDocSelectEvent> event, Emit emit) {
    MultidocService& multidoc = services_->multidoc();
    if (event->docKey == multidoc.getDocSelectedKey())
        co_return;
    WorkspaceViewer* viewer = services_->viewer();
    const std::optional<int> index = viewer ? viewer->bindingIndex(event->docKey) : std::nullopt;
    // Tests whether an index was found, not its value, so index 0 counts as found.
    if (!index)
        co_return;
    const auto document = multidoc.setDocSelected(*index);
    services_->fields().unselectField();
    emitLoading(emit);
    const bool alive = co_await emit.delay(200);
    if (!alive)
        co_return;
    // The viewer may have gone while we waited.
    if (WorkspaceViewer* now = services_->viewer()) {
        // Only a PDF is moved to the requested page; the zoom applies to any kind of document.
        if (document && document->isPdf)
            now->goToPage(event->page, WorkspaceViewer::Anchor::top);
        now->zoomBy(kSelectionZoom);
    }
    selectionEnding(emit);
}

// Jumps to the nearest eligible document in the direction of delta. Only the sign counts: 5 moves
// no further than 1. The search does not wrap round, so at either end the event does nothing.
QCoro::Task<> OmniBloc::_onJumpDocument(std::shared_ptr<const OnDocJumpEvent> event, Emit emit) {
    DocumentsStack& stack = services_->documents();
    MultidocService& multidoc = services_->multidoc();
    const int selected = multidoc.getDocSelected();
    if (stack.numDoc() < 2 || selected < 1 || event->delta == 0)
        co_return;
    std::optional<int> target;
    if (event->delta > 0) {
        // With five documents and position 2 selected, this tries 3 and then 4, and stops at the
        // first eligible one.
        for (int i = selected + 1; i < stack.numDoc() && !target; ++i) {
            if (eligible(stack.get(i)))
                target = i;
        }
    } else {
        // Stops at 1, so slot 0 is not a target; the guard above likewise leaves when the selected
        // position is below 1.
        for (int i = selected - 1; i >= 1 && !target; --i) {
            if (eligible(stack.get(i)))
                target = i;
        }
    }
    if (!target)
        co_return;
    const auto document = stack.get(*target);
    WorkspaceViewer* viewer = services_->viewer();
    // The stack position is turned into the viewer's own index through the document key, because
    // setDocSelected() is given the viewer's index here as elsewhere.
    const std::optional<int> index = viewer ? viewer->bindingIndex(document->key) : std::nullopt;
    if (!index)
        co_return;
    multidoc.setDocSelected(*index);
    services_->fields().unselectField();
    emitLoading(emit);
    const bool alive = co_await emit.delay(300);
    if (!alive)
        co_return;
    try {
        const bool ready = co_await _waitPdfControllerReady(emit);
        if (emit.isClosed())
            co_return;
        // A viewer that is not ready in time costs only the positioning; the switch still ends
        // normally below.
        if (ready) {
            if (WorkspaceViewer* now = services_->viewer()) {
                if (document->isPdf)
                    now->goToPage(1, WorkspaceViewer::Anchor::top);
                now->zoomBy(kSelectionZoom);
            }
        }
    } catch (const std::exception& e) {
        // The error is logged and not passed on, so selectionEnding() still runs and the loading
        // state does not stay up.
        logger().severe(QStringLiteral("ERROR: ") + errorText(e), errorText(e), currentStackTrace());
    }
    selectionEnding(emit);
}

QCoro::Task<> OmniBloc::_onGotoFolderDocument(std::shared_ptr<const OnGotoFolderEvent> event, Emit) {
    if (const auto document = services_->documents().getByKey(event->docKey))
        co_await services_->gotoFinder(document->fullPath);
}

QCoro::Task<> OmniBloc::_onDownloadDocument(std::shared_ptr<const OnDownloadDocumentEvent> event, Emit emit) {
    co_await saveAndClose(event->docKey, emit);
}

QCoro::Task<> OmniBloc::_onShowDocTabs(std::shared_ptr<const OnShowDocTabsEvent>, Emit emit) {
    // The toggle needs at least two documents; with one or none the flag keeps its value and no
    // state is emitted.
    if (services_->documents().numDoc() <= 1)
        co_return;
    flags_.rightPanelForced = !flags_.rightPanelForced;
    logger().finest(QStringLiteral("RIGHT.FORCE ") +
                    (flags_.rightPanelForced ? QStringLiteral("true") : QStringLiteral("false")));
    emit(plainState<OmniChangeState>());
}

QCoro::Task<> OmniBloc::_onSwipeHintShown(std::shared_ptr<const OnSwipeHintShownEvent>, Emit) {
    // Holds only until the next document switch, when selectionEnding() works the flag out again.
    flags_.swipeHintPending = false;
    co_return;
}

QCoro::Task<> OmniBloc::_onZoomInDocument(std::shared_ptr<const OnZoomInDocumentEvent>, Emit) {
    if (WorkspaceViewer* viewer = services_->viewer())
        viewer->zoomBy(1.2);
    co_return;
}

QCoro::Task<> OmniBloc::_onZoomOutDocument(std::shared_ptr<const OnZoomOutDocumentEvent>, Emit) {
    if (WorkspaceViewer* viewer = services_->viewer())
        viewer->zoomBy(0.8);
    co_return;
}

QCoro::Task<> OmniBloc::_onShowGlobalPreference(std::shared_ptr<const OnShowingGlobalPreferenceEvent>, Emit emit) {
    try {
        // The loading state goes out right before the show state, with no wait between them.
        emit(updatedState<GlobalPreferenceLoadingState>());
        emit(updatedState<GlobalPreferenceShowState>());
    } catch (...) {
    }
    co_return;
}

QCoro::Task<> OmniBloc::_onHideGlobalPreference(std::shared_ptr<const OnHideGlobalPreferenceEvent>, Emit emit) {
    try {
        emit(updatedState<GlobalPreferenceHiddenState>());
    } catch (...) {
    }
    co_return;
}

QCoro::Task<> OmniBloc::_onSettingsDialog(std::shared_ptr<const OnOmniSettingsEvent>, Emit emit) {
    try {
        emit(updatedState<omni::AuthStateShowSettings>());
    } catch (...) {
    }
    co_return;
}

QCoro::Task<> OmniBloc::_doSettingsDialog(std::shared_ptr<const OnOmniSettingsClosingEvent>, Emit emit) {
    try {
        emit(updatedState<omni::AuthStateSettingsHiddenState>());
    } catch (...) {
    }
    co_return;
}
