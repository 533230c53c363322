/*
 * Edits the look of a signature: picks a preference, changes its texts, image or layout, and saves
 * or drops the result. Edits are made on the signer's current selection, while the validator's
 * controllers hold the texts shown for it. A change is applied to the selection, marked, rendered
 * again through initMapPreferences() where needed, and then announced with a state. Saving sends
 * the whole settings document to the service first and updates the signer only after it was
 * accepted.
 */
#include "omni/bloc/omni_bloc.h"

#include "core/models/global_settings.h"
#include "core/models/signer.h"
#include "qlc/bind_models.h"

// Copies the selected preference into the two text controllers. The preference is read after
// setActual(), so the controllers show what that call left in place. A controller that is not
// registered is skipped.
void OmniBloc::setSettinsValues() {
    SignatureSelected& selection = services_->signer().selection;
    selection.setActual();
    const auto& preference = *selection.settings.preference;
    if (auto img = basicValidator().getController(QStringLiteral("imgText")))
        img->setText(preference.signerName);
    if (auto txt = basicValidator().getController(QStringLiteral("txtText")))
        txt->setText(preference.text);
}

// Sets both flags together, one on the selection and one on its settings, so that an edit shows up
// in either place.
void OmniBloc::markChanged() {
    SignatureSelected& selection = services_->signer().selection;
    selection.changed = true;
    selection.settings.dirty = true;
}

// Common end of an edit that alters the rendered image. The flags are set before the wait, so the
// edit stays marked even if the emitter closes meanwhile; the state goes out only after rendering,
// so that listeners find the new result.
QCoro::Task<> OmniBloc::changedAndRendered(Emit emit) {
    markChanged();
    co_await services_->initMapPreferences();
    if (!emit.isClosed())
        emit(updatedState<PreferenceChangingState>());
}

QCoro::Task<> OmniBloc::_onShowSignaturePreference(std::shared_ptr<const OnShowingSignaturePreferenceEvent>,
                                                   Emit emit) {
    try {
        // Reset before the first state, so that the panel does not open on an earlier selection.
        services_->signer().selection.reset();
        emit(updatedState<SignaturePreferenceLoadingState>());
        emit(updatedState<SignaturePreferenceShowState>());
    } catch (...) {
    }
    co_return;
}

QCoro::Task<> OmniBloc::_onHideSignaturePreference(std::shared_ptr<const OnHideSignaturePreferenceEvent>, Emit emit) {
    try {
        emit(updatedState<SignaturePreferenceHiddenState>());
    } catch (...) {
    }
    co_return;
}

QCoro::Task<> OmniBloc::_onPreferencesClose(std::shared_ptr<const OnPreferencesClosingEvent>, Emit emit) {
    services_->signer().cancelSelectedPreview();
    emit(updatedState<PreferenceHiddenState>());
    co_return;
}

QCoro::Task<> OmniBloc::_onPreferencesLoading(std::shared_ptr<const OnPreferencesLoadingEvent>, Emit emit) {
    services_->signer().resetSelectedPreview();
    emit(updatedState<PreferenceLoadingState>());
    co_return;
}

QCoro::Task<> OmniBloc::_onPreferencesSelecting(std::shared_ptr<const OnPreferencesSelectingEvent> event, Emit emit) {
    services_->signer().setSelectedPreview(event->prefKey);
    // The new selection is set before this wait, and its state is emitted only once the maps have
    // been prepared.
    co_await services_->initMapPreferences();
    if (emit.isClosed())
        co_return;
    emit(updatedState<PreferenceSelectingState>());
}

QCoro::Task<> OmniBloc::_doPreferencesSelected(std::shared_ptr<const DoPreferencesSelectedEvent>, Emit emit) {
    // Set ahead of the state, so that whoever handles PreferenceSelectedState already sees the
    // selection in editing.
    services_->signer().selection.editing = true;
    setSettinsValues();
    emit(updatedState<PreferenceSelectedState>());
    co_return;
}

QCoro::Task<> OmniBloc::_onPreferencesRestore(std::shared_ptr<const OnPreferencesRestoreEvent>, Emit emit) {
    services_->signer().setRestorePreview();
    // Follows the restore, so that the text controllers take the restored values and not the
    // edited ones.
    setSettinsValues();
    co_await services_->initMapPreferences();
    if (emit.isClosed())
        co_return;
    // Lowered just before the state goes out, so that the restore itself does not show as a
    // change.
    services_->signer().selection.changed = false;
    emit(updatedState<PreferenceSelectingState>());
}

// Sets the layout and announces it without marking a change or preparing the maps again.
QCoro::Task<> OmniBloc::_onPreferencesLayout(std::shared_ptr<const OnPreferencesLayoutEvent> event, Emit emit) {
    services_->signer().setSelectedLayout(event->newLayout);
    emit(updatedState<PreferenceSelectingState>());
    co_return;
}

QCoro::Task<> OmniBloc::_onPreferencesChangingImage(std::shared_ptr<const OnPreferencesChangingImageEvent>, Emit emit) {
    SignatureSelected& selection = services_->signer().selection;
    // The result is kept for later because the controller is written first in either case. That
    // way it shows the stored signerName even when nothing was applied.
    const bool changed = selection.applyImgChanges();
    if (auto img = basicValidator().getController(QStringLiteral("imgText")))
        img->setText(selection.settings.preference->signerName);
    if (!changed)
        co_return;
    co_await changedAndRendered(emit);
}

// Same order as for the image text: apply, write the stored text back to the controller, then stop
// if nothing changed.
QCoro::Task<> OmniBloc::_onPreferencesChangingText(std::shared_ptr<const OnPreferencesChangingTextEvent>, Emit emit) {
    SignatureSelected& selection = services_->signer().selection;
    const bool changed = selection.applyTxtChanges();
    if (auto txt = basicValidator().getController(QStringLiteral("txtText")))
        txt->setText(selection.settings.preference->text);
    if (!changed)
        co_return;
    co_await changedAndRendered(emit);
}

QCoro::Task<> OmniBloc::_onPreferencesChangingOthers(std::shared_ptr<const OnPreferencesChangingOthersEvent>,
                                                     Emit emit) {
    if (!services_->signer().selection.applyOtherChanges())
        co_return;
    // Marks and announces the change without initMapPreferences(), unlike the text and image
    // edits, so there is nothing to wait for.
    markChanged();
    emit(updatedState<PreferenceChangingState>());
}

QCoro::Task<> OmniBloc::_onPreferencesUploadImage(std::shared_ptr<const OnPreferencesUploadImageEvent>, Emit emit) {
    try {
        const int n = co_await services_->uploadSettingsImage();
        // A count of zero or less means there is no new image, so the selection is not marked as
        // changed.
        if (emit.isClosed() || n <= 0)
            co_return;
        co_await changedAndRendered(emit);
    } catch (const std::exception& e) {
        logger().severe(QStringLiteral("ERROR: ") + errorText(e), errorText(e), currentStackTrace());
    }
}

QCoro::Task<> OmniBloc::_onPreferencesResetImage(std::shared_ptr<const OnPreferencesResetImageEvent>, Emit emit) {
    // Clearing is not compared with the earlier value: the selection is marked as changed and
    // rendered again even if the image was already empty.
    services_->signer().selection.settings.preference->image.clear();
    co_await changedAndRendered(emit);
}

QCoro::Task<> OmniBloc::_onPreferencesCancel(std::shared_ptr<const OnPreferencesCancelEvent>, Emit emit) {
    services_->signer().cancelSelectedPreview();
    emit(updatedState<PreferenceSelectingState>());
    co_return;
}

// Saves in two stages. The first sends the settings and learns whether they were accepted; the
// second updates the signer and the previews. Only a run through both ends in
// PreferenceSavingState.
QCoro::Task<> OmniBloc::_onPreferencesSaving(std::shared_ptr<const OnPreferencesSavingEvent>, Emit emit) {
    Signer& signer = services_->signer();
    GlobalSettings& settings = GlobalSettings::instance();
    // The stored preference and the settings document change only once the service accepted the
    // edit; a refusal or a failure leaves both as they were.
    const GlobalSettings before = settings;
    bool accepted = false;
    try {
        BindModels::bindSetSigner();
        const QString settingsB64 = settings.toBase64();
        accepted = co_await services_->setSigner(settingsB64);
    } catch (const std::exception& e) {
        // accepted is still false here, so an exception takes the same path as a refusal.
        logger().severe(QStringLiteral("ERROR: ") + errorText(e), errorText(e), currentStackTrace());
    }
    if (emit.isClosed())
        co_return;
    if (!accepted) {
        // settings is a reference, so this writes the copy back into the shared instance itself.
        settings = before;
        emit(updatedState<PreferenceFailedState>());
        co_return;
    }
    try {
        // The signer is changed before the maps are prepared, so that they are built from the
        // accepted preference.
        co_await signer.changeSelected();
        if (emit.isClosed())
            co_return;
        co_await services_->initMapPreferences();
        if (emit.isClosed())
            co_return;
        // The preview is cancelled only after the signer has taken the edit over; the selection is
        // then set to no key at all.
        signer.cancelSelectedPreview();
        signer.setSelectedPreview(std::nullopt);
        const bool alive = co_await emit.delay(100);
        if (!alive)
            co_return;
        emit(updatedState<PreferenceSavingState>());
    } catch (const std::exception& e) {
        // The service has already accepted the settings at this point, so a failure is logged and
        // they are not rolled back.
        logger().severe(QStringLiteral("ERROR: ") + errorText(e), errorText(e), currentStackTrace());
    }
}
