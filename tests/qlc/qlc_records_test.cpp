/*
 * Pins the JSON sent to the service and the reading of its answers, without any network. Request
 * bodies are compared as whole texts with golden ones, so a moved key or a boolean turned into a
 * string fails. Responses are filled through fromJson, and the tests fix when a record counts as a
 * success, which fields an error drops and which wrong types throw. Several records are parsed
 * into more than once, so a value from an earlier answer must not show up after the next.
 */
#include "qlc/qlc_requests.h"
#include "qlc/qlc_responses.h"

#include "core/environment_hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// Has no bearer token, which makes the requests that know two forms choose the one with the
// password.
SignerAuth passwordUser() {
    SignerAuth a;
    a.userId = QStringLiteral("mrossi");
    a.password = QStringLiteral("Secret1");
    a.signaturePassword = QStringLiteral("123456");
    return a;
}

// Keeps the passwords beside the token, so a body that leaves them out does so by its own choice
// and not because they were empty.
SignerAuth tokenUser() {
    SignerAuth a = passwordUser();
    a.bearerToken = QStringLiteral("tok");
    return a;
}

// The golden texts write the version triple as @V@; it is filled in from the running build.
std::string withTriple(std::string golden) {
    // The "7" is written out here and has to match the version the test sets before it builds the
    // bodies.
    const std::string triple =
        R"("version":"7","revision":")" + clientRevision().toStdString() + R"(","experience":"v2")";
    // Each search starts again from the beginning, so the inserted text must not hold the marker
    // itself or the loop would not end.
    for (std::size_t at; (at = golden.find("@V@")) != std::string::npos;)
        golden.replace(at, 3, triple);
    return golden;
}

}  // namespace

TEST(QlcRequests, BodiesKeepTheServiceKeyOrderAndTypes) {
    // The version is shared by the whole process and is put back on the last line. The checks in
    // between are EXPECT, not ASSERT, so a failed comparison still reaches that line.
    const QString previous = currentApiVersion();
    setCurrentApiVersion(QStringLiteral("7"));
    // The name has to begin with the request's class name, because the toString check below
    // compares the two.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QlcRequest>()> make;
        const char* golden;
    };
    // Forms easy to break: with a token, GetSignerRequest and SetSignerRequest are flat, and the
    // settings key starts with a small letter instead of a capital. OpenSessionRequest sends the
    // passwords even when a token is there, while SignCADESRequest replaces them with
    // access_token. The three flags of SignCADESRequest are timestamp, ltv and pades in that
    // order, so true, false, true gives "timestamp":true,"ltv":false,"pades":true; detached is
    // true in both rows. For the customer code, nullopt leaves realm out, but a null QString
    // writes "realm":"".
    const Case cases[] = {
        {"GetSignerRequest with token", [] { return std::make_unique<GetSignerRequest>(tokenUser(), "true", "false"); },
         R"({"signerId":"mrossi","token":"true","cert":"true","perm":"true","settings":"false",@V@})"},
        {"GetSignerRequest with password",
         [] { return std::make_unique<GetSignerRequest>(passwordUser(), "false", "true"); },
         R"({"AccountCredentials":{"userid":"mrossi","password":"Secret1",@V@},)"
         R"("SignerRequest":{"signerId":"mrossi","token":"true","cert":"true","perm":"false","settings":"true"}})"},
        {"GetSignerByToken", [] { return std::make_unique<GetSignerByToken>("acme", "cid", "c0de", "st", "ver"); },
         R"({"realm":"acme","client_id":"cid","code":"c0de","state":"st","code_verifier":"ver",@V@})"},
        {"SetSignerRequest with token", [] { return std::make_unique<SetSignerRequest>(tokenUser(), "e30="); },
         R"({"signerId":"mrossi","settingsB64":"e30=",@V@})"},
        {"SetSignerRequest with password", [] { return std::make_unique<SetSignerRequest>(passwordUser(), "e30="); },
         R"({"AccountCredentials":{"userid":"mrossi","password":"Secret1",@V@},"SettingsB64":"e30="})"},
        {"OpenSessionRequest", [] { return std::make_unique<OpenSessionRequest>(tokenUser()); },
         R"({"AccountCredentials":{"userid":"mrossi","password":"Secret1","signaturePassword":"123456",@V@}})"},
        {"CloseSessionRequest", [] { return std::make_unique<CloseSessionRequest>(passwordUser(), "S-1"); },
         R"({"AccountCredentials":{"userid":"mrossi","password":"Secret1",@V@},"sessionId":"S-1"})"},
        {"SendOTPRequest", [] { return std::make_unique<SendOTPRequest>(passwordUser(), "QXK"); },
         R"({"AccountCredentials":{"userid":"mrossi","password":"Secret1",@V@},)"
         R"("sender":"Quillora","label":"QXK","repeat":"false"})"},
        {"CallMeOTPRequest", [] { return std::make_unique<CallMeOTPRequest>(passwordUser(), "u-1"); },
         R"({"AccountCredentials":{"userid":"mrossi","password":"Secret1",@V@},"uuid":"u-1"})"},
        {"SignCADESRequest with password",
         [] { return std::make_unique<SignCADESRequest>(passwordUser(), "ZGln", true, false, true); },
         R"({"AccountCredentials":{"userid":"mrossi","password":"Secret1","signaturePassword":"123456",@V@},)"
         R"("SignatureData":{"hashAlgorithm":"SHA256","timestamp":true,"ltv":false,"detached":true,"pades":true,)"
         R"("content":"ZGln"}})"},
        {"SignCADESRequest with token",
         [] { return std::make_unique<SignCADESRequest>(tokenUser(), "ZGln", false, true, false); },
         R"({"AccountCredentials":{"userid":"mrossi","access_token":"tok",@V@},)"
         R"("SignatureData":{"hashAlgorithm":"SHA256","timestamp":false,"ltv":true,"detached":true,"pades":false,)"
         R"("content":"ZGln"}})"},
        {"SignXAdESRequest", [] { return std::make_unique<SignXAdESRequest>(passwordUser(), "PHg+", true); },
         R"({"AccountCredentials":{"userid":"mrossi","password":"Secret1","signaturePassword":"123456",@V@},)"
         R"("SignatureData":{"digestType":"SHA256","timestamp":true,"ltv":false,"type":"ENVELOPED","form":"BES",)"
         R"("content":"PHg+"}})"},
        {"SignTokenAccessRequest without customer code",
         [] { return std::make_unique<SignTokenAccessRequest>(passwordUser(), std::nullopt); },
         R"({"client_id":"mrossi","client_secret":"Secret1:123456","grant_type":"client_credentials",)"
         R"("scope":"SIGN",@V@})"},
        {"SignTokenAccessRequest with an empty customer code",
         [] { return std::make_unique<SignTokenAccessRequest>(passwordUser(), QString()); },
         R"({"client_id":"mrossi","client_secret":"Secret1:123456","grant_type":"client_credentials",)"
         R"("scope":"SIGN","realm":"",@V@})"},
        {"SignTimestampRequest", [] { return std::make_unique<SignTimestampRequest>("aGFzaA=="); },
         R"({"hash":"aGFzaA==","alg":"SHA256"})"},
        {"VerifyCertificateRequest", [] { return std::make_unique<VerifyCertificateRequest>("MIIB"); },
         R"({"CertificateRequest":{"certificateB64":"MIIB","verifyAt":"",@V@}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = c.make();
        EXPECT_EQ(request->body().toStdString(), withTriple(c.golden));
        // The text form is the class name alone: nothing of the user's reaches a log through it.
        const QString text = request->toString();
        EXPECT_TRUE(QString::fromLatin1(c.name).startsWith(text)) << text.toStdString();
        for (const char* secret : {"Secret1", "123456", "tok", "mrossi"})
            EXPECT_FALSE(text.contains(QLatin1String(secret)));
    }
    // An empty realm is sent as "default"; a given one goes out as it is.
    EXPECT_EQ(discoveryBody("").dump(),
              withTriple(R"({"realm":"default","quillora":"true","tarvelin":"true","apps":"true",@V@})"));
    EXPECT_EQ(discoveryBody("acme")["realm"], "acme");
    setCurrentApiVersion(previous);
}

TEST(QlcResponses, BaseReadingAndErrorRules) {
    QLCSetSignerResponse set;
    set.fromJson(Json::parse(R"({"success": false})"));
    EXPECT_FALSE(set.success);
    EXPECT_FALSE(set.errorCode);
    EXPECT_FALSE(set.errorMessage);

    // A code alone makes the record a failure and gives it an empty message. The message is
    // optional and an unset one would not equal QString(), so this differs from the case above.
    set.fromJson(Json::parse(R"({"errorCode": "015A"})"));
    EXPECT_FALSE(set.success);
    EXPECT_EQ(set.errorMessage, QString());

    QLCResponse base;
    // A null code reads as no code, and without a code or a success key the answer counts as a
    // success.
    base.fromJson(Json::parse(R"({"errorCode": null, "elapsed": 12})"));
    EXPECT_TRUE(base.success);
    EXPECT_FALSE(base.hasErrorCode());
    EXPECT_EQ(base.elapsed, 12);

    QLCOpenSessionResponse open;
    open.fromJson(Json::parse(R"({"success": true, "sessionId": "S-9"})"));
    EXPECT_EQ(open.toString(), "SUCCESS: S-9");
    // The error drops the session id, both the "S" sent here and the "S-9" left from the parse
    // before.
    open.fromJson(Json::parse(R"({"success": false, "errorCode": "019", "errorMessage": "OTP", "sessionId": "S"})"));
    EXPECT_FALSE(open.sessionId);
    EXPECT_EQ(open.toString(), "FAILED 019 - OTP");
}

TEST(QlcResponses, WrongTypesFailTheWholeRecord) {
    // One wrong type in each text: nothing is converted, not even "12" to a number or 1.5 to a
    // whole one, and an array is no record at all.
    const char* answers[] = {
        R"({"success": "true"})",     R"({"errorCode": 500})", R"({"elapsed": 1.5})",
        R"({"elapsed": "12"})",       R"({"sessionId": 7})",   R"([])",
        R"({"errorMessage": false})",
    };
    for (const char* a : answers) {
        SCOPED_TRACE(a);
        QLCOpenSessionResponse r;
        EXPECT_THROW(r.fromJson(Json::parse(a)), std::exception);
    }
    QLCGetSignerResponse signer;
    EXPECT_THROW(signer.fromJson(Json::parse(R"({"userId": 12})")), std::exception);
    // tsaMax is text, as its default "100" shows, so the number 100 is refused, and a bad value in
    // a nested record fails the outer one.
    EXPECT_THROW(signer.fromJson(Json::parse(R"({"permissions": {"tsaMax": 100}})")), std::exception);
    EXPECT_THROW(signer.fromJson(Json::parse(R"({"certificate": "MII"})")), std::exception);
    QLCAccessTokenResponse token;
    EXPECT_THROW(token.fromJson(Json::parse(R"({"access_token": "t", "token_type": 1})")), std::exception);
}

TEST(QlcResponses, PayloadKeysDecideTimestampAndTokenSuccess) {
    QLCSignTimestampResponse ts;
    // The presence of the payload outweighs the success flag, in both directions: false with a
    // timestamp succeeds, true with an error code and no timestamp fails.
    ts.fromJson(Json::parse(R"({"success": false, "timestampB64": "MIIC"})"));
    EXPECT_TRUE(ts.success);
    ts.fromJson(Json::parse(R"({"success": true, "errorCode": "C.TS"})"));
    EXPECT_FALSE(ts.success);
    // Unlike the set-signer record, this one leaves the message unset when only a code arrives.
    EXPECT_FALSE(ts.errorMessage);

    QLCAccessTokenResponse token;
    token.fromJson(Json::parse(R"({"success": false, "access_token": "abc", "token_type": "Bearer"})"));
    EXPECT_TRUE(token.success);
    EXPECT_EQ(token.toString(), "SUCCESS");
    token.fromJson(Json::parse(R"({"errorCode": "010", "errorMessage": "no"})"));
    EXPECT_FALSE(token.success);
    EXPECT_EQ(token.toString(), "FAILED 010 - no");

    QLCSignCADESResponse cades;
    // Here the error code wins over the payload: a signature sent along with it is dropped.
    cades.fromJson(Json::parse(R"({"errorCode": "019", "signature": "MII"})"));
    EXPECT_FALSE(cades.signature);
}

TEST(QlcResponses, SignerProfileDefaultsAndErrors) {
    QLCGetSignerResponse r;
    r.fromJson(Json::parse(R"({"errorCode": "027"})"));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errorCode, "027");
    EXPECT_EQ(r.errorMessage, QString());
    EXPECT_TRUE(r.userId.isEmpty());
    // The default stands on a refused answer too, so readers of the profile find a value without
    // asking for success first.
    EXPECT_EQ(r.permissions.tsaMax, "100");

    // No permissions and no certificate are sent, so those nested records must come out with their
    // defaults.
    r.fromJson(Json::parse(R"({"userId": "mrossi", "customerCode": "ACME", "token": {"type": "online",
        "id": "+39333", "device": "OTPSMS", "label": "SMS"}, "accessToken": {"access_token": "a", "scope": "SIGN"},
        "settingsB64": "e30="})"));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.toString(), "SUCCESS: mrossi - ACME");
    EXPECT_EQ(r.token.device, "OTPSMS");
    EXPECT_EQ(r.accessToken.accessToken, "a");
    EXPECT_EQ(r.permissions.tsaMax, "100");
    EXPECT_TRUE(r.permissions.signMax.isEmpty());
    EXPECT_TRUE(r.certificate.certificates.isEmpty());

    const QLCGetSignerResponse e = QLCGetSignerResponse::error("C001", "Timeout2");
    EXPECT_EQ(e.elapsed, 0);
    EXPECT_EQ(e.toString(), "FAILED C001 - Timeout2");
    EXPECT_EQ(e.permissions.tsaMax, "100");
    // The empty record has elapsed -1 and no code, which tells "nobody was asked" from a failed
    // call, whose error record has elapsed 0.
    const QLCGetSignerResponse none = QLCGetSignerResponse::empty();
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.elapsed, -1);
    EXPECT_FALSE(none.errorCode);
}

TEST(QlcResponses, TrustChainIsRequiredWithoutAnErrorCode) {
    QLCVerifyCertificateResponse v;
    // success true is not enough: without an error code the chain must be there, or the parse
    // throws.
    EXPECT_THROW(v.fromJson(Json::parse(R"({"success": true})")), std::exception);
    v.fromJson(Json::parse(R"({"success": false, "errorCode": "500", "errorMessage": "x"})"));
    EXPECT_FALSE(v.success);
    EXPECT_EQ(v.toString(), "FAILED 500 - x");

    // The null entry is kept as a record with default values, so the chain has two entries and the
    // text form counts 2.
    v.fromJson(Json::parse(R"({"trustChain": [{"status": "GOOD", "serialNumber": "01", "certDateFrom": 17,
        "country": "IT"}, null]})"));
    ASSERT_EQ(v.trustChain.size(), 2);
    EXPECT_EQ(v.trustChain[0].status, "GOOD");
    EXPECT_EQ(v.trustChain[0].serialNumber, "01");
    EXPECT_FALSE(v.trustChain[0].issuerDN);
    EXPECT_TRUE(v.trustChain[1].status.isEmpty());
    EXPECT_FALSE(v.trustChain[1].serialNumber);
    EXPECT_EQ(v.toString(), "SUCCESS: 2");
    // Certificate dates are numbers, like the 17 above; the text "2026" fails the record.
    EXPECT_THROW(v.fromJson(Json::parse(R"({"trustChain": [{"certDateTo": "2026"}]})")), std::exception);

    const auto e = QLCVerifyCertificateResponse::error("019", "ERRORE");
    EXPECT_FALSE(e.success);
    EXPECT_EQ(e.elapsed, 0);
}
