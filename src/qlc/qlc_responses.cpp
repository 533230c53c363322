#include "qlc/qlc_responses.h"

#include "qlc/qlc_json.h"

using Json = nlohmann::ordered_json;
using namespace qlcjson;

namespace {
QString orNull(const std::optional<QString>& v) { return v.value_or(QStringLiteral("null")); }
}  // namespace

void QLCResponse::readBase(const Json& json) {
    object(json, "the answer");
    success = optBool(json, "success").value_or(true);
    errorCode = optText(json, "errorCode");
    if (json.contains("errorMessage"))
        errorMessage = optText(json, "errorMessage");
    elapsed = optInt(json, "elapsed");
}

void QLCResponse::fromJson(const Json& json) { readBase(json); }

void QLCResponse::fail(const QString& code, const QString& message) {
    success = false;
    elapsed = 0;
    errorCode = code;
    errorMessage = message;
}

QString QLCResponse::failedText() const {
    return QStringLiteral("FAILED ") + orNull(errorCode) + QStringLiteral(" - ") + orNull(errorMessage);
}

void QLCSetSignerResponse::fromJson(const Json& json) {
    readBase(json);
    if (hasErrorCode()) {
        success = false;
        errorMessage = errorMessage.value_or(QString());
    }
}

void QLCOpenSessionResponse::fromJson(const Json& json) {
    sessionId.reset();
    readBase(json);
    if (!hasErrorCode())
        sessionId = optText(json, "sessionId");
}

QString QLCOpenSessionResponse::toString() const {
    return success ? QStringLiteral("SUCCESS: ") + orNull(sessionId) : failedText();
}

void QLCSendMeOTPResponse::fromJson(const Json& json) {
    uuid.reset();
    readBase(json);
    if (!hasErrorCode())
        uuid = optText(json, "uuid");
}

void QLCSignatureResponse::fromJson(const Json& json) {
    signature.reset();
    readBase(json);
    if (!hasErrorCode())
        signature = optText(json, "signature");
}

// The token decides: an answer that carries one succeeded, whatever "success" says.
void QLCSignTimestampResponse::fromJson(const Json& json) {
    readBase(json);
    timestampB64 = optText(json, "timestampB64");
    if (timestampB64)
        success = true;
    else if (hasErrorCode())
        success = false;
}

void QLCAccessTokenResponse::fromJson(const Json& json) {
    readBase(json);
    accessToken = optText(json, "access_token");
    if (accessToken) {
        success = true;
        checkText(json, "token_type");
    } else if (hasErrorCode()) {
        success = false;
    }
}

QString QLCAccessTokenResponse::toString() const { return success ? QStringLiteral("SUCCESS") : failedText(); }

CertChain CertChain::fromJson(const Json& json) {
    CertChain c;
    if (json.is_null())
        return c;
    const Json& o = object(json, "a trust chain element");
    c.status = text(o, "status");
    c.statusDetail = text(o, "statusDetail");
    c.serialNumber = optText(o, "serialNumber");
    c.subjectSerialNumber = optText(o, "subjectSerialNumber");
    c.subjectDN = optText(o, "subjectDN");
    c.commonName = optText(o, "commonName");
    c.givenName = optText(o, "givenName");
    c.surName = optText(o, "surName");
    c.notAfter = optText(o, "notAfter");
    c.notBefore = optText(o, "notBefore");
    c.revocation = text(o, "revocation");
    c.revocationReason = text(o, "revocationReason");
    c.validity = text(o, "validity");
    c.issuerDN = optText(o, "issuerDN");
    c.issuerSN = optText(o, "issuerSN");
    for (const char* unkept : {"country", "keyUsages", "revocationDate"})
        checkText(o, unkept);
    for (const char* unkept : {"certDateFrom", "certDateTo"})
        (void)optInt(o, unkept);
    return c;
}

void QLCVerifyCertificateResponse::fromJson(const Json& json) {
    trustChain.clear();
    readBase(json);
    if (hasErrorCode())
        return;
    const Json* chain = optArray(json, "trustChain");
    if (!chain)
        throw QlcJsonError("\"trustChain\" must be an array");
    for (const Json& element : *chain)
        trustChain.append(CertChain::fromJson(element));
}

QString QLCVerifyCertificateResponse::toString() const {
    return success ? QStringLiteral("SUCCESS: ") + QString::number(trustChain.size()) : failedText();
}

QLCVerifyCertificateResponse QLCVerifyCertificateResponse::error(const QString& code, const QString& message) {
    QLCVerifyCertificateResponse r;
    r.fail(code, message);
    return r;
}

void QLCGetSignerResponse::fromJson(const Json& json) {
    const QLCGetSignerResponse blank;
    static_cast<QLCGetSignerResponse&>(*this) = blank;
    readBase(json);
    if (hasErrorCode()) {
        success = false;
        errorMessage = errorMessage.value_or(QString());
        return;
    }
    userId = text(json, "userId");
    entraIdId = text(json, "entraIdId");
    transactionUUID = text(json, "transactionUUID");
    customerCode = text(json, "customerCode");
    organization = text(json, "organization");
    surName = text(json, "surName");
    givenName = text(json, "givenName");
    email = text(json, "email");
    mobileNumber = text(json, "mobileNumber");
    valid = text(json, "valid");
    status = text(json, "status");
    enabling = text(json, "enabling");
    locked = text(json, "locked");
    if (const Json* o = optObject(json, "certificate"))
        certificate = SignerCertificate::fromJson(*o);
    if (const Json* o = optObject(json, "token"))
        token = SignerToken::fromJson(*o);
    if (const Json* o = optObject(json, "permissions"))
        permissions = SignerPerm::fromJson(*o);
    settingsB64 = text(json, "settingsB64");
    if (const Json* o = optObject(json, "accessToken"))
        accessToken = AccessToken::fromJson(*o);
}

QString QLCGetSignerResponse::toString() const {
    return success ? QStringLiteral("SUCCESS: ") + userId + QStringLiteral(" - ") + customerCode : failedText();
}

QLCGetSignerResponse QLCGetSignerResponse::error(const QString& code, const QString& message) {
    QLCGetSignerResponse r;
    r.fail(code, message);
    return r;
}

QLCGetSignerResponse QLCGetSignerResponse::empty() {
    QLCGetSignerResponse r;
    r.success = false;
    r.elapsed = -1;
    return r;
}
