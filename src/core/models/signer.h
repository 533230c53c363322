#pragma once

#include "core/models/access_token.h"
#include "core/models/signer_auth.h"
#include "core/models/signer_certificate.h"
#include "core/models/signer_oauth.h"
#include "core/models/signer_perm.h"
#include "core/models/signer_session.h"
#include "core/models/signer_settings.h"
#include "core/models/signer_token.h"

#include <QString>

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

    // At every sign-in and anonymous access, before the profile is bound: a new session, the
    // preferences and the edit buffer emptied, not anonymous. Credentials and profile stay.
    void reset();

    // "given surname" as PAdES signing names the signer.
    QString fullName() const;

private:
    Signer() = default;
};
