/*
 * Turns the workspace's events into states: the constructor binds each event type to a handler,
 * and the handlers here cover taking files in, loading them and deleting them. The work itself is
 * done by the services, and the progress they report is polled and put back as Do... events, so it
 * passes through the same handlers as user commands. Handlers run concurrently and may outlast the
 * page, which is why they check that emit is still open after a wait before they touch the machine
 * again. Flags and subscriptions are shared between them and can change during such a wait.
 */
#include "omni/bloc/omni_bloc.h"

#include "core/trace_event.h"
#include "documents/documents_stack.h"
#include "documents/fields_service.h"
#include "documents/multidoc_service.h"
#include "documents/upload_service.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/method_channel_omni_bloc.h"

namespace {
constexpr const char* kProperty = "quillora.omniBloc";
}

// Concurrent dispatch lets one handler start while another is suspended. Loading relies on it:
// DoLoadingEvent can be handled while initialiseDocuments is still waiting for the services.
OmniBloc::OmniBloc(std::shared_ptr<OmniServices> services, QObject* parent)
    : Bloc(std::make_shared<const omni::LanguageState>(), Logger::padded(QStringLiteral("OmniBloc")),
           Dispatch::concurrent, parent),
      services_(services ? std::move(services) : std::make_shared<OmniServices>()) {
    on<OnToPageSupport>(&OmniBloc::_onToPageSupport);
    on<OnUploadEvent>(&OmniBloc::_onUploadDocument);
    on<OnUploadNativeEvent>(&OmniBloc::_onUploadNative);
    on<OnDragEvent>(&OmniBloc::_onDragDocument);
    on<DoUploadingEvent>(&OmniBloc::_doUploading);
    on<OnInitEvent>(&OmniBloc::_onInit);
    on<DoLoadingEvent>(&OmniBloc::_doLoading);
    on<OnDeleteDocumentsEvent>(&OmniBloc::_onDeleteDocuments);
    on<OnDeleteDocumentEvent>(&OmniBloc::_onDeleteDocument);
    on<OnDownloadDocumentEvent>(&OmniBloc::_onDownloadDocument);
    on<DoDeletingDocumentsEvent>(&OmniBloc::_doDeletingDocuments);
    on<OnDocSelectEvent>(&OmniBloc::_onSelectDocument);
    on<OnDocJumpEvent>(&OmniBloc::_onJumpDocument);
    on<OnGotoFolderEvent>(&OmniBloc::_onGotoFolderDocument);
    on<OnShowDocTabsEvent>(&OmniBloc::_onShowDocTabs);
    on<OnZoomInDocumentEvent>(&OmniBloc::_onZoomInDocument);
    on<OnZoomOutDocumentEvent>(&OmniBloc::_onZoomOutDocument);
    on<OnFieldRemoveEvent>(&OmniBloc::_onRemoveField);
    on<OnFieldRemoveAllEvent>(&OmniBloc::_onRemoveAllFields);
    on<OnFieldTspChangeEvent>(&OmniBloc::_onFieldTspChange);
    on<OnFieldAppearanceChangedEvent>(&OmniBloc::_onFieldAppearanceChanged);
    on<OnFieldCadesTypeChangeEvent>(&OmniBloc::_onFieldCadesTypeChange);
    on<OnFieldTimestampModeChangeEvent>(&OmniBloc::_onFieldTimestampModeChange);
    on<OnFieldAddEvent>(&OmniBloc::_onAddField);
    on<OnFieldSelectEvent>(&OmniBloc::_onSelectField);
    on<OnSignedSelectEvent>(&OmniBloc::_onSelectSigned);
    on<OnSignedDetailEvent>(&OmniBloc::_onSelectSignedDetail);
    on<OnP7mExtractEvent>(&OmniBloc::_onExtractP7m);
    on<OnShowingGlobalPreferenceEvent>(&OmniBloc::_onShowGlobalPreference);
    on<OnHideGlobalPreferenceEvent>(&OmniBloc::_onHideGlobalPreference);
    on<OnShowingSignaturePreferenceEvent>(&OmniBloc::_onShowSignaturePreference);
    on<OnHideSignaturePreferenceEvent>(&OmniBloc::_onHideSignaturePreference);
    on<AuthenticationEvent>(&OmniBloc::_onAuthentication);
    on<ProcessEvent>(&OmniBloc::_onProcess);
    on<ProcessingEvent>(&OmniBloc::_onProcessing);
    on<SigningClosingEvent>(&OmniBloc::_onSigningClose);
    on<DownloadSignedEvent>(&OmniBloc::_onDownloadSigned);
    on<OnPreferencesClosingEvent>(&OmniBloc::_onPreferencesClose);
    on<OnFieldHidePreferenceEvent>(&OmniBloc::_onFieldHidePreference);
    on<OnPreferencesLoadingEvent>(&OmniBloc::_onPreferencesLoading);
    on<OnPreferencesSelectingEvent>(&OmniBloc::_onPreferencesSelecting);
    on<OnPreferencesRestoreEvent>(&OmniBloc::_onPreferencesRestore);
    on<DoPreferencesSelectedEvent>(&OmniBloc::_doPreferencesSelected);
    on<OnPreferencesLayoutEvent>(&OmniBloc::_onPreferencesLayout);
    on<OnPreferencesChangingImageEvent>(&OmniBloc::_onPreferencesChangingImage);
    on<OnPreferencesUploadImageEvent>(&OmniBloc::_onPreferencesUploadImage);
    on<OnPreferencesResetImageEvent>(&OmniBloc::_onPreferencesResetImage);
    on<OnPreferencesChangingTextEvent>(&OmniBloc::_onPreferencesChangingText);
    on<OnPreferencesChangingOthersEvent>(&OmniBloc::_onPreferencesChangingOthers);
    on<OnPreferencesCancelEvent>(&OmniBloc::_onPreferencesCancel);
    on<OnPreferencesSavingEvent>(&OmniBloc::_onPreferencesSaving);
    on<OnOmniSettingsEvent>(&OmniBloc::_onSettingsDialog);
    on<OnOmniSettingsClosingEvent>(&OmniBloc::_doSettingsDialog);
    on<OnFilesRefusedEvent>(&OmniBloc::_onFilesRefused);
    on<OnSwipeHintShownEvent>(&OmniBloc::_onSwipeHintShown);
    on<OnOtpChangedEvent>(&OmniBloc::_onOtpChanged);

    // The validator outlives the machine, so a field is added only when it is missing. Adding it
    // again for a new page would put an empty controller in place of the one in use.
    MyFormValidator& validator = basicValidator();
    for (const char* name : {"imgText", "txtText", "textReason"}) {
        if (!validator.getController(QLatin1String(name)))
            validator.addField(QLatin1String(name), std::make_shared<TextController>(), false, {{3, 60}});
    }
    // Comes after the registrations, so the handlers exist before a handed-over file can be
    // announced. The machine built last is the one that receives such files.
    MethodChannelOmniBloc::instance().setBloc(this);
}

// The polls stop first, so that no status is turned into an event for a machine that is closing.
// The destructor calls this too, so after an explicit close it runs a second time and each step
// has to bear that.
void OmniBloc::close() {
    processingSubscription.cancel();
    loadingSubscription.cancel();
    selectingSubscription.cancel();
    Bloc::close();
}

OmniBloc* OmniBloc::of(const QObject* object) { return static_cast<OmniBloc*>(findAs(object, kProperty)); }

void OmniBloc::provide(QObject* holder, OmniBloc* bloc) { provideAs(holder, kProperty, bloc); }

WorkspaceFlags OmniBloc::flagsOf(const QObject* object) {
    const OmniBloc* bloc = of(object);
    return bloc ? bloc->flags() : WorkspaceFlags();
}

OmniServices& OmniBloc::servicesOf(const QObject* object) {
    // Built on the first call even when a machine is found, and then shared by all callers that
    // have none.
    static OmniServices real;
    const OmniBloc* bloc = of(object);
    return bloc ? bloc->services() : real;
}

void OmniBloc::resizePage(int n) { LayoutPage::resizePage(n, flags_); }

void OmniBloc::resetDocuments() { services_->multidoc().reset(); }

MyFormValidator& OmniBloc::basicValidator() {
    static MyFormValidator validator;
    return validator;
}

// Uploading and deleting watch the same status source through one subscription, and the flag
// decides which event a status becomes. The old poll is cancelled first, otherwise one status
// could be handled under both meanings. The callback holds a QPointer because it may still fire
// after the machine is gone.
void OmniBloc::subscribeSelecting(bool deleting) {
    selectingSubscription.cancel();
    QPointer<OmniBloc> self(this);
    selectingSubscription = services_->multidoc().selectingStatus.check([self, deleting](SelectingStatusType status) {
        if (!self)
            return;
        if (deleting)
            self->add(std::make_shared<const DoDeletingDocumentsEvent>(status));
        else
            self->add(std::make_shared<const DoUploadingEvent>(status));
    });
}

void OmniBloc::subscribeLoading() {
    loadingSubscription.cancel();
    QPointer<OmniBloc> self(this);
    loadingSubscription = services_->multidoc().uploadingStatus.check([self](UploadingStatusType status) {
        if (self)
            self->add(std::make_shared<const DoLoadingEvent>(status));
    });
}

// Runs rendering, analysis and loading strictly in that order, each awaited before the next
// begins. If the machine closes during one of them, the rest is skipped and no final state is
// emitted.
QCoro::Task<> OmniBloc::initialiseDocuments(Emit emit) {
    ++*loadings_;
    // A scope guard: a shared_ptr runs its deleter even for a null pointer, so the count goes down
    // on normal return, on early return and on an exception. The deleter holds its own copy of the
    // shared counter, which stays valid if the machine is destroyed first.
    const std::shared_ptr<void> loaded(nullptr, [loadings = loadings_](void*) { --*loadings; });
    MultidocService& multidoc = services_->multidoc();
    selectingSubscription.cancel();
    // The status is set up for the current number of documents before the poll begins, so the poll
    // does not start on what an earlier loading left.
    multidoc.uploadingStatus.init(services_->documents().numDoc());
    subscribeLoading();
    // Without a viewer the rendering step is skipped and the analysis goes ahead.
    if (WorkspaceViewer* viewer = services_->viewer())
        co_await viewer->createPdfHandles();
    if (emit.isClosed())
        co_return;
    logger().fine(QStringLiteral("BLC.OMN.INITIALISE.DOCS.RENDERED"));
    co_await services_->analyzeDocuments();
    if (emit.isClosed())
        co_return;
    logger().fine(QStringLiteral("BLC.OMN.INITIALISE.DOCS.ANALYZED"));
    co_await services_->loading();
    if (emit.isClosed())
        co_return;
    logger().fine(QStringLiteral("BLC.OMN.INITIALISE.DOCS.LOADED"));
    // Stopped before the final state is emitted here, so the poll adds no further DoLoadingEvent
    // that would make _doLoading announce the end again.
    loadingSubscription.cancel();
    // Only a failed status gives FailedState; any other status at this point counts as loaded.
    if (multidoc.uploadingStatus.status == UploadingStatusType::failed)
        emit(updatedState<FailedState>());
    else
        emit(updatedState<LoadedState>());
}

// Receives the intake as a task, so the picker and the drop share all that follows. Refusals are
// reported before the count is looked at: with two files taken and one refused, the page first
// gets DocRefusedState and then the loading of the two, and with none taken it still learns of the
// refusal.
QCoro::Task<> OmniBloc::intake(QCoro::Task<int> adding, Emit emit) {
    const int n = co_await std::move(adding);
    if (emit.isClosed())
        co_return;
    emitRefused(services_->upload().takeRefused(), emit);
    services_->documents().lastAddedCount = n;
    if (n < 1) {
        selectingSubscription.cancel();
        co_return;
    }
    // Asks the next layout for the right pane. LayoutPage::resizePage takes the request back when
    // the list has one entry or none.
    flags_.rightPanelForced = true;
    selectingSubscription.cancel();
    co_await initialiseDocuments(emit);
    if (emit.isClosed())
        co_return;
    services_->upload().selectCompleted();
}

QCoro::Task<> OmniBloc::_onUploadDocument(std::shared_ptr<const OnUploadEvent>, Emit emit) {
    // The count and the signature target of the previous intake are cleared before the picker
    // opens, so a cancelled choice does not leave them standing. The subscription also comes
    // before the picker, to catch its status from the start.
    services_->documents().lastAddedCount = 0;
    services_->documents().firstDocSigned(QString());
    subscribeSelecting(false);
    emit(updatedState<DocUploaingState>());
    co_await intake(services_->pickFile(), emit);
}

QCoro::Task<> OmniBloc::_onDragDocument(std::shared_ptr<const OnDragEvent> event, Emit emit) {
    services_->documents().lastAddedCount = 0;
    services_->documents().firstDocSigned(QString());
    subscribeSelecting(false);
    emit(updatedState<DocUploaingState>());
    co_await intake(services_->dropFile(event->dropDetails), emit);
}

// The document is already in the stack when this event arrives, so there is no intake step. The
// count and the signature target were set by MethodChannelOmniBloc::handleMethod and must not be
// cleared here.
QCoro::Task<> OmniBloc::_onUploadNative(std::shared_ptr<const OnUploadNativeEvent>, Emit emit) {
    std::exception_ptr failure;
    try {
        subscribeSelecting(false);
        co_await initialiseDocuments(emit);
    } catch (...) {
        // The failure is kept rather than passed on at once, because the selection has to be
        // completed after a failed loading as well. It is thrown again at the end.
        failure = std::current_exception();
    }
    if (emit.isClosed())
        co_return;
    services_->upload().selectCompleted();
    if (failure)
        std::rethrow_exception(failure);
}

void OmniBloc::emitRefused(std::vector<RefusedFile> refused, Emit& emit) {
    if (refused.empty())
        return;
    // Built by hand because the list of files has to be in the state before it is emitted.
    auto state = std::make_shared<DocRefusedState>();
    state->refused = std::move(refused);
    state->update();
    emit(state);
}

QCoro::Task<> OmniBloc::_onFilesRefused(std::shared_ptr<const OnFilesRefusedEvent> event, Emit emit) {
    emitRefused(event->refused, emit);
    co_return;
}

QCoro::Task<> OmniBloc::_doUploading(std::shared_ptr<const DoUploadingEvent> event, Emit emit) {
    if (event->selectStatus == SelectingStatusType::selecting) {
        emit(updatedState<DocUploaingState>());
    } else if (event->selectStatus == SelectingStatusType::finished) {
        // Cancelled before the 200 ms pause, so the poll cannot report the same finish again
        // during it. A pause that returns false ends the handler without a state.
        selectingSubscription.cancel();
        const bool alive = co_await emit.delay(200);
        if (!alive)
            co_return;
        emit(updatedState<DocUploadedState>());
    }
}

// Starts a loading without waiting for it: the handler ends soon after, and the final state comes
// later from _doLoading through the poll subscribed here. An empty list starts nothing and emits
// no state.
QCoro::Task<> OmniBloc::_onInit(std::shared_ptr<const OnInitEvent>, Emit emit) {
    try {
        if (!services_->documents().isEmpty()) {
            logger().fine(QStringLiteral("OB.INIT.RESET"));
            services_->multidoc().reset();
            logger().fine(QStringLiteral("OB.INIT.LOADING"));
            // Runs detached, so a failure that comes up while it is being awaited does not reach
            // the catch below; the logger is handed over for it.
            runDetached(services_->loading(), logger());
            emitLoading(emit);
            services_->multidoc().uploadingStatus.init(services_->documents().numDoc());
            subscribeLoading();
        }
    } catch (const std::exception& e) {
        logger().severe(QStringLiteral("ERROR: ") + errorText(e), errorText(e), currentStackTrace());
    }
    logger().fine(QStringLiteral("OB.INIT.END"));
    co_return;
}

QCoro::Task<> OmniBloc::_doLoading(std::shared_ptr<const DoLoadingEvent> event, Emit emit) {
    TraceEvent trace(QStringLiteral("BLC.OMN.LOADING: "));
    try {
        // The live status is read besides the one in the event, which may have aged in between. An
        // event that says waiting still leads to the final state when the service has completed by
        // now, and a live failure wins over an event that says completed.
        const UploadingStatusType status = services_->multidoc().uploadingStatus.status;
        if (status == UploadingStatusType::completed || status == UploadingStatusType::failed ||
            event->uploadStatus == UploadingStatusType::completed) {
            loadingSubscription.cancel();
            // The kind of state is settled before the 400 ms pause, so a status that changes
            // meanwhile does not alter the outcome.
            std::shared_ptr<SigningState> state;
            if (status == UploadingStatusType::failed)
                state = std::make_shared<FailedState>();
            else
                state = std::make_shared<LoadedState>();
            const bool alive = co_await emit.delay(400);
            if (!alive)
                co_return;
            state->update();
            emit(state);
        } else if (event->uploadStatus == UploadingStatusType::waiting) {
            emitLoading(emit);
        }
    } catch (const std::exception& e) {
        trace.exception(errorText(e), currentStackTrace());
        trace.traceCall(logger());
    }
}

// Clears the whole list, and refuses to when signed documents still wait to be saved. The Complete
// button is hidden before the reset is awaited, so it is not offered while the documents go.
QCoro::Task<> OmniBloc::_onDeleteDocuments(std::shared_ptr<const OnDeleteDocumentsEvent>, Emit emit) {
    // One tap never drops a signature the service already made.
    if (services_->isToSave()) {
        logger().warning(QStringLiteral("DELETE.DOCUMENTS.REFUSED: signed documents not saved"));
        co_return;
    }
    services_->multidoc().reset();
    flags_.completeButtonVisible = false;
    services_->upload().selectingStatus = SelectingStatusType::resetting;
    co_await services_->upload().resetDocuments();
    if (emit.isClosed())
        co_return;
    subscribeSelecting(true);
    emit(updatedState<DocResettingState>());
    // Called directly and not added as an event, so its steps follow DocResettingState within this
    // handler. It loads whatever the reset left in the list.
    co_await _onInit(std::make_shared<const OnInitEvent>(UploadingStatusType::waiting), emit);
    co_await emit.delay(200);
}

QCoro::Task<> OmniBloc::_onDeleteDocument(std::shared_ptr<const OnDeleteDocumentEvent> event, Emit emit) {
    const auto document = services_->documents().getByKey(event->docKey);
    // Only this document's own unsaved signature blocks the deletion; another one waiting to be
    // saved does not. A key that finds no document passes the check and goes on to deleteDocument.
    if (document && document->isSignedUnsaved) {
        logger().warning(QStringLiteral("DELETE.DOCUMENT.REFUSED: signed and not saved ") + event->docKey);
        co_return;
    }
    co_await services_->deleteDocument(event->docKey);
    if (emit.isClosed())
        co_return;
    // Runs after the deletion, so the removed document no longer counts, and before the state is
    // emitted, so a page that rebuilds on it reads the updated flag.
    noFieldsLeftCheck();
    emit(updatedState<DocRemoveState>());
    co_await emit.delay(200);
}

// Receives the statuses polled after subscribeSelecting(true). It shows the same two states as an
// upload but without the pause at the end, and the finish ends the poll.
QCoro::Task<> OmniBloc::_doDeletingDocuments(std::shared_ptr<const DoDeletingDocumentsEvent> event, Emit emit) {
    if (event->selectStatus == SelectingStatusType::resetting) {
        emit(updatedState<DocUploaingState>());
    } else if (event->selectStatus == SelectingStatusType::finished) {
        selectingSubscription.cancel();
        emit(updatedState<DocUploadedState>());
    }
    co_return;
}

// Only ever hides the button. With one document left to sign the flag keeps its value, and with
// none it goes off.
void OmniBloc::noFieldsLeftCheck() {
    if (services_->fields().numDocSigning() < 1)
        flags_.completeButtonVisible = false;
}
