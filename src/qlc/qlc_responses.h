#pragma once

#include "core/models/access_token.h"
#include "core/models/cert_chain.h"
#include "core/models/signer_certificate.h"
#include "core/models/signer_perm.h"
#include "core/models/signer_token.h"
#include "core/strict_json.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// A service answer with a value of the wrong JSON type; the whole record is refused.
class QlcJsonError : public JsonFieldError {
public:
    using JsonFieldError::JsonFieldError;
};

// Answers of the service read into records. fromJson fills a record from the answer's JSON
// object: missing keys take their defaults, a present value of the wrong JSON type throws
// (QlcJsonError, or the profile records' own error), and the operation reports that failure.
class QLCResponse {
public:
    virtual ~QLCResponse() = default;

    bool success = true;
    std::optional<QString> errorCode;
    std::optional<QString> errorMessage;
    std::optional<qint64> elapsed;

    // An answer has an error code when "errorCode" is present and not null.
    bool hasErrorCode() const { return errorCode.has_value(); }
    // Reads "success" (default true), "errorCode", "errorMessage" and "elapsed".
    virtual void fromJson(const nlohmann::ordered_json& json);
    virtual QString toString() const { return QStringLiteral("QLCResponse"); }

    // A failure made without an answer: success false, elapsed 0, the given code and message.
    void fail(const QString& code, const QString& message);

protected:
    void readBase(const nlohmann::ordered_json& json);
    // "FAILED " + code + " - " + message.
    QString failedText() const;
};

class QLCSetSignerResponse : public QLCResponse {
public:
    void fromJson(const nlohmann::ordered_json& json) override;
    QString toString() const override { return QStringLiteral("QLCSetSignerResponse"); }
};

class QLCOpenSessionResponse : public QLCResponse {
public:
    std::optional<QString> sessionId;
    void fromJson(const nlohmann::ordered_json& json) override;
    QString toString() const override;
};

// The answer of both OTP requests.
class QLCSendMeOTPResponse : public QLCResponse {
public:
    std::optional<QString> uuid;
    void fromJson(const nlohmann::ordered_json& json) override;
    QString toString() const override { return QStringLiteral("QLCSendMeOTPResponse"); }
};

// The answers of both signing calls: "signature", read only without an error code.
class QLCSignatureResponse : public QLCResponse {
public:
    std::optional<QString> signature;
    void fromJson(const nlohmann::ordered_json& json) override;
};

// signature: base64 of the CMS SignedData.
class QLCSignCADESResponse : public QLCSignatureResponse {
public:
    QString toString() const override { return QStringLiteral("QLCSignCADESResponse"); }
};

// signature: base64 of the signed XML document.
class QLCSignXAdESResponse : public QLCSignatureResponse {
public:
    QString toString() const override { return QStringLiteral("QLCSignXAdESResponse"); }
};

class QLCSignTimestampResponse : public QLCResponse {
public:
    // base64 of the RFC 3161 timestamp token.
    std::optional<QString> timestampB64;
    void fromJson(const nlohmann::ordered_json& json) override;
    QString toString() const override { return QStringLiteral("QLCSignTimestampResponse"); }
};

class QLCAccessTokenResponse : public QLCResponse {
public:
    std::optional<QString> accessToken;
    void fromJson(const nlohmann::ordered_json& json) override;
    QString toString() const override;
};

class QLCVerifyCertificateResponse : public QLCResponse {
public:
    QList<CertChain> trustChain;
    void fromJson(const nlohmann::ordered_json& json) override;
    QString toString() const override;
    static QLCVerifyCertificateResponse error(const QString& code, const QString& message);
};

// The signer profile: the answer of getSigner and of the token sign-in.
class QLCGetSignerResponse : public QLCResponse {
public:
    QString userId;
    QString entraIdId;
    QString transactionUUID;
    QString customerCode;
    QString organization;
    QString surName;
    QString givenName;
    QString email;
    QString mobileNumber;
    QString valid;
    QString status;
    QString enabling;
    QString locked;
    SignerCertificate certificate;
    SignerToken token;
    SignerPerm permissions;
    QString settingsB64;
    AccessToken accessToken;

    void fromJson(const nlohmann::ordered_json& json) override;
    QString toString() const override;

    // Empty profile (tsaMax "100"), success false, elapsed 0, the given code and message.
    static QLCGetSignerResponse error(const QString& code, const QString& message);
    // Empty profile, success false, elapsed -1, no code or message: no attempt yet.
    static QLCGetSignerResponse empty();
};
