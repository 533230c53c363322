#pragma once

#include "core/models/field_settings.h"
#include "core/models/multidoc_document.h"
#include "core/models/refused_file.h"
#include "core/models/signature_layout.h"
#include "documents/selectiong_status.h"
#include "documents/sign_progress_status.h"
#include "documents/uploading_status.h"
#include "platform/bloc/menu_events.h"

#include <QString>

#include <vector>

// The events of the signing workspace. Field-less events are sent as sharedEvent<E>().

struct OnUploadEvent final : DashEvent {};
// A file handed over by the host is already in the document list.
struct OnUploadNativeEvent final : DashEvent {};
struct OnDragEvent final : DashEvent {
    explicit OnDragEvent(std::vector<DroppedFile> files) : dropDetails(std::move(files)) {}
    std::vector<DroppedFile> dropDetails;
};
// Files from outside that intake refused: the page names them with their reasons.
struct OnFilesRefusedEvent final : DashEvent {
    explicit OnFilesRefusedEvent(std::vector<RefusedFile> files) : refused(std::move(files)) {}
    std::vector<RefusedFile> refused;
};
struct DoUploadingEvent final : DashEvent {
    explicit DoUploadingEvent(SelectingStatusType status) : selectStatus(status) {}
    SelectingStatusType selectStatus;
};
// The document body's first layout; the machine itself after removing every document.
struct OnInitEvent final : DashEvent {
    explicit OnInitEvent(UploadingStatusType status = UploadingStatusType::waiting) : uploadStatus(status) {}
    UploadingStatusType uploadStatus;
};
struct DoLoadingEvent final : DashEvent {
    explicit DoLoadingEvent(UploadingStatusType status) : uploadStatus(status) {}
    UploadingStatusType uploadStatus;
};
struct OnDeleteDocumentsEvent final : DashEvent {};
struct OnDeleteDocumentEvent final : DashEvent {
    explicit OnDeleteDocumentEvent(QString key) : docKey(std::move(key)) {}
    QString docKey;
};
struct OnDownloadDocumentEvent final : DashEvent {
    explicit OnDownloadDocumentEvent(QString key) : docKey(std::move(key)) {}
    QString docKey;
};
struct DoDeletingDocumentsEvent final : DashEvent {
    explicit DoDeletingDocumentsEvent(SelectingStatusType status) : selectStatus(status) {}
    SelectingStatusType selectStatus;
};
// page: a thumbnail's position + 1; 0 from the documents tab.
struct OnDocSelectEvent final : DashEvent {
    OnDocSelectEvent(QString key, int toPage) : docKey(std::move(key)), page(toPage) {}
    QString docKey;
    int page;
};
// Only the sign counts: -1 the previous document, +1 the next.
struct OnDocJumpEvent final : DashEvent {
    explicit OnDocJumpEvent(int jump) : delta(jump) {}
    int delta;
};
struct OnGotoFolderEvent final : DashEvent {
    explicit OnGotoFolderEvent(QString key) : docKey(std::move(key)) {}
    QString docKey;
};
struct OnShowDocTabsEvent final : DashEvent {};
// The swipe hint has been shown: it waits for the next selection.
struct OnSwipeHintShownEvent final : DashEvent {};
struct OnZoomInDocumentEvent final : DashEvent {};
struct OnZoomOutDocumentEvent final : DashEvent {};

struct OnFieldRemoveEvent final : DashEvent {
    explicit OnFieldRemoveEvent(QString key) : fieldKey(std::move(key)) {}
    QString fieldKey;
};
struct OnFieldRemoveAllEvent final : DashEvent {
    QString docKey = QStringLiteral("AAAA");
    QString removeScope = QStringLiteral("SIGN");
};
struct OnFieldTspChangeEvent final : DashEvent {
    explicit OnFieldTspChangeEvent(QString key) : fieldKey(std::move(key)) {}
    QString fieldKey;
};
// A field control was moved or resized.
struct OnFieldAppearanceChangedEvent final : DashEvent {};
struct OnFieldCadesTypeChangeEvent final : DashEvent {
    OnFieldCadesTypeChangeEvent(QString key, CadesTypeList type) : fieldKey(std::move(key)), cadesType(type) {}
    QString fieldKey;
    CadesTypeList cadesType;
};
struct OnFieldTimestampModeChangeEvent final : DashEvent {
    OnFieldTimestampModeChangeEvent(QString key, TimestampMode mode) : fieldKey(std::move(key)), timestampMode(mode) {}
    QString fieldKey;
    TimestampMode timestampMode;
};
struct OnFieldAddEvent final : DashEvent {
    explicit OnFieldAddEvent(MySignType type) : signType(type) {}
    QString docKey = QStringLiteral("AAAA");
    MySignType signType;
};
struct OnFieldSelectEvent final : DashEvent {
    explicit OnFieldSelectEvent(QString key) : fieldKey(std::move(key)) {}
    QString fieldKey;
};
// An existing signature or an envelope level box; showDetail opens the verification detail.
struct OnSignedSelectEvent final : DashEvent {
    OnSignedSelectEvent(QString key, bool detail) : fieldKey(std::move(key)), showDetail(detail) {}
    QString fieldKey;
    bool showDetail;
};
struct OnSignedDetailEvent final : DashEvent {
    explicit OnSignedDetailEvent(QString key) : fieldKey(std::move(key)) {}
    QString fieldKey;
};
struct OnP7mExtractEvent final : DashEvent {
    OnP7mExtractEvent(QString key, int envelopeLevel) : fieldKey(std::move(key)), level(envelopeLevel) {}
    QString fieldKey;
    int level;
};

struct OnShowingGlobalPreferenceEvent final : DashEvent {};
struct OnHideGlobalPreferenceEvent final : DashEvent {};
struct OnShowingSignaturePreferenceEvent final : DashEvent {};
struct OnHideSignaturePreferenceEvent final : DashEvent {};

// What the confirmation's OTP field holds now; the signing run takes it.
struct OnOtpChangedEvent final : DashEvent {
    explicit OnOtpChangedEvent(QString text) : otp(std::move(text)) {}
    QString otp;
};
// From the Complete button with resetTimestamps true; from the timestamp choices with false.
struct AuthenticationEvent final : DashEvent {
    explicit AuthenticationEvent(bool reset) : resetTimestamps(reset) {}
    bool resetTimestamps;
};
struct ProcessEvent final : DashEvent {
    SignProgressStatusType progressStatus = SignProgressStatusType::processing;
};
struct ProcessingEvent final : DashEvent {
    explicit ProcessingEvent(SignProgressStatusType status) : progressStatus(status) {}
    SignProgressStatusType progressStatus;
};
struct SigningClosingEvent final : DashEvent {};
struct DownloadSignedEvent final : DashEvent {
    explicit DownloadSignedEvent(bool all) : saveAll(all) {}
    bool saveAll;
};

struct OnPreferencesClosingEvent final : DashEvent {};
// A page's overlays were built while a field to sign is selected.
struct OnFieldHidePreferenceEvent final : DashEvent {};
struct OnPreferencesSelectingEvent final : DashEvent {
    explicit OnPreferencesSelectingEvent(QString key) : prefKey(std::move(key)) {}
    QString prefKey;
};
struct OnPreferencesRestoreEvent final : DashEvent {};
struct DoPreferencesSelectedEvent final : DashEvent {};
struct OnPreferencesLayoutEvent final : DashEvent {
    explicit OnPreferencesLayoutEvent(SignatureLayout layout) : newLayout(layout) {}
    SignatureLayout newLayout;
};
struct OnPreferencesChangingImageEvent final : DashEvent {};
struct OnPreferencesUploadImageEvent final : DashEvent {};
struct OnPreferencesResetImageEvent final : DashEvent {};
struct OnPreferencesChangingTextEvent final : DashEvent {};
struct OnPreferencesChangingOthersEvent final : DashEvent {};
struct OnPreferencesCancelEvent final : DashEvent {};
struct OnPreferencesSavingEvent final : DashEvent {};
struct OnOmniSettingsEvent final : DashEvent {};
struct OnOmniSettingsClosingEvent final : DashEvent {};
