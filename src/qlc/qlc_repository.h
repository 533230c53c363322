#pragma once

#include "core/models/signer_auth.h"
#include "qlc/qlc_responses.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The sign-in steps of the start-up and the login: discovery, sign-in with credentials over the
// enabled services, the background scan of the others, the Entra ID code exchange, and the pages
// opened in the browser. No state of its own: everything lives in QlcConfig2, the environments,
// the signer, the settings document and the store, so callers make one for each use.
class QlcRepository {
public:
    // Codes of a sign-in refusal that end the loop over the services.
    virtual ~QlcRepository() = default;

    static bool isStoppingCode(const std::optional<QString>& code);

    // Fills the environments and the endpoint registry; a failure is recorded in the globals
    // (discoveryOk, discoveryErrorCode, discoveryErrorMessage), never raised.
    virtual QCoro::Task<> discovery();

    // Tries the enabled services in order until one accepts the user. The accepted profile, or
    // the first refusal (a later one with a stopping code), or the empty record without services.
    // Throws QLCException "C010" on an unexpected failure.
    virtual QCoro::Task<QLCGetSignerResponse> loginAvailable(SignerAuth auth);

    // Asks the enabled services the last sign-in did not try whether the user has an account
    // there, and stores those that said yes. Throws QLCException "C010" on an unexpected failure.
    virtual QCoro::Task<> scan(SignerAuth auth);

    // Exchanges an Entra ID authorization code over the enabled services. The state must be the
    // one sent with the last authorize address and a code must be there, else the answer is a
    // failure "028A" and nothing is sent. An accepted token must verify (signature, expiry) and
    // carry an empty "jti", else the answer is a failure "019". Throws QLCException "C010" on an
    // unexpected failure.
    virtual QCoro::Task<QLCGetSignerResponse> tokenAvailable(QString realm, QString clientId, QString code,
                                                             QString state, QString codeVerifier);

    // Opens the Entra ID authorize address in the browser, with a new PKCE pair and state, which
    // the web sign-in then waits for (a loopback redirect address gets its listener first).
    QCoro::Task<> openEntraIdAuth();
    // False when no recovery address is known; throws CodedException "RECOVERY.OPEN" when the
    // address is known but the page could not be opened.
    virtual QCoro::Task<bool> openRecoveryPage();
    QString resolveRecoveryUrl() const;
    // False when the support page could not be opened (no browser, or no web address).
    virtual QCoro::Task<bool> openSupportPage();
    // The endpoint in use forgets its bearer token.
    virtual QCoro::Task<> clearAuthorization();
};
