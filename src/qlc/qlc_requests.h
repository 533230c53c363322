#pragma once

#include "core/models/signer_auth.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The JSON bodies the client sends. Keys are written in the service's order; every value is a
// text except the flags of the signing requests. A record's text form is its class name only,
// so no password, OTP or token can reach a log line through it.
class QlcRequest {
public:
    virtual ~QlcRequest() = default;
    virtual nlohmann::ordered_json toJson() const = 0;
    virtual QString toString() const = 0;
    // The compact JSON text that goes on the wire.
    QByteArray body() const;
};

// "version", "revision", "experience" appended to an object, in this order.
void appendVersionTriple(nlohmann::ordered_json& object);

// The discovery body: realm ("default" when empty), the three lists asked for, the triple.
nlohmann::ordered_json discoveryBody(const QString& realmKey);

#define QLC_REQUEST_NAME(Name) \
    QString toString() const override { return QStringLiteral(#Name); }

// A request made with the user's credentials.
class AccountRequest : public QlcRequest {
public:
    explicit AccountRequest(SignerAuth auth) : auth(std::move(auth)) {}
    SignerAuth auth;

protected:
    // The forms of "AccountCredentials": user id and password; with the signature password
    // (OTP or PIN) as well; for the signing calls, the access token instead when there is one.
    enum class Credentials { plain, signing, signingOrToken };
    // {"AccountCredentials": ...} followed by the request's own members, in their order.
    nlohmann::ordered_json withAccount(Credentials form, const nlohmann::ordered_json& members) const;
};

class GetSignerRequest : public AccountRequest {
public:
    // perm and settings are the texts "true" or "false".
    GetSignerRequest(SignerAuth auth, QString perm, QString settings)
        : AccountRequest(std::move(auth)), perm(std::move(perm)), settings(std::move(settings)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(GetSignerRequest)
    QString perm;
    QString settings;
};

class GetSignerByToken : public QlcRequest {
public:
    GetSignerByToken(QString realm, QString clientId, QString code, QString state, QString codeVerifier)
        : realm(std::move(realm)),
          clientId(std::move(clientId)),
          code(std::move(code)),
          state(std::move(state)),
          codeVerifier(std::move(codeVerifier)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(GetSignerByToken)
    QString realm, clientId, code, state, codeVerifier;
};

class SetSignerRequest : public AccountRequest {
public:
    SetSignerRequest(SignerAuth auth, QString settingsB64)
        : AccountRequest(std::move(auth)), settingsB64(std::move(settingsB64)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(SetSignerRequest)
    QString settingsB64;
};

class OpenSessionRequest : public AccountRequest {
public:
    explicit OpenSessionRequest(SignerAuth auth) : AccountRequest(std::move(auth)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(OpenSessionRequest)
};

class CloseSessionRequest : public AccountRequest {
public:
    CloseSessionRequest(SignerAuth auth, QString sessionId)
        : AccountRequest(std::move(auth)), sessionId(std::move(sessionId)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(CloseSessionRequest)
    QString sessionId;
};

class SendOTPRequest : public AccountRequest {
public:
    SendOTPRequest(SignerAuth auth, QString label) : AccountRequest(std::move(auth)), label(std::move(label)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(SendOTPRequest)
    QString label;
};

class CallMeOTPRequest : public AccountRequest {
public:
    CallMeOTPRequest(SignerAuth auth, QString uuid) : AccountRequest(std::move(auth)), uuid(std::move(uuid)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(CallMeOTPRequest)
    QString uuid;
};

class SignCADESRequest : public AccountRequest {
public:
    // content: base64 of the SHA-256 digest to sign.
    SignCADESRequest(SignerAuth auth, QString content, bool timestamp, bool ltv, bool pades)
        : AccountRequest(std::move(auth)), content(std::move(content)), timestamp(timestamp), ltv(ltv), pades(pades) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(SignCADESRequest)
    QString content;
    bool timestamp;
    bool ltv;
    bool pades;
};

class SignXAdESRequest : public AccountRequest {
public:
    // content: base64 of the whole XML document.
    SignXAdESRequest(SignerAuth auth, QString content, bool timestamp)
        : AccountRequest(std::move(auth)), content(std::move(content)), timestamp(timestamp) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(SignXAdESRequest)
    QString content;
    bool timestamp;
};

class SignTokenAccessRequest : public AccountRequest {
public:
    // customerCode: the signed-in user's, absent while none was ever set ("realm" is then left out).
    SignTokenAccessRequest(SignerAuth auth, std::optional<QString> customerCode)
        : AccountRequest(std::move(auth)), customerCode(std::move(customerCode)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(SignTokenAccessRequest)
    std::optional<QString> customerCode;
};

class SignTimestampRequest : public QlcRequest {
public:
    // hash: base64 of the SHA-256 digest of the document.
    explicit SignTimestampRequest(QString hash) : hash(std::move(hash)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(SignTimestampRequest)
    QString hash;
};

class VerifyCertificateRequest : public QlcRequest {
public:
    // certificateB64: base64 of the certificate's DER encoding.
    explicit VerifyCertificateRequest(QString certificateB64) : certificateB64(std::move(certificateB64)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(VerifyCertificateRequest)
    QString certificateB64;
};

#undef QLC_REQUEST_NAME
