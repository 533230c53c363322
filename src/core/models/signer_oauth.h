#pragma once

#include <QMap>
#include <QString>

#include <optional>

// The Entra ID application of the last discovery and the OAuth2 authorization-code state with
// PKCE (RFC 7636, S256).
class SignerOauth {
public:
    QString realm;
    QString tenantId;
    QString title;
    QString description;
    QString authority;
    QString clientId;
    QString scope;
    QString redirectUri;
    QString redirectUriWeb;
    QString loginPrompt;
    QString loginHint;

    // An authorization response arrived on the command line and waits to be exchanged.
    bool codeReceived = false;
    // "state" and "code" of the authorization response.
    QString state;
    QString code;

    // PKCE pair and request state of the last authorize address built; each address replaces them.
    QString codeVerifier;
    QString codeChallenge;
    QString authorizeState;

    // Copies the first application; an empty list changes nothing. Works with any record that
    // has the eleven members of the discovery answer.
    template <typename Apps>
    void setAvailableApps(const Apps& apps);

    void generatePkce();
    // A new PKCE pair and request state, and the authorize address with every value percent-encoded.
    QString urlAuthorizeLogon(const QString& hint);

    bool isLoginPrompt() const { return loginPrompt == QStringLiteral("true"); }
    bool isLoginHint() const { return loginHint == QStringLiteral("true"); }

    // Takes "state" and "code" of a redirect's query or of the command line ("" when missing).
    void setResponse(const QMap<QString, QString>& params);
    // A redirect's response, waiting to be exchanged: setResponse, and the code marked received.
    void receive(const QMap<QString, QString>& params);
    // Whether a received state is the one sent with the last authorize address.
    bool stateMatches(const QString& received) const;

    // The S256 challenge of a verifier: base64url of its SHA-256 without padding.
    static QString challengeOf(const QString& verifier);
    static QString base64Url(const QByteArray& bytes);
    // length characters drawn uniformly from the 66 unreserved characters by a secure generator.
    static QString randomUnreserved(int length);

private:
    void logAvailableApp() const;

    static QString textOf(const QString& value) { return value; }
    static QString textOf(const std::optional<QString>& value) { return value.value_or(QString()); }
};

template <typename Apps>
void SignerOauth::setAvailableApps(const Apps& apps) {
    if (apps.empty())
        return;
    const auto& app = *apps.begin();
    realm = textOf(app.realm);
    tenantId = textOf(app.tenantId);
    title = textOf(app.title);
    description = textOf(app.description);
    authority = textOf(app.authority);
    clientId = textOf(app.clientId);
    scope = textOf(app.scope);
    redirectUri = textOf(app.redirectUri);
    redirectUriWeb = textOf(app.redirectUriWeb);
    loginPrompt = textOf(app.loginPrompt);
    loginHint = textOf(app.loginHint);
    logAvailableApp();
}
