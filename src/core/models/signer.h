#pragma once

#include "core/models/access_token.h"
#include "core/models/field_settings.h"
#include "core/models/signature_layout.h"
#include "core/models/signature_selected.h"
#include "core/models/signature_settings.h"
#include "core/models/signer_auth.h"
#include "core/models/signer_certificate.h"
#include "core/models/signer_oauth.h"
#include "core/models/signer_perm.h"
#include "core/models/signer_session.h"
#include "core/models/signer_settings.h"
#include "core/models/signer_token.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The one record of the person using the client. Views read it when they rebuild.
class Signer {
public:
    static Signer& instance();
    // Tests and full resets: a new, empty signer.
    static void resetInstance();

    SignerAuth auth;
    SignerOauth oauth;
    std::optional<QString> customerCode;
    std::optional<QString> surName;
    std::optional<QString> givenName;
    std::optional<QString> email;
    SignerCertificate certificate;
    SignerToken token;
    SignerPerm perm;
    AccessToken accessToken;
    SignerSettings& settings();

    QString lastLogin;
    QString showTutorial = QStringLiteral("0");
    bool loginTourPending = false;
    bool emptyTourPending = false;
    bool docTourPending = false;
    bool settingTourPending = false;
    bool loggedIn = false;
    bool anonymous = false;
    bool anonymousUpgrade = false;
    bool anonymousReturn = false;

    SignerSession session;

    // The user's signature preferences in document order; fields share their appearances.
    QList<std::shared_ptr<SignatureSettings>> signatureSettings;
    // Key of the preference used last; unset until a preference is bound or chosen.
    std::optional<QString> lastPrefKey;
    QString selectedPrefKey;
    QMap<SignatureLayout, QByteArray> previews;
    // The preference panel's edit buffer.
    SignatureSelected selection;

    bool isSignatureSettingsEmpty() const { return signatureSettings.isEmpty(); }
    // The first preference with key; else the one last used; else the first. None when empty.
    std::shared_ptr<SignatureSettings> getSignatureSettingsByPrefKey(const QString& key) const;
    // The preference at index; outside the list the one last used.
    std::shared_ptr<SignatureSettings> getSignatureSettingsByIndex(qsizetype index) const;

    // Selects key (none keeps the current key) and loads a copy of its preference to edit.
    void setSelectedPreview(const std::optional<QString>& key = std::nullopt);
    // Drops the edits: the stored preference of the selected key is loaded again.
    void setRestorePreview();
    void cancelSelectedPreview() { selection.cancel(); }
    void resetSelectedPreview();
    void setSelectedLayout(SignatureLayout layout);
    // The stored preference of the selected key takes over the edited copy.
    QCoro::Task<> changeSelected();
    // The copy being edited, or the stored preference while nothing is loaded. None when empty.
    SignatureSettings* getSelectedSettings();
    std::optional<QByteArray> getPreviewByKey(SignatureLayout layout) const;
    // Rebuilds the six previews of the copy when it is dirty, off the user-interface thread.
    QCoro::Task<> initMapPreferences();

    // Options of a new field of type, from the preference being edited.
    FieldSettings fieldInstance(MySignType type);
    // Options of a field switched to the preference key.
    FieldSettings fieldChange(const QString& key);

    // At every sign-in and anonymous access, before the profile is bound: a new session, the
    // preferences and the edit buffer emptied, not anonymous. Credentials and profile stay.
    void reset();

    // "given surname" as PAdES signing names the signer.
    QString fullName() const;

private:
    Signer() = default;

    quint64 previewRound_ = 0;
    // Gone with the signer: a drawing that ends after a reset touches nothing.
    std::shared_ptr<char> life_ = std::make_shared<char>();
};
