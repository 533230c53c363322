/*
 * Builds the authorize address of an OAuth2 login with PKCE and holds what is needed to recognise
 * and use the answer. urlAuthorizeLogon makes a fresh verifier, challenge and state; receive later
 * stores the returned state and code, and stateMatches compares a state with the one sent.
 * Building another address replaces all three values, so an answer to an earlier address no longer
 * matches.
 */
#include "core/models/signer_oauth.h"

#include "core/logger.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>

namespace {
const QString kUnreserved = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");

// Encodes the UTF-8 bytes, so the result is plain ASCII: "a b&c" becomes "a%20b%26c".
QString enc(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }
}  // namespace

QString SignerOauth::randomUnreserved(int length) {
    QString out;
    out.reserve(length);
    // The operating system's generator, because the verifier and the state must not be
    // predictable.
    QRandomGenerator* rng = QRandomGenerator::system();
    const auto count = static_cast<quint32>(kUnreserved.size());
    for (int i = 0; i < length; ++i)
        out.append(kUnreserved.at(static_cast<qsizetype>(rng->bounded(count))));
    return out;
}

QString SignerOauth::base64Url(const QByteArray& bytes) {
    // A 32-byte SHA-256 hash gives 43 characters here, with the one "=" of padding left off.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString SignerOauth::challengeOf(const QString& verifier) {
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

void SignerOauth::generatePkce() {
    // RFC 7636 allows verifiers of 43 to 128 characters.
    codeVerifier = randomUnreserved(64);
    codeChallenge = challengeOf(codeVerifier);
}

QString SignerOauth::urlAuthorizeLogon(const QString& hint) {
    // Must run before the address is put together, which reads codeChallenge.
    generatePkce();
    // The state ties the redirect to this request; it is checked before the code is exchanged.
    authorizeState = randomUnreserved(43);
    QString url = authority + QStringLiteral("/oauth2/v2.0/authorize?response_type=code&client_id=") + enc(clientId) +
                  QStringLiteral("&scope=") + enc(scope);
    url += QStringLiteral("&redirect_uri=") + enc(redirectUri);
    url += QStringLiteral("&code_challenge=") + enc(codeChallenge) + QStringLiteral("&code_challenge_method=S256");
    url += QStringLiteral("&domain_hint=organizations");
    if (isLoginPrompt())
        url += QStringLiteral("&prompt=login");
    // Needs both the application's setting and a hint, so no empty login_hint is sent.
    if (isLoginHint() && !hint.isEmpty())
        url += QStringLiteral("&login_hint=") + enc(hint);
    url += QStringLiteral("&state=") + enc(authorizeState);
    return url;
}

void SignerOauth::setResponse(const QMap<QString, QString>& params) {
    // A missing parameter overwrites the old value with an empty text, so nothing of an earlier
    // answer remains.
    state = params.value(QStringLiteral("state"));
    code = params.value(QStringLiteral("code"));
}

void SignerOauth::receive(const QMap<QString, QString>& params) {
    codeReceived = true;
    setResponse(params);
}

bool SignerOauth::stateMatches(const QString& received) const {
    // Before the first address is built authorizeState is empty, and an answer without a state
    // would otherwise compare equal to it.
    return !authorizeState.isEmpty() && received == authorizeState;
}

void SignerOauth::logAvailableApp() const {
    Logger(QStringLiteral("SignerModel"))
        .fine(QStringLiteral("AVAILABLE.APP: ") + realm + QStringLiteral("|") + tenantId + QStringLiteral("|") +
              clientId);
}
