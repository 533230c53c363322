#pragma once

#include "documents/status_poll.h"
#include "omni/bloc/omni_events.h"
#include "omni/bloc/omni_services.h"
#include "omni/bloc/signing_state.h"
#include "omni/bloc/workspace_flags.h"
#include "platform/bloc/bloc.h"
#include "platform/bloc/my_form_validator.h"

#include <memory>

// The signing workspace's state machine: one per workspace page, closed with the page. The
// documents, fields and selection live in the process-wide services, so a new machine finds
// what its predecessor left. The controls below the page find it with of().
class OmniBloc : public Bloc<SigningStatePtr> {
    Q_OBJECT
public:
    // Without services, the real ones.
    explicit OmniBloc(std::shared_ptr<OmniServices> services = nullptr, QObject* parent = nullptr);
    ~OmniBloc() override { close(); }

    // Cancels the three progress subscriptions, then closes the machine.
    void close() override;

    // The machine of the view tree that holds `object`, or nullptr.
    static OmniBloc* of(const QObject* object);
    // Makes `bloc` the one of() finds from `holder` and everything below it.
    static void provide(QObject* holder, OmniBloc* bloc);

    // The editor and reason texts of every workspace machine.
    static MyFormValidator& basicValidator();

    OmniServices& services() const { return *services_; }

    const WorkspaceFlags& flags() const { return flags_; }
    // The flags of the machine above `object`; the defaults without one.
    static WorkspaceFlags flagsOf(const QObject* object);
    // The services of the machine above `object`; the real ones without one.
    static OmniServices& servicesOf(const QObject* object);
    // Tests start the machine from flags an earlier run would have left.
    WorkspaceFlags& presetFlags() { return flags_; }
    // Lays the page out for a document list of n entries; see LayoutPage::resizePage.
    void resizePage(int n);
    // A new workspace page starts from the placeholder: what an earlier sign-in left is dropped.
    void resetDocuments();

    // Renders, analyses and loads every document not yet rendered; ends with LoadedState or
    // FailedState. Catches nothing.
    QCoro::Task<> initialiseDocuments(Emit emit);

signals:
    // Something the user asked for could not be done and has no state of its own (the support
    // page did not open): the localisation key of what to tell.
    void noticeRaised(const QString& key);

private:
    // Intake and loading.
    QCoro::Task<> _onUploadDocument(std::shared_ptr<const OnUploadEvent> event, Emit emit);
    QCoro::Task<> _onDragDocument(std::shared_ptr<const OnDragEvent> event, Emit emit);
    QCoro::Task<> _onUploadNative(std::shared_ptr<const OnUploadNativeEvent> event, Emit emit);
    QCoro::Task<> _onFilesRefused(std::shared_ptr<const OnFilesRefusedEvent> event, Emit emit);
    QCoro::Task<> _doUploading(std::shared_ptr<const DoUploadingEvent> event, Emit emit);
    QCoro::Task<> _onInit(std::shared_ptr<const OnInitEvent> event, Emit emit);
    QCoro::Task<> _doLoading(std::shared_ptr<const DoLoadingEvent> event, Emit emit);
    QCoro::Task<> _onDeleteDocuments(std::shared_ptr<const OnDeleteDocumentsEvent> event, Emit emit);
    QCoro::Task<> _onDeleteDocument(std::shared_ptr<const OnDeleteDocumentEvent> event, Emit emit);
    QCoro::Task<> _doDeletingDocuments(std::shared_ptr<const DoDeletingDocumentsEvent> event, Emit emit);
    // The common steps of the dialog and the drop: count comes from the intake call.
    QCoro::Task<> intake(QCoro::Task<int> adding, Emit emit);
    // Tells the page which files could not be taken, when there are any.
    static void emitRefused(std::vector<RefusedFile> refused, Emit& emit);

    // Navigation, view commands and panels.
    QCoro::Task<> _onToPageSupport(std::shared_ptr<const OnToPageSupport> event, Emit emit);
    QCoro::Task<> _onSelectDocument(std::shared_ptr<const OnDocSelectEvent> event, Emit emit);
    QCoro::Task<> _onJumpDocument(std::shared_ptr<const OnDocJumpEvent> event, Emit emit);
    QCoro::Task<> _onGotoFolderDocument(std::shared_ptr<const OnGotoFolderEvent> event, Emit emit);
    QCoro::Task<> _onDownloadDocument(std::shared_ptr<const OnDownloadDocumentEvent> event, Emit emit);
    QCoro::Task<> _onShowDocTabs(std::shared_ptr<const OnShowDocTabsEvent> event, Emit emit);
    QCoro::Task<> _onZoomInDocument(std::shared_ptr<const OnZoomInDocumentEvent> event, Emit emit);
    QCoro::Task<> _onZoomOutDocument(std::shared_ptr<const OnZoomOutDocumentEvent> event, Emit emit);
    QCoro::Task<> _onShowGlobalPreference(std::shared_ptr<const OnShowingGlobalPreferenceEvent> event, Emit emit);
    QCoro::Task<> _onHideGlobalPreference(std::shared_ptr<const OnHideGlobalPreferenceEvent> event, Emit emit);
    QCoro::Task<> _onSettingsDialog(std::shared_ptr<const OnOmniSettingsEvent> event, Emit emit);
    QCoro::Task<> _doSettingsDialog(std::shared_ptr<const OnOmniSettingsClosingEvent> event, Emit emit);
    QCoro::Task<> _onSwipeHintShown(std::shared_ptr<const OnSwipeHintShownEvent> event, Emit emit);
    // Every 30 ms until the selected viewer is ready, for at most a second.
    QCoro::Task<bool> _waitPdfControllerReady(Emit emit);
    void selectionEnding(const Emit& emit);
    // The loading view covers the pages while it shows: no field gesture goes on under it.
    void emitLoading(const Emit& emit);

    // Fields.
    QCoro::Task<> _onRemoveField(std::shared_ptr<const OnFieldRemoveEvent> event, Emit emit);
    QCoro::Task<> _onRemoveAllFields(std::shared_ptr<const OnFieldRemoveAllEvent> event, Emit emit);
    QCoro::Task<> _onFieldTspChange(std::shared_ptr<const OnFieldTspChangeEvent> event, Emit emit);
    QCoro::Task<> _onFieldAppearanceChanged(std::shared_ptr<const OnFieldAppearanceChangedEvent> event, Emit emit);
    QCoro::Task<> _onFieldCadesTypeChange(std::shared_ptr<const OnFieldCadesTypeChangeEvent> event, Emit emit);
    QCoro::Task<> _onFieldTimestampModeChange(std::shared_ptr<const OnFieldTimestampModeChangeEvent> event, Emit emit);
    QCoro::Task<> _onAddField(std::shared_ptr<const OnFieldAddEvent> event, Emit emit);
    QCoro::Task<> _onSelectField(std::shared_ptr<const OnFieldSelectEvent> event, Emit emit);
    QCoro::Task<> _onSelectSigned(std::shared_ptr<const OnSignedSelectEvent> event, Emit emit);
    QCoro::Task<> _onSelectSignedDetail(std::shared_ptr<const OnSignedDetailEvent> event, Emit emit);
    QCoro::Task<> _onExtractP7m(std::shared_ptr<const OnP7mExtractEvent> event, Emit emit);
    QCoro::Task<> _onFieldHidePreference(std::shared_ptr<const OnFieldHidePreferenceEvent> event, Emit emit);
    void refreshFields();
    void noFieldsLeftCheck();
    // Whether a field of that kind can go to the selected document.
    bool fitsSelected(MySignType type) const;
    // How often a field asked for during a loading looks whether the loading is over.
    static constexpr qint64 kFieldWaitMs = 100;

    // Signing.
    QCoro::Task<> _onOtpChanged(std::shared_ptr<const OnOtpChangedEvent> event, Emit emit);
    QCoro::Task<> _onAuthentication(std::shared_ptr<const AuthenticationEvent> event, Emit emit);
    QCoro::Task<> _onProcess(std::shared_ptr<const ProcessEvent> event, Emit emit);
    QCoro::Task<> _onProcessing(std::shared_ptr<const ProcessingEvent> event, Emit emit);
    QCoro::Task<> _onSigningClose(std::shared_ptr<const SigningClosingEvent> event, Emit emit);
    QCoro::Task<> _onDownloadSigned(std::shared_ptr<const DownloadSignedEvent> event, Emit emit);
    // The dialog closes: the progress back to processing, SigningCloseState.
    void afterSave(const Emit& emit);
    // The save commands: mode as downloadDocuments takes it. The dialog closes, unless a signed
    // document asked for was not written: then FailedState with the store error.
    QCoro::Task<> saveAndClose(QString mode, Emit emit);

    // Signature preferences.
    QCoro::Task<> _onShowSignaturePreference(std::shared_ptr<const OnShowingSignaturePreferenceEvent> event, Emit emit);
    QCoro::Task<> _onHideSignaturePreference(std::shared_ptr<const OnHideSignaturePreferenceEvent> event, Emit emit);
    QCoro::Task<> _onPreferencesClose(std::shared_ptr<const OnPreferencesClosingEvent> event, Emit emit);
    QCoro::Task<> _onPreferencesLoading(std::shared_ptr<const OnPreferencesLoadingEvent> event, Emit emit);
    QCoro::Task<> _onPreferencesSelecting(std::shared_ptr<const OnPreferencesSelectingEvent> event, Emit emit);
    QCoro::Task<> _onPreferencesRestore(std::shared_ptr<const OnPreferencesRestoreEvent> event, Emit emit);
    QCoro::Task<> _doPreferencesSelected(std::shared_ptr<const DoPreferencesSelectedEvent> event, Emit emit);
    QCoro::Task<> _onPreferencesLayout(std::shared_ptr<const OnPreferencesLayoutEvent> event, Emit emit);
    QCoro::Task<> _onPreferencesChangingImage(std::shared_ptr<const OnPreferencesChangingImageEvent> event, Emit emit);
    QCoro::Task<> _onPreferencesUploadImage(std::shared_ptr<const OnPreferencesUploadImageEvent> event, Emit emit);
    QCoro::Task<> _onPreferencesResetImage(std::shared_ptr<const OnPreferencesResetImageEvent> event, Emit emit);
    QCoro::Task<> _onPreferencesChangingText(std::shared_ptr<const OnPreferencesChangingTextEvent> event, Emit emit);
    QCoro::Task<> _onPreferencesChangingOthers(std::shared_ptr<const OnPreferencesChangingOthersEvent> event,
                                               Emit emit);
    QCoro::Task<> _onPreferencesCancel(std::shared_ptr<const OnPreferencesCancelEvent> event, Emit emit);
    QCoro::Task<> _onPreferencesSaving(std::shared_ptr<const OnPreferencesSavingEvent> event, Emit emit);
    void setSettinsValues();
    void markChanged();
    // Marks the edit changed, draws its previews again, then PreferenceChangingState.
    QCoro::Task<> changedAndRendered(Emit emit);

    void subscribeSelecting(bool deleting);
    void subscribeLoading();

    std::shared_ptr<OmniServices> services_;
    WorkspaceFlags flags_;
    // A preparation of the authentication is running; shared, as its handler may outlive the machine.
    std::shared_ptr<bool> preparing_ = std::make_shared<bool>(false);
    // How many loadings of the documents are running; shared for the same reason.
    std::shared_ptr<int> loadings_ = std::make_shared<int>(0);
    StatusPoll processingSubscription;
    StatusPoll loadingSubscription;
    StatusPoll selectingSubscription;
};
