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

// "AccountCredentials" in its three forms.
nlohmann::ordered_json plainCredentials(const SignerAuth& auth);
nlohmann::ordered_json signingCredentials(const SignerAuth& auth);
nlohmann::ordered_json tokenCredentials(const SignerAuth& auth);

// The discovery body: realm ("default" when empty), the three lists asked for, the triple.
nlohmann::ordered_json discoveryBody(const QString& realmKey);

#define QLC_REQUEST_NAME(Name) \
    QString toString() const override { return QStringLiteral(#Name); }

class GetSignerRequest : public QlcRequest {
public:
    // perm and settings are the texts "true" or "false".
    GetSignerRequest(SignerAuth auth, QString perm, QString settings)
        : auth(std::move(auth)), perm(std::move(perm)), settings(std::move(settings)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(GetSignerRequest)
    SignerAuth auth;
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

class SetSignerRequest : public QlcRequest {
public:
    SetSignerRequest(SignerAuth auth, QString settingsB64)
        : auth(std::move(auth)), settingsB64(std::move(settingsB64)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(SetSignerRequest)
    SignerAuth auth;
    QString settingsB64;
};

class OpenSessionRequest : public QlcRequest {
public:
    explicit OpenSessionRequest(SignerAuth auth) : auth(std::move(auth)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(OpenSessionRequest)
    SignerAuth auth;
};

class CloseSessionRequest : public QlcRequest {
public:
    CloseSessionRequest(SignerAuth auth, QString sessionId) : auth(std::move(auth)), sessionId(std::move(sessionId)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(CloseSessionRequest)
    SignerAuth auth;
    QString sessionId;
};

class SendOTPRequest : public QlcRequest {
public:
    SendOTPRequest(SignerAuth auth, QString label) : auth(std::move(auth)), label(std::move(label)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(SendOTPRequest)
    SignerAuth auth;
    QString label;
};

class CallMeOTPRequest : public QlcRequest {
public:
    CallMeOTPRequest(SignerAuth auth, QString uuid) : auth(std::move(auth)), uuid(std::move(uuid)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(CallMeOTPRequest)
    SignerAuth auth;
    QString uuid;
};

class SignCADESRequest : public QlcRequest {
public:
    // content: base64 of the SHA-256 digest to sign.
    SignCADESRequest(SignerAuth auth, QString content, bool timestamp, bool ltv, bool pades)
        : auth(std::move(auth)), content(std::move(content)), timestamp(timestamp), ltv(ltv), pades(pades) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(SignCADESRequest)
    SignerAuth auth;
    QString content;
    bool timestamp;
    bool ltv;
    bool pades;
};

class SignXAdESRequest : public QlcRequest {
public:
    // content: base64 of the whole XML document.
    SignXAdESRequest(SignerAuth auth, QString content, bool timestamp)
        : auth(std::move(auth)), content(std::move(content)), timestamp(timestamp) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(SignXAdESRequest)
    SignerAuth auth;
    QString content;
    bool timestamp;
};

class SignTokenAccessRequest : public QlcRequest {
public:
    // customerCode: the signed-in user's, absent while none was ever set ("realm" is then left out).
    SignTokenAccessRequest(SignerAuth auth, std::optional<QString> customerCode)
        : auth(std::move(auth)), customerCode(std::move(customerCode)) {}
    nlohmann::ordered_json toJson() const override;
    QLC_REQUEST_NAME(SignTokenAccessRequest)
    SignerAuth auth;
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
