/*
 * Adds, selects, changes and removes signature fields on the documents in the workspace. The
 * handlers look a field up by key in the fields service, change it or the selection there, then
 * emit a state that reports the result. Selecting a field on another document first switches the
 * multidoc service to that document and waits before selecting the field itself. Code that goes on
 * after a wait checks again that the emitter is open, and where a field was looked up before the
 * wait it is looked up again, since other events may have run meanwhile.
 */
#include "omni/bloc/omni_bloc.h"

#include "core/trace_event.h"
#include "documents/documents_stack.h"
#include "documents/fields_service.h"
#include "documents/multidoc_service.h"

// Only two kinds depend on the selected document: pades needs a PDF and xades needs an XML. Any
// other kind passes both tests, so cades gives true even when isPdf and isXml are both false.
bool OmniBloc::fitsSelected(MySignType type) const {
    const SelectedKinds& selected = services_->multidoc().selected;
    return (type != MySignType::pades || selected.isPdf) && (type != MySignType::xades || selected.isXml);
}

// Goes back to the top of the current page before zooming and laying out again. Without a viewer
// there is nothing to refresh and the call does nothing.
void OmniBloc::refreshFields() {
    WorkspaceViewer* viewer = services_->viewer();
    if (!viewer)
        return;
    viewer->goToPage(services_->multidoc().currentPage, WorkspaceViewer::Anchor::top);
    viewer->zoomBy(0.8);
    viewer->relayout();
}

QCoro::Task<> OmniBloc::_onAddField(std::shared_ptr<const OnFieldAddEvent> event, Emit emit) {
    TraceEvent trace(QStringLiteral("BLC.OMN.ADD.FIELD: "));
    // The loading selects each document it shows in turn: a field asked for meanwhile goes to the
    // document shown once it is over.
    bool waited = false;
    // waited turns true only after a full delay has passed, so a request that finds no loading
    // under way skips the check below. A false result from delay() ends the handler before any
    // field is added.
    for (; *loadings_ > 0; waited = true)
        if (!co_await emit.delay(kFieldWaitMs))
            co_return;
    // The kind was asked for before the wait, and the selected document may now be another one.
    // For example, a pades request made on a PDF is turned down here if the loading ended on an
    // XML.
    if (waited && !fitsSelected(event->signType)) {
        trace.append(QStringLiteral("|NOT.FOR.SELECTED"));
        trace.traceCall(logger());
        Q_EMIT noticeRaised(QString::fromLatin1(event->signType == MySignType::pades
                                                    ? l10nKey("btm.web.left.addpades.tooltip.notpdf")
                                                    : l10nKey("btm.web.left.addxades.tooltip.notxml")));
        co_return;
    }
    if (event->signType == MySignType::pades) {
        // Refused at once: the service would only fail after an OTP was spent on it.
        std::vector<std::shared_ptr<MultidocDocument>> selected;
        // If the selected key finds no document, the list stays empty and the refusal check runs
        // on no documents.
        if (auto doc = services_->documentByKey(services_->selectedDocKey()))
            selected.push_back(std::move(doc));
        std::vector<RefusedFile> refused = co_await services_->padesRefusals(std::move(selected));
        // The refusal check is awaited, so the emitter can close during it; stopping here keeps
        // the field from being added for nobody.
        if (emit.isClosed())
            co_return;
        if (!refused.empty()) {
            // Only the first refusal goes into the trace. It has to be read before the list is
            // moved into emitRefused() on the way out.
            trace.append(QStringLiteral("|REFUSED: ") + refused.front().reasonKey);
            trace.traceCall(logger());
            emitRefused(std::move(refused), emit);
            co_return;
        }
    }
    try {
        FieldsService& fields = services_->fields();
        std::shared_ptr<PdfFieldHandle> added;
        switch (event->signType) {
            case MySignType::pades: {
                added = fields.addSignPadesHandle();
                // The field's key makes the validator name unique to that field. A failed add has
                // no handle, so its name ends in "null" instead of dereferencing an empty pointer.
                const QString name = QStringLiteral("fieldReason-") + (added ? added->key : QStringLiteral("null"));
                // An existing controller under this name is kept, along with the text already
                // typed into it.
                if (!basicValidator().getController(name))
                    basicValidator().addField(name, std::make_shared<TextController>(), false, {{3, 60}});
                break;
            }
            case MySignType::cades:
                added = fields.addSignCadesHandle();
                break;
            case MySignType::xades:
                added = fields.addSignXadesHandle();
                break;
            case MySignType::timestamp:
                added = fields.addSignTimestampHandle();
                break;
            // An unlisted kind adds nothing, but the steps after the switch still run and the
            // states are still emitted.
            default:
                break;
        }
        // Shown only once a field to sign exists: a failed add or a toggle that removed the last
        // field leaves it hidden.
        flags_.completeButtonVisible = fields.numDocSigning() > 0;
        MultidocService& multidoc = services_->multidoc();
        // Sets the selection to the index it already has, so the document stays the same while
        // setDocSelected() runs again with the new field in place.
        multidoc.setDocSelected(multidoc.getDocSelected());
        emit(updatedState<FieldsUpdableState>());
        refreshFields();
        emit(updatedState<FieldSettingState>());
    } catch (const std::exception& e) {
        trace.exception(errorText(e), currentStackTrace());
    }
    trace.traceCall(logger());
}

// Selects a field that is placed but not yet signed; a missing field or one in any state other
// than added is ignored. The document is switched first if needed, then the field is selected,
// then the viewer moves to its page.
QCoro::Task<> OmniBloc::_onSelectField(std::shared_ptr<const OnFieldSelectEvent> event, Emit emit) {
    FieldsService& fields = services_->fields();
    auto handle = fields.getHandleByKey(event->fieldKey);
    if (!handle || handle->state != MySignState::added)
        co_return;
    MultidocService& multidoc = services_->multidoc();
    const QString docKey = handle->getDocKey();
    // A field on the document already selected skips both the switch and the delay.
    if (docKey != multidoc.getDocSelectedKey()) {
        WorkspaceViewer* viewer = services_->viewer();
        if (const auto index = viewer ? viewer->bindingIndex(docKey) : std::nullopt) {
            multidoc.setDocSelected(*index);
            // Emitted before the delay so that the document switch is announced on its own. The
            // same state goes out again once the field is selected.
            emit(updatedState<FieldSelectedState>());
            const bool alive = co_await emit.delay(200);
            if (!alive)
                co_return;
            // The field may have been removed while we waited.
            handle = fields.getHandleByKey(event->fieldKey);
            if (!handle || handle->state != MySignState::added)
                co_return;
        }
    }
    fields.selectField(*handle);
    emit(updatedState<FieldSelectedState>());
    WorkspaceViewer* viewer = services_->viewer();
    // The viewer is moved only when it shows another page, so selecting a field on the visible
    // page does not shift the view.
    if (viewer && viewer->viewerPage() != handle->position._page)
        viewer->goToPage(handle->position._page, WorkspaceViewer::Anchor::topCenter);
}

// Counterpart of _onSelectField() for signed fields. It follows the same switch, wait and second
// lookup, but can start from a cmd handle and can ask for the detail state.
QCoro::Task<> OmniBloc::_onSelectSigned(std::shared_ptr<const OnSignedSelectEvent> event, Emit emit) {
    FieldsService& fields = services_->fields();
    auto handle = fields.getHandleByKey(event->fieldKey);
    if (!handle)
        co_return;
    // A cmd handle is swapped for the first signature found for its document at its level. If
    // there is none, the cmd handle itself goes on to the state check.
    if (handle->type == MySignType::cmd) {
        const auto signatures = fields.getSignedByDoc(handle->getDocKey(), handle->level);
        if (!signatures.empty())
            handle = signatures.front();
    }
    if (handle->state != MySignState::signed_)
        co_return;
    MultidocService& multidoc = services_->multidoc();
    const QString docKey = handle->getDocKey();
    // Taken after the possible swap, so the lookup following the delay finds the chosen signature
    // again. Using event->fieldKey there would bring back the cmd handle.
    const QString key = handle->key;
    if (docKey != multidoc.getDocSelectedKey()) {
        WorkspaceViewer* viewer = services_->viewer();
        if (const auto index = viewer ? viewer->bindingIndex(docKey) : std::nullopt) {
            multidoc.setDocSelected(*index);
            emit(updatedState<FieldsUpdableState>());
            const bool alive = co_await emit.delay(200);
            if (!alive)
                co_return;
            handle = fields.getHandleByKey(key);
            if (!handle || handle->state != MySignState::signed_)
                co_return;
        }
    }
    fields.selectField(*handle);
    if (event->showDetail)
        emit(updatedState<FieldSignedSelectedState>());
    else
        emit(updatedState<FieldsUpdableState>());
    WorkspaceViewer* viewer = services_->viewer();
    if (viewer && viewer->viewerPage() != handle->position._page)
        viewer->goToPage(handle->position._page, WorkspaceViewer::Anchor::topCenter);
}

// Expects the field's document to be showing already: unlike _onSelectSigned(), it neither
// switches the document nor moves the viewer.
QCoro::Task<> OmniBloc::_onSelectSignedDetail(std::shared_ptr<const OnSignedDetailEvent> event, Emit emit) {
    const auto handle = services_->fields().getHandleByKey(event->fieldKey);
    if (!handle || handle->state != MySignState::signed_)
        co_return;
    services_->fields().selectField(*handle);
    emit(updatedState<FieldSignedSelectedState>());
}

// Works only from a cmd handle, which leads to the document; the level to extract comes from the
// event, not from the handle. An unknown document ends it quietly.
QCoro::Task<> OmniBloc::_onExtractP7m(std::shared_ptr<const OnP7mExtractEvent> event, Emit) {
    const auto handle = services_->fields().getHandleByKey(event->fieldKey);
    if (!handle || handle->type != MySignType::cmd)
        co_return;
    if (const auto document = services_->documents().getByKey(handle->getDocKey()))
        co_await services_->extractCadesContent(document, event->level);
}

QCoro::Task<> OmniBloc::_onRemoveField(std::shared_ptr<const OnFieldRemoveEvent> event, Emit emit) {
    services_->fields().removeFieldByKey(event->fieldKey);
    // Has to follow the removal, since it checks what is left.
    noFieldsLeftCheck();
    emit(updatedState<FieldsUpdableState>());
    refreshFields();
    // Nothing is awaited here, so this co_return is what makes the function a coroutine and lets
    // it return a Task.
    co_return;
}

QCoro::Task<> OmniBloc::_onRemoveAllFields(std::shared_ptr<const OnFieldRemoveAllEvent>, Emit emit) {
    services_->fields().removeToSignFields();
    noFieldsLeftCheck();
    MultidocService& multidoc = services_->multidoc();
    multidoc.setDocSelected(multidoc.getDocSelected());
    emit(updatedState<FieldsUpdableState>());
    refreshFields();
    co_return;
}

QCoro::Task<> OmniBloc::_onFieldTspChange(std::shared_ptr<const OnFieldTspChangeEvent> event, Emit emit) {
    const auto handle = services_->fields().getHandleByKey(event->fieldKey);
    if (!handle)
        co_return;
    // The event carries no value, so this flips the current one: two events in a row put tsp back
    // where it was. The two handlers below store the value they are given instead, so repeating
    // them changes nothing.
    handle->fieldSettings.tsp = !handle->fieldSettings.tsp;
    emit(updatedState<FieldSettingState>());
}

QCoro::Task<> OmniBloc::_onFieldCadesTypeChange(std::shared_ptr<const OnFieldCadesTypeChangeEvent> event, Emit emit) {
    const auto handle = services_->fields().getHandleByKey(event->fieldKey);
    if (!handle)
        co_return;
    handle->fieldSettings.cadesType = event->cadesType;
    emit(updatedState<FieldSettingState>());
}

QCoro::Task<> OmniBloc::_onFieldTimestampModeChange(std::shared_ptr<const OnFieldTimestampModeChangeEvent> event,
                                                    Emit emit) {
    const auto handle = services_->fields().getHandleByKey(event->fieldKey);
    if (!handle)
        co_return;
    handle->fieldSettings.timestampMode = event->timestampMode;
    emit(updatedState<FieldSettingState>());
}

// Changes no data itself and only announces that the fields need updating, as does the handler
// below.
QCoro::Task<> OmniBloc::_onFieldAppearanceChanged(std::shared_ptr<const OnFieldAppearanceChangedEvent>, Emit emit) {
    emit(updatedState<FieldsUpdableState>());
    co_return;
}

QCoro::Task<> OmniBloc::_onFieldHidePreference(std::shared_ptr<const OnFieldHidePreferenceEvent>, Emit emit) {
    emit(updatedState<FieldsUpdableState>());
    co_return;
}
