#pragma once

#include "core/models/signer_auth.h"
#include "core/models/signer_session.h"
#include "qlc/qlc_config2.h"
#include "qlc/qlc_discovery_response.h"
#include "qlc/qlc_responses.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

// The client of the remote signing service: one asynchronous operation per service call.
//
// Record operations (discovery ... verifyCertificate) never throw: every outcome, transport
// failures included, comes back as a response record whose success tells the outcome.
// Signing operations (signCADES, signXAdES, _v2SignAccessToken, signTimestamp) return the decoded
// payload and throw AuthenticationException (the service refused: its code and message) or
// QLCException (transport "C001"/"C002", or "C002" with the error's text for an unreadable answer).
// A refusal coded "015..." or "032..." of setSigner or a signing call forces the logout
// ("BE." + code) before the operation ends.
//
// Every argument is taken by value (the calls are coroutines), except the session of the OTP
// calls, which is the caller's own (usually Signer::instance().session) and must outlive the call.
class QlcClient2 {
public:
    static QlcClient2& instance();
    // Keeps nothing between calls (the endpoints live in QlcConfig2), so there is nothing to reset.
    static void resetInstance();

    // "/ql/v2/admin/info" on the discovery endpoint. Failures: "M.DISCOVERY" "Json malformed" for an
    // answer without a loaded environment, else the transport's or the error's code.
    QCoro::Task<QLCDiscoveryResponse> discovery();

    // With auth.bearerToken: "/ql/v2/admin/signer/get" on the endpoint in use (the given one is not
    // used). Without: "/v1/sign/signature/getSigner" on endpoint. perm, settings: "true"/"false".
    QCoro::Task<QLCGetSignerResponse> getSigner(QlcEndpoint endpoint, SignerAuth auth, QString perm, QString settings);

    // Entra ID code exchange, "/ql/v2/signature/identity/token" on endpoint.
    QCoro::Task<QLCGetSignerResponse> getSignerByToken(QlcEndpoint endpoint, QString realm, QString clientId,
                                                       QString code, QString state, QString codeVerifier);

    // settingsB64: base64 of the settings document's JSON text.
    QCoro::Task<QLCSetSignerResponse> setSigner(SignerAuth auth, QString settingsB64);

    // Credentials in signing form (the OTP of the run in auth.signaturePassword).
    QCoro::Task<QLCOpenSessionResponse> openSession(SignerAuth auth);
    QCoro::Task<QLCResponse> closeSession(SignerAuth auth, SignerSession session);

    // Sends an OTP with a new label; on success the session keeps the request id and label, on a
    // refusal (or no "uuid") they are cleared, after a failed call the session is unchanged.
    QCoro::Task<QLCSendMeOTPResponse> sendOTP(SignerAuth auth, SignerSession& session);
    // Has the pending OTP (session.otpUuid) read out by a call; the session is not changed.
    QCoro::Task<QLCSendMeOTPResponse> callOTP(SignerAuth auth, SignerSession session);

    // certificateB64: base64 of the certificate's DER. On the verification endpoint, timeoutMax.
    QCoro::Task<QLCVerifyCertificateResponse> verifyCertificate(QString certificateB64);

    // content: base64 of the SHA-256 digest to sign. Returns the CMS SignedData (DER, detached).
    QCoro::Task<QByteArray> signCADES(SignerAuth auth, QString content, bool timestamp, bool ltv, bool pades);
    // content: base64 of the whole XML document. Returns the signed XML document.
    QCoro::Task<QByteArray> signXAdES(SignerAuth auth, QString content, bool timestamp);
    // OAuth2 client-credentials token for the signing calls (client_secret = password ":" OTP);
    // the realm is the signed-in user's customer code. Returns the access token text.
    QCoro::Task<QString> _v2SignAccessToken(SignerAuth auth);
    // hash: base64 of the document's SHA-256 digest. Returns the RFC 3161 timestamp token (DER).
    QCoro::Task<QByteArray> signTimestamp(SignerAuth auth, QString hash);

    // Three letters A-Z, the label that lets the user match the OTP message with the dialog.
    static QString generateOTPPrefix();

private:
    QlcClient2() = default;
};
