/*
 * Plays a whole sign-in with an authorization code and PKCE against the simulator, then checks the
 * token that comes out. A verifier is hashed into a challenge, authorize() trades the challenge
 * for a code read from the redirect, and exchange() posts that code with the verifier and the
 * state to a service. One code is carried through several refused exchanges before the accepted
 * one, so the order of the calls is part of the test.
 */
#include "simulator.h"
#include "test_output.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QUrlQuery>

#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace {

// curl and openssl are the independent client here: the simulator's Entra ID side is checked
// without any of our own code.
QByteArray curl(const TestSimulator& sim, QStringList args) {
    QProcess p;
    p.start(QStringLiteral("curl"),
            QStringList{QStringLiteral("-sS"), QStringLiteral("--cacert"), sim.caFile()} + args);
    p.waitForFinished(30000);
    // Without -f curl exits with 0 on an HTTP error status too, so a refusal's body still reaches
    // the caller; a non-zero code means that the transfer failed. The check does not stop the
    // test.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// PKCE and JWT use the URL alphabet without padding, so a SHA-256 hash of 32 bytes becomes 43
// characters with no '=' at the end.
QString b64url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

struct Authorized {
    QUrl redirect;
    QString code;
};

// The browser's visit to the authorize page: where the simulator sends it back.
Authorized authorize(const TestSimulator& sim, const QString& challenge, const QString& redirectUri,
                     const QString& state = QStringLiteral("st-1")) {
    QUrlQuery q;
    q.addQueryItem("response_type", "code");
    q.addQueryItem("client_id", "00000000-0000-4000-8000-000000000002");
    q.addQueryItem("scope", "openid");
    // Encoded by hand because QUrlQuery leaves ':' and '/' in a value as they are; the resulting
    // %3A and %2F are kept and not encoded a second time.
    q.addQueryItem("redirect_uri", QString::fromLatin1(QUrl::toPercentEncoding(redirectUri)));
    q.addQueryItem("code_challenge", challenge);
    q.addQueryItem("code_challenge_method", "S256");
    q.addQueryItem("state", state);
    const QString url = sim.baseAddress() + "/entra/oauth2/v2.0/authorize?" + q.query(QUrl::FullyEncoded);
    // curl is not told to follow redirects, so it prints the address it would go to next, and the
    // page's body is dropped. With no redirect the output is empty, and so are the URL and the
    // code.
    const QUrl back(QString::fromUtf8(curl(sim, {"-o", "/dev/null", "-w", "%{redirect_url}", url})));
    return {back, QUrlQuery(back).queryItemValue("code")};
}

ordered_json exchange(const TestSimulator& sim, const QString& service, const QString& code, const QString& verifier,
                      const QString& state = QStringLiteral("st-1")) {
    const ordered_json body = {{"realm", "acme"},
                               {"client_id", "00000000-0000-4000-8000-000000000002"},
                               {"code", code.toStdString()},
                               {"state", state.toStdString()},
                               {"code_verifier", verifier.toStdString()},
                               {"version", "1"},
                               {"revision", "dev"},
                               {"experience", "v2"}};
    return ordered_json::parse(
        curl(sim, {"-H", "Content-Type: application/json", "--data-binary", QString::fromStdString(body.dump()),
                   sim.serviceAddress(service) + "/ql/v2/signature/identity/token"})
            .toStdString());
}

TEST(SimulatorIdentity, TheCodeGoesOnlyToTheRegisteredAddressAndNeedsItsVerifier) {
    TestSimulator sim;
    const QString verifier = QStringLiteral("v").repeated(50);
    const QString challenge = b64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));

    // A loopback redirect may use any port; another host is refused outright.
    const Authorized ok = authorize(sim, challenge, "http://localhost:40123/auth", "a b&c");
    EXPECT_EQ(ok.redirect.port(), 40123);
    // The space and the ampersand come back whole only if the state was escaped in both
    // directions; FullyDecoded undoes the escaping before the comparison.
    EXPECT_EQ(QUrlQuery(ok.redirect).queryItemValue("state", QUrl::FullyDecoded), "a b&c");
    ASSERT_FALSE(ok.code.isEmpty());
    EXPECT_TRUE(authorize(sim, challenge, "http://evil.example:40123/auth").redirect.isEmpty());
    // The address is accepted here, so the refusal of the malformed challenge travels back to it
    // as an error parameter, while the foreign host above gets no redirect to carry one.
    const Authorized plain = authorize(sim, "short", "http://localhost:40123/auth");
    EXPECT_EQ(QUrlQuery(plain.redirect).queryItemValue("error"), "invalid_request");

    // The verifier must hash to the challenge; the state must be the one sent.
    EXPECT_EQ(exchange(sim, "ACME2", ok.code, QStringLiteral("w").repeated(50), "a b&c")["errorMessage"],
              "invalid_grant: PKCE verification failed");
    EXPECT_EQ(exchange(sim, "ACME2", ok.code, verifier, "other")["errorCode"], "029");
    // The first service has no account for the user; the code is not spent by that refusal.
    EXPECT_EQ(exchange(sim, "ACME1", ok.code, verifier, "a b&c")["errorCode"], "010");
    const ordered_json profile = exchange(sim, "ACME2", ok.code, verifier, "a b&c");
    ASSERT_TRUE(profile["success"].get<bool>()) << profile.dump();
    EXPECT_EQ(profile["userId"], "lbianchi");
    // The exchange that just succeeded, repeated: the code is spent by now and gets the same 029
    // as a wrong state.
    EXPECT_EQ(exchange(sim, "ACME2", ok.code, verifier, "a b&c")["errorCode"], "029");

    // The access token is an RS256 JWT that openssl verifies with the published key.
    const QStringList parts = QString::fromStdString(profile["accessToken"]["access_token"]).split('.');
    ASSERT_EQ(parts.size(), 3);
    const ordered_json claims =
        ordered_json::parse(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding).toStdString());
    EXPECT_EQ(claims["jti"], "");
    EXPECT_EQ(claims["sub"], "lbianchi");
    EXPECT_GT(claims["exp"].get<qint64>(), claims["iat"].get<qint64>());
    // The signature covers the first two parts as they were sent, still encoded and joined by the
    // dot, so they are not decoded here. The signature itself has to be raw bytes for openssl.
    const QString input = keepTestOutput("sim-identity-jwt.input", (parts[0] + '.' + parts[1]).toLatin1());
    const QString signature = keepTestOutput(
        "sim-identity-jwt.sig", QByteArray::fromBase64(parts[2].toLatin1(), QByteArray::Base64UrlEncoding));
    QProcess openssl;
    openssl.start("openssl",
                  {"dgst", "-sha256", "-verify", sim.stateDir() + "/jwt-public.pem", "-signature", signature, input});
    openssl.waitForFinished(30000);
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    EXPECT_EQ(openssl.readAllStandardOutput().trimmed(), "Verified OK");
}

}  // namespace
