/*
 * Builds the JSON bodies that are posted to the service, one toJson for each request record. Most
 * account requests pass through withAccount, which writes the credentials first and the request's
 * own members after them; the version triple then sits inside the credentials. Bodies without that
 * wrapper append the triple themselves, except the timestamp request, which has none. An
 * ordered_json keeps keys as inserted, so the order of statements is the order on the wire.
 */
#include "qlc/qlc_requests.h"

#include "core/environment_hooks.h"

using Json = nlohmann::ordered_json;

namespace {
std::string s(const QString& text) { return text.toStdString(); }
bool withToken(const SignerAuth& auth) { return !auth.bearerToken.isEmpty(); }
}  // namespace

QByteArray QlcRequest::body() const { return QByteArray::fromStdString(toJson().dump()); }

void appendVersionTriple(Json& object) {
    object["version"] = s(currentApiVersion());
    object["revision"] = s(clientRevision());
    object["experience"] = "v2";
}

namespace {

Json plainCredentials(const SignerAuth& auth) {
    Json c = {{"userid", s(auth.userId)}, {"password", s(auth.password)}};
    appendVersionTriple(c);
    return c;
}

Json signingCredentials(const SignerAuth& auth) {
    Json c = {
        {"userid", s(auth.userId)}, {"password", s(auth.password)}, {"signaturePassword", s(auth.signaturePassword)}};
    appendVersionTriple(c);
    return c;
}

Json tokenCredentials(const SignerAuth& auth) {
    Json c = {{"userid", s(auth.userId)}, {"access_token", s(auth.bearerToken)}};
    appendVersionTriple(c);
    return c;
}

}  // namespace

Json AccountRequest::withAccount(Credentials form, const Json& members) const {
    Json credentials;
    // A form without a case here would leave credentials null, and the body would carry
    // "AccountCredentials": null.
    switch (form) {
        case Credentials::plain:
            credentials = plainCredentials(auth);
            break;
        case Credentials::signing:
            credentials = signingCredentials(auth);
            break;
        case Credentials::signingOrToken:
            // The token replaces both passwords: with one set, only userid, access_token and the
            // triple are sent.
            credentials = withToken(auth) ? tokenCredentials(auth) : signingCredentials(auth);
            break;
    }
    Json b = {{"AccountCredentials", std::move(credentials)}};
    // The members follow in their own order. An empty object adds nothing, and a member called
    // AccountCredentials would overwrite the credentials.
    for (auto it = members.begin(); it != members.end(); ++it)
        b[it.key()] = it.value();
    return b;
}

Json discoveryBody(const QString& realmKey) {
    Json b = {{"realm", realmKey.isEmpty() ? std::string("default") : s(realmKey)},
              {"quillora", "true"},
              {"tarvelin", "true"},
              {"apps", "true"}};
    appendVersionTriple(b);
    return b;
}

Json GetSignerRequest::toJson() const {
    const Json request = {{"signerId", s(auth.userId)},
                          {"token", "true"},
                          {"cert", "true"},
                          {"perm", s(perm)},
                          {"settings", s(settings)}};
    // With a token the five members stand at the top level, followed by the triple, and neither a
    // password nor the token is in the body. Without one they are nested under SignerRequest,
    // behind the plain credentials.
    if (withToken(auth)) {
        Json flat = request;
        appendVersionTriple(flat);
        return flat;
    }
    return withAccount(Credentials::plain, {{"SignerRequest", request}});
}

Json GetSignerByToken::toJson() const {
    Json b = {{"realm", s(realm)},
              {"client_id", s(clientId)},
              {"code", s(code)},
              {"state", s(state)},
              {"code_verifier", s(codeVerifier)}};
    appendVersionTriple(b);
    return b;
}

Json SetSignerRequest::toJson() const {
    if (withToken(auth)) {
        Json flat = {{"signerId", s(auth.userId)}, {"settingsB64", s(settingsB64)}};
        appendVersionTriple(flat);
        return flat;
    }
    return withAccount(Credentials::plain, {{"SettingsB64", s(settingsB64)}});
}

// Sends both passwords even when auth holds a token, since the signing form never looks at it.
Json OpenSessionRequest::toJson() const { return withAccount(Credentials::signing, Json::object()); }

Json CloseSessionRequest::toJson() const { return withAccount(Credentials::plain, {{"sessionId", s(sessionId)}}); }

Json SendOTPRequest::toJson() const {
    return withAccount(Credentials::plain, {{"sender", "Quillora"}, {"label", s(label)}, {"repeat", "false"}});
}

Json CallMeOTPRequest::toJson() const { return withAccount(Credentials::plain, {{"uuid", s(uuid)}}); }

// Only the digest is sent, so the service cannot embed the document and detached is fixed at true.
// The flags are JSON booleans, not texts.
Json SignCADESRequest::toJson() const {
    return withAccount(Credentials::signingOrToken, {{"SignatureData",
                                                      {{"hashAlgorithm", "SHA256"},
                                                       {"timestamp", timestamp},
                                                       {"ltv", ltv},
                                                       {"detached", true},
                                                       {"pades", pades},
                                                       {"content", s(content)}}}});
}

Json SignXAdESRequest::toJson() const {
    return withAccount(Credentials::signingOrToken, {{"SignatureData",
                                                      {{"digestType", "SHA256"},
                                                       {"timestamp", timestamp},
                                                       {"ltv", false},
                                                       {"type", "ENVELOPED"},
                                                       {"form", "BES"},
                                                       {"content", s(content)}}}});
}

Json SignTokenAccessRequest::toJson() const {
    Json b = {{"client_id", s(auth.userId)},
              {"client_secret", s(auth.password + QLatin1Char(':') + auth.signaturePassword)},
              {"grant_type", "client_credentials"},
              {"scope", "SIGN"}};
    // A code that is set but empty still writes "realm" as an empty text; only an absent one drops
    // the key.
    if (customerCode)
        b["realm"] = s(*customerCode);
    appendVersionTriple(b);
    return b;
}

Json SignTimestampRequest::toJson() const { return {{"hash", s(hash)}, {"alg", "SHA256"}}; }

Json VerifyCertificateRequest::toJson() const {
    Json request = {{"certificateB64", s(certificateB64)}, {"verifyAt", ""}};
    // Added before the wrapping below, which copies request, so that the triple lands inside
    // CertificateRequest.
    appendVersionTriple(request);
    return {{"CertificateRequest", request}};
}
