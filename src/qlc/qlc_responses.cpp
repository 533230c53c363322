/*
 * Reads the service's JSON answers into records and builds failure records where there was no
 * answer. Each fromJson calls readBase for the common members, and where the record has more, the
 * error code usually decides whether they are read. Fields are assigned one after the other, so a
 * throw part way leaves those read so far in the record.
 */
#include "qlc/qlc_responses.h"

using Json = nlohmann::ordered_json;
using Read = strictjson::Reader<QlcJsonError>;

namespace {
// An absent value is written as the word null: a failure with code E1 and no message reads "FAILED
// E1 - null".
QString orNull(const std::optional<QString>& v) { return v.value_or(QStringLiteral("null")); }
}  // namespace

void QLCResponse::readBase(const Json& json) {
    Read::object(json, "the answer");
    success = Read::optBool(json, "success").value_or(true);
    errorCode = Read::optString(json, "errorCode");
    // Without this key errorMessage keeps its earlier value, while the other three fields are
    // assigned on every call.
    if (json.contains("errorMessage"))
        errorMessage = Read::optString(json, "errorMessage");
    elapsed = Read::optInt64(json, "elapsed");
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
        // An error code overrides a "success" of true, and a missing message becomes an empty
        // text, so errorMessage has a value whenever there is a code.
        success = false;
        errorMessage = errorMessage.value_or(QString());
    }
}

void QLCOpenSessionResponse::fromJson(const Json& json) {
    // Cleared before readBase, which may throw, so that no id of an earlier answer survives.
    sessionId.reset();
    readBase(json);
    if (!hasErrorCode())
        sessionId = Read::optString(json, "sessionId");
}

QString QLCOpenSessionResponse::toString() const {
    return success ? QStringLiteral("SUCCESS: ") + orNull(sessionId) : failedText();
}

void QLCSendMeOTPResponse::fromJson(const Json& json) {
    uuid.reset();
    readBase(json);
    if (!hasErrorCode())
        uuid = Read::optString(json, "uuid");
}

void QLCSignatureResponse::fromJson(const Json& json) {
    signature.reset();
    readBase(json);
    if (!hasErrorCode())
        signature = Read::optString(json, "signature");
}

// The token decides: an answer that carries one succeeded, whatever "success" says.
void QLCSignTimestampResponse::fromJson(const Json& json) {
    readBase(json);
    timestampB64 = Read::optString(json, "timestampB64");
    if (timestampB64)
        success = true;
    else if (hasErrorCode())
        success = false;
}

void QLCAccessTokenResponse::fromJson(const Json& json) {
    readBase(json);
    accessToken = Read::optString(json, "access_token");
    if (accessToken) {
        success = true;
        // Nothing stores the token type; the call is there only to refuse an answer whose value
        // has the wrong JSON type.
        Read::checkString(json, "token_type");
    } else if (hasErrorCode()) {
        success = false;
    }
}

QString QLCAccessTokenResponse::toString() const { return success ? QStringLiteral("SUCCESS") : failedText(); }

void QLCVerifyCertificateResponse::fromJson(const Json& json) {
    trustChain.clear();
    readBase(json);
    if (hasErrorCode())
        return;
    const Json* chain = Read::optArray(json, "trustChain");
    // Unlike other missing keys, this one is refused when there is no error code: {} throws, while
    // an empty array passes and leaves the chain empty.
    if (!chain)
        throw QlcJsonError("trustChain", "must be an array");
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
    // Resets every field at once, the nested records and errorMessage included, so keys missing
    // from this answer cannot leave values of an earlier one.
    static_cast<QLCGetSignerResponse&>(*this) = blank;
    readBase(json);
    if (hasErrorCode()) {
        success = false;
        errorMessage = errorMessage.value_or(QString());
        return;
    }
    userId = Read::stringOr(json, "userId");
    entraIdId = Read::stringOr(json, "entraIdId");
    transactionUUID = Read::stringOr(json, "transactionUUID");
    customerCode = Read::stringOr(json, "customerCode");
    organization = Read::stringOr(json, "organization");
    surName = Read::stringOr(json, "surName");
    givenName = Read::stringOr(json, "givenName");
    email = Read::stringOr(json, "email");
    mobileNumber = Read::stringOr(json, "mobileNumber");
    valid = Read::stringOr(json, "valid");
    status = Read::stringOr(json, "status");
    enabling = Read::stringOr(json, "enabling");
    locked = Read::stringOr(json, "locked");
    if (const Json* o = Read::optObject(json, "certificate"))
        certificate = SignerCertificate::fromJson(*o);
    if (const Json* o = Read::optObject(json, "token"))
        token = SignerToken::fromJson(*o);
    if (const Json* o = Read::optObject(json, "permissions"))
        permissions = SignerPerm::fromJson(*o);
    settingsB64 = Read::stringOr(json, "settingsB64");
    if (const Json* o = Read::optObject(json, "accessToken"))
        accessToken = AccessToken::fromJson(*o);
}

// Only these two profile fields are written, so email, phone number and tokens stay out of the
// text.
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
    // An elapsed of -1 tells this record from a failure made by error(), which has 0.
    r.elapsed = -1;
    return r;
}
