// Entra ID sign-in as the simulator plays it: the authorize page that hands out a code bound to
// the PKCE challenge, the service's code exchange that checks the verifier (S256) and answers the
// signer profile with a signed JWT, and the control calls that shape the next tokens.

#include "sim_json.h"
#include "simulator.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/pem.h>

#include <stdexcept>

namespace {

using namespace simjson;

constexpr qint64 kCodeLifetimeMs = 5 * 60 * 1000;

QByteArray b64url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

[[noreturn]] void fail(const std::string& what) { throwOpenSslError(what); }
QByteArray bioBytes(BIO* bio) { return takeBioBytes(bio); }

// The token signing key of the state folder, made on the first start and kept, so a client
// configured with its public half keeps verifying across restarts.
KeyPtr loadOrMakeKey(const QString& keyFile) {
    QFile f(keyFile);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray pem = f.readAll();
        BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
        KeyPtr key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
        BIO_free(bio);
        if (key)
            return key;
    }
    KeyPtr key(EVP_RSA_gen(2048));
    if (!key)
        fail("token key generation");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    const QByteArray pem = bioBytes(bio);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(pem) != pem.size())
        throw std::runtime_error("cannot write " + keyFile.toStdString());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return key;
}

QByteArray publicPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    return bioBytes(bio);
}

bool hasService(const ojson& user, const QString& key) {
    for (const ojson& s : user.value("services", ojson::array()))
        if (s.is_string() && QString::fromStdString(s.get<std::string>()).compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The registered address, or for a loopback one the same address on any port, as native
// clients pick a free port for their listener (RFC 8252, 7.3).
bool registeredRedirect(const QUrl& registered, const QUrl& asked) {
    if (registered == asked)
        return true;
    const QString host = registered.host();
    const bool loopback = host == "localhost" || host == "127.0.0.1" || host == "::1";
    return loopback && registered.scheme() == "http" && asked.scheme() == "http" && asked.host() == host &&
           asked.path() == registered.path() && asked.query() == registered.query() && asked.port() > 0;
}

HttpResponse page(int status, const QByteArray& body) {
    HttpResponse r = HttpResponse::text(status, body);
    r.headers = {Header("Content-Type", "text/plain; charset=utf-8"), Header("Cache-Control", "no-store")};
    return r;
}

HttpResponse redirect(const QUrl& target) {
    HttpResponse r;
    r.status = 302;
    r.headers = {Header("Location", target.toEncoded()), Header("Cache-Control", "no-store")};
    return r;
}

}  // namespace

// Writes "jwt-public.pem" beside the CA: the value of the client's "jwt.verify.key".
void Simulator::initIdentity() {
    const QDir dir = QFileInfo(pki_.caFile()).absoluteDir();
    jwtKey_ = loadOrMakeKey(dir.filePath("jwt-key.pem"));
    QFile pub(dir.filePath("jwt-public.pem"));
    const QByteArray pem = publicPem(jwtKey_.get());
    if (!pub.open(QIODevice::WriteOnly | QIODevice::Truncate) || pub.write(pem) != pem.size())
        throw std::runtime_error("cannot write " + pub.fileName().toStdString());
}

QString Simulator::signJwt(const ojson& claims, bool foreignKey) {
    const ojson header = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "sim"}};
    const QByteArray input =
        b64url(QByteArray::fromStdString(header.dump())) + '.' + b64url(QByteArray::fromStdString(claims.dump()));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t len = 0;
    QByteArray sig;
    if (foreignKey && !foreignKey_) {
        foreignKey_.reset(EVP_RSA_gen(2048));
        if (!foreignKey_)
            fail("foreign key generation");
    }
    EVP_PKEY* key = foreignKey ? foreignKey_.get() : jwtKey_.get();
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(input.constData()),
                       static_cast<size_t>(input.size())) != 1) {
        EVP_MD_CTX_free(ctx);
        fail("token signature");
    }
    sig.resize(static_cast<qsizetype>(len));
    const int ok =
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(input.constData()), static_cast<size_t>(input.size()));
    EVP_MD_CTX_free(ctx);
    if (ok != 1)
        fail("token signature");
    sig.resize(static_cast<qsizetype>(len));
    return QString::fromLatin1(input + '.' + b64url(sig));
}

// GET <authority>/oauth2/v2.0/authorize: the browser's sign-in page. It signs in the user named
// by login_hint (an "entraIdId" of the data), else the one set by /_control/identity, else the
// data's "entraIdUser", and sends the browser back to the registered redirect address with a
// one-use code bound to the PKCE challenge and the echoed state.
HttpResponse Simulator::entraAuthorize(const HttpRequest& request) {
    if (request.method != "GET")
        return page(405, "GET only");
    if (!request.path.endsWith("/oauth2/v2.0/authorize"))
        return page(404, "not found");
    const QUrlQuery q(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded));
    auto param = [&q](const char* name) { return q.queryItemValue(name, QUrl::FullyDecoded); };

    const ojson* app = nullptr;
    if (data_.contains("entraIds") && data_["entraIds"].is_array())
        for (const ojson& a : data_["entraIds"])
            if (str(a, "clientId") == param("client_id"))
                app = &a;
    if (!app)
        return page(400, "unknown client_id");
    // Never send a code anywhere but the registered address.
    const QString redirectUri = param("redirect_uri");
    if (redirectUri.isEmpty() || !registeredRedirect(QUrl(absolute(str(*app, "redirectUri"))), QUrl(redirectUri)))
        return page(400, "redirect_uri is not the registered one");

    const QString state = param("state");
    const QString challenge = param("code_challenge");
    QString error;
    if (param("response_type") != "code")
        error = "unsupported_response_type";
    else if (param("code_challenge_method") != "S256" || challenge.size() != 43)
        error = "invalid_request";

    QString userId = str(identityOptions_, "user", str(data_, "entraIdUser"));
    const QString hint = param("login_hint");
    if (!hint.isEmpty()) {
        userId.clear();
        for (const ojson& u : data_["users"])
            if (str(u, "entraIdId").compare(hint, Qt::CaseInsensitive) == 0)
                userId = str(u, "userId");
    }
    if (error.isEmpty() && (userId.isEmpty() || !findUser(userId)))
        error = "access_denied";

    QByteArray query;
    if (error.isEmpty()) {
        const QString code = "simc." + randomHex(24);
        authCodes_[code] = {param("client_id"),
                            redirectUri,
                            challenge,
                            state,
                            userId,
                            QDateTime::currentMSecsSinceEpoch() + kCodeLifetimeMs};
        query = "code=" + code.toLatin1();
    } else {
        query = "error=" + error.toLatin1();
    }
    // The state goes back as it came; the client compares it with the one it sent.
    query += "&state=" + QUrl::toPercentEncoding(state);
    QUrl back(redirectUri);
    const QString existing = back.query(QUrl::FullyEncoded);
    back.setQuery(existing.isEmpty() ? QString::fromLatin1(query) : existing + '&' + QString::fromLatin1(query),
                  QUrl::StrictMode);
    return redirect(back);
}

// POST <service>/ql/v2/signature/identity/token: exchanges a code of the authorize page. The
// verifier must hash (S256) to the challenge the code was issued for; the user must have an
// account on this service. The code is used up only by a successful exchange.
HttpResponse Simulator::identityToken(Call& call) {
    if (auto bad = checkTriple(call.body))
        return *bad;
    for (const char* k : {"realm", "client_id", "code", "state", "code_verifier"})
        if (!call.body.contains(k) || !call.body[k].is_string())
            return refuse("009", QStringLiteral("\"%1\" must be a text").arg(k));
    const QString code = str(call.body, "code");
    auto it = authCodes_.find(code);
    if (it == authCodes_.end() || it->second.expiresAtMs < QDateTime::currentMSecsSinceEpoch())
        return refuse("029", "invalid_grant: unknown or expired code");
    const AuthCode& grant = it->second;
    if (grant.clientId != str(call.body, "client_id"))
        return refuse("029", "invalid_grant: code issued to another client");
    if (grant.state != str(call.body, "state"))
        return refuse("029", "invalid_grant: state differs from the authorize request");
    const QByteArray verifier = str(call.body, "code_verifier").toUtf8();
    const QString challenge =
        QString::fromLatin1(b64url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)));
    if (verifier.size() < 43 || verifier.size() > 128 || challenge != grant.challenge)
        return refuse("029", "invalid_grant: PKCE verification failed");

    const ojson* user = findUser(grant.userId);
    const QString serviceKey = str(*call.service, "key");
    if (!user || !hasService(*user, serviceKey))
        return refuse("010", "Utente non registrato su questo servizio");
    if (user->value("disabled", false))
        return refuse("028", "Utente disabilitato");

    const QString userId = str(*user, "userId");
    authCodes_.erase(it);
    const ojson request = {{"token", "true"}, {"cert", "true"}, {"perm", "true"}, {"settings", "true"}};
    ojson profile = signerProfile(*user, *call.service, request);

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 lifetime = identityOptions_.value("expiresIn", data_.value("tokenLifetimeSeconds", qint64(3600)));
    ojson claims = {{"iss", (base_ + "/entra").toStdString()},
                    {"sub", userId.toStdString()},
                    {"aud", str(call.body, "client_id").toStdString()},
                    {"iat", now},
                    {"exp", now + lifetime}};
    // The service marks a token of an opened session with an empty "jti".
    if (!identityOptions_.contains("jti"))
        claims["jti"] = "";
    else if (!identityOptions_["jti"].is_null())
        claims["jti"] = identityOptions_["jti"];
    const QString token = signJwt(claims, identityOptions_.value("foreignKey", false));
    tokens_[token] = {userId, serviceKey, (now + lifetime) * 1000};
    profile["accessToken"] = {
        {"access_token", token.toStdString()}, {"token_type", "Bearer"}, {"expires_in", std::to_string(lifetime)},
        {"refresh_expires_in", "7200"},        {"refresh_token", ""},    {"scope", "SIGN"}};
    return HttpResponse::json(profile);
}

// POST /_control/identity {"user", "jti" (null: left out), "expiresIn", "foreignKey"}: how the
// next tokens are made; {} restores the defaults. POST /_control/users {"userId", ...}: adds the
// user or replaces the given members of an existing one (for example "services").
std::optional<HttpResponse> Simulator::identityControl(const HttpRequest& request, const QString& sub) {
    if (sub != "/identity" && sub != "/users")
        return std::nullopt;
    if (request.method != "POST")
        return HttpResponse::text(405, "POST only");
    ojson body;
    try {
        body = ojson::parse(request.body.toStdString());
    } catch (const std::exception& e) {
        return HttpResponse::text(400, QByteArray("bad control request: ") + e.what());
    }
    if (!body.is_object())
        return HttpResponse::text(400, "bad control request: an object is required");
    if (sub == "/identity") {
        identityOptions_ = body;
        return HttpResponse::json({{"ok", true}});
    }
    const QString userId = str(body, "userId");
    if (userId.isEmpty())
        return HttpResponse::text(400, "bad control request: \"userId\" is required");
    for (ojson& u : data_["users"]) {
        if (str(u, "userId").compare(userId, Qt::CaseInsensitive) == 0) {
            u.update(body);
            return HttpResponse::json({{"ok", true}, {"added", false}});
        }
    }
    data_["users"].push_back(body);
    return HttpResponse::json({{"ok", true}, {"added", true}});
}
