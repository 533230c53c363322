/*
 * Answers the signing service's calls and keeps OTPs, signing sessions and timestamp tokens in
 * memory. A code issued by sendOtp opens a session in openSession, and signCades and signXml then
 * accept that code through signingUser, or an access token held by the Simulator instead.
 * Timestamps take a separate path, from oauthToken to timestamp. Quotas are checked before a
 * signature or timestamp is made and counted after it, in the user data shared with the Simulator.
 * The need readers throw on a missing member, so they also serve as checks of the request.
 */
#include "sim_signing.h"

#include "sim_crypto.h"
#include "sim_json.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTextStream>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <openssl/x509.h>

#include <stdexcept>

namespace {

using namespace simjson;

constexpr qint64 kOtpLifetimeMs = 10 * 60 * 1000;
// In seconds, as the client is told in expires_in; the stored expiry is in milliseconds, hence the
// factor of 1000 in oauthToken.
constexpr qint64 kSignTokenLifetimeS = 300;
constexpr qsizetype kPadesMaxBytes = 16384;

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// The simulator's stdout is where a person trying the client reads the OTP it "sent".
void announce(const QString& line) { QTextStream(stdout) << line << Qt::endl; }

bool sameUser(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString commonNameOf(const ojson& user) {
    // Trimming removes the joining space when one of the two names is missing; with neither, the
    // user id stands in.
    const QString cn = (str(user, "givenName") + ' ' + str(user, "surName")).trimmed();
    return cn.isEmpty() ? str(user, "userId") : cn;
}

std::optional<QString> nameEntry(const X509_NAME* name, int nid) {
    // Searching from -1 starts at the first entry, so the first attribute of that kind is the one
    // returned. A negative result means there is none.
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0)
        return std::nullopt;
    unsigned char* utf8 = nullptr;
    // The attribute may be stored in one of several string types; the conversion allocates a UTF-8
    // copy that must be freed, or returns a negative length on failure.
    const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    if (len < 0)
        return std::nullopt;
    QString out = QString::fromUtf8(reinterpret_cast<const char*>(utf8), len);
    OPENSSL_free(utf8);
    return out;
}

QString timeText(const ASN1_TIME* time) {
    struct tm t {};
    if (!ASN1_TIME_to_tm(time, &t))
        return {};
    // In struct tm years count from 1900 and months from 0, so tm_year 130 and tm_mon 0 mean
    // January 2030.
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec), Qt::UTC)
        .toString(Qt::ISODate);
}

}  // namespace

// Starting from the clock times 1000 keeps the numbers rising across restarts, as long as a run
// makes on average fewer than 1000 timestamps per millisecond and the clock is not set back.
SimSigning::SimSigning(Simulator& sim) : sim_(sim), tsaSerial_(static_cast<quint64>(nowMs()) * 1000) {}

void SimSigning::addRoutes() {
    const auto route = [this](Mount mount, const char* path, HttpResponse (SimSigning::*answer)(Call&)) {
        // The stored function captures this, so the object must live as long as the Simulator can
        // still call its routes.
        sim_.addRoute(mount, QString::fromLatin1(path), [this, answer](Call& c) { return (this->*answer)(c); });
    };
    route(Mount::Service, "/v1/sign/signature/setSigner", &SimSigning::setSignerV1);
    route(Mount::Service, "/ql/v2/admin/signer/set", &SimSigning::setSignerV2);
    route(Mount::Service, "/v1/sign/authentication/openSignatureSession", &SimSigning::openSession);
    route(Mount::Service, "/v1/sign/authentication/closeSignatureSession", &SimSigning::closeSession);
    route(Mount::Service, "/v1/sign/authentication/sendMeOTP", &SimSigning::sendOtp);
    route(Mount::Service, "/v1/sign/authentication/callMeOTP", &SimSigning::callOtp);
    route(Mount::Service, "/v1/sign/signature/signCADES", &SimSigning::signCades);
    route(Mount::Service, "/v1/sign/signature/signXML", &SimSigning::signXml);
    route(Mount::Service, "/ql/v2/signature/oauth2/token", &SimSigning::oauthToken);
    route(Mount::Service, "/ql/v2/signature/sign/timestamp", &SimSigning::timestamp);
    route(Mount::Verify, "/v1/sign/signature/verifyCertificate", &SimSigning::verifyCertificate);
}

// Lists the issued OTPs, or issues one first and then lists that user's, the new code included.
// Any path other than these two gives an empty optional.
std::optional<HttpResponse> SimSigning::control(const HttpRequest& request, const QString& subPath) {
    const bool send = subPath == "/otps/send";
    if (subPath != "/otps" && !send)
        return std::nullopt;
    QString only;
    if (request.method == "GET") {
        only = QUrlQuery(QUrl(QString::fromUtf8(request.target)).query()).queryItemValue("user", QUrl::FullyDecoded);
    } else {
        // With exceptions turned off, a body that is not JSON becomes a discarded value, from
        // which str reads an empty user. For "/otps" that means the unfiltered list, for
        // "/otps/send" a 404.
        const ojson body = ojson::parse(request.body.toStdString(), nullptr, false);
        only = str(body, "user");
    }
    if (send) {
        if (request.method != "POST")
            return HttpResponse::text(405, "POST only");
        if (only.isEmpty() || !mutableUser(only))
            return HttpResponse::json({{"error", "no such user"}}, 404);
        QString label = QStringLiteral("SIM");
        // There is no break, so the label of the user's latest OTP wins; "SIM" serves a user who
        // has none yet.
        for (const Otp& o : otps_)
            if (sameUser(o.userId, only))
                label = o.label;
        // The id is taken from the user data, so the OTP carries its stored spelling and not the
        // one typed in the request.
        issueOtp(str(*mutableUser(only), "userId"), label);
    }
    ojson list = ojson::array();
    for (const Otp& o : otps_)
        if (only.isEmpty() || sameUser(o.userId, only))
            list.push_back({{"userId", s(o.userId)},
                            {"uuid", s(o.uuid)},
                            {"label", s(o.label)},
                            {"otp", s(o.code)},
                            {"sentAtMs", o.sentAtMs},
                            {"calls", o.calls},
                            {"used", o.used}});
    return HttpResponse::json({{"otps", list}});
}

// tsaSerial_ is left alone, so timestamps made after a reset do not repeat earlier numbers.
void SimSigning::reset() {
    otps_.clear();
    sessions_.clear();
    signTokens_.clear();
}

// The pointer leads into the shared user array, so changes through it are seen by the Simulator
// too. Adding a user can move the array, so use the pointer within one call and do not store it.
ojson* SimSigning::mutableUser(const QString& userId) {
    for (ojson& u : sim_.data_["users"])
        if (sameUser(str(u, "userId"), userId))
            return &u;
    return nullptr;
}

bool SimSigning::otpOfOpenSession(const QString& userId, const QString& otp) const {
    // A user may have several sessions open, and the code of any one of them will do. It can be
    // the PIN as well, since a session remembers whatever text opened it.
    for (const auto& [id, session] : sessions_)
        if (sameUser(session.userId, userId) && !otp.isEmpty() && session.otp == otp)
            return true;
    return false;
}

// Finds the user a signature is made for, either by access token or by account password plus the
// code of an open session. The callers send *refusal when they get a null pointer, so a branch
// that refuses must fill it before returning. The result is writable because the callers count the
// use on it.
ojson* SimSigning::signingUser(const Call& call, const ojson& credentials, std::optional<HttpResponse>* refusal) {
    if (credentials.contains("access_token")) {
        if (auto bad = sim_.checkTriple(credentials)) {
            *refusal = bad;
            return nullptr;
        }
        const QString userId = need(credentials, "userid");
        const auto it = sim_.tokens_.find(need(credentials, "access_token"));
        // A token is good only for its own user and on the service it was issued for; an unknown
        // token and a mismatch get the same answer.
        if (it == sim_.tokens_.end() || !sameUser(it->second.userId, userId) ||
            it->second.serviceKey != str(*call.service, "key")) {
            *refusal = Simulator::refuse("010", "Token non valido");
            return nullptr;
        }
        if (it->second.expiresAtMs < nowMs()) {
            *refusal = Simulator::refuse("032", "Sessione scaduta");
            return nullptr;
        }
        return mutableUser(userId);
    }
    const ojson* user = nullptr;
    if (auto bad = sim_.checkAccount(call, credentials, &user, true)) {
        *refusal = bad;
        return nullptr;
    }
    if (!otpOfOpenSession(str(*user, "userId"), need(credentials, "signaturePassword"))) {
        *refusal = Simulator::refuse("019", "OTP non valido o sessione di firma non aperta");
        return nullptr;
    }
    return mutableUser(str(*user, "userId"));
}

// The numbers are kept as texts. A limit that is missing, not a number or negative means no limit,
// and an unreadable count is taken as 0. The limit itself is the last use allowed: with a maximum
// of "5", a count of "4" passes and "5" is refused.
std::optional<HttpResponse> SimSigning::checkQuota(const ojson& user, const char* used, const char* max) const {
    const ojson perms = user.value("permissions", ojson::object());
    bool okUsed = false;
    bool okMax = false;
    const qint64 count = str(perms, used).toLongLong(&okUsed);
    const qint64 limit = str(perms, max).toLongLong(&okMax);
    if (okMax && limit >= 0 && (okUsed ? count : 0) >= limit)
        return Simulator::refuse("031", "Quota esaurita");
    return std::nullopt;
}

void SimSigning::countUse(ojson& user, const char* used, int by) {
    // A user without permissions gets an empty object here, so that the count has a place to go.
    if (!user.contains("permissions") || !user["permissions"].is_object())
        user["permissions"] = ojson::object();
    ojson& perms = user["permissions"];
    // A missing or unreadable count reads as 0, so the first use stores "1"; it is written back as
    // text because checkQuota reads texts.
    const qint64 count = str(perms, used).toLongLong();
    perms[used] = std::to_string(count + by);
}

QByteArray SimSigning::stamp(const QByteArray& sha256) {
    // The number is raised before use, so each call passes on a new one.
    return simcrypto::timestampToken(sim_.pki_.tsa(), sim_.pki_.ca(), sha256, ++tsaSerial_);
}

std::function<QByteArray(const QByteArray&)> SimSigning::stamper(bool wanted) {
    // An empty function tells the signing code that no timestamp is wanted.
    if (!wanted)
        return {};
    // The number is used up when the signing code calls this, not when the function is made.
    return [this](const QByteArray& sha256) { return stamp(sha256); };
}

HttpResponse SimSigning::setSignerV1(Call& call) {
    const ojson* user = nullptr;
    if (auto bad = sim_.checkAccount(call, needObject(call.body, "AccountCredentials"), &user, false))
        return *bad;
    // This older call spells the member with a capital S, unlike setSignerV2; both are stored
    // under "settingsB64".
    return storeSettings(*user, call.body, "SettingsB64");
}

HttpResponse SimSigning::setSignerV2(Call& call) {
    const ojson* user = sim_.bearerUser(call);
    if (!user)
        return HttpResponse::text(401, "invalid or expired token");
    if (auto bad = sim_.checkTriple(call.body))
        return *bad;
    // The bearer token already names the user; signerId must agree with it, so nobody can store
    // settings for another account.
    if (!sameUser(need(call.body, "signerId"), str(*user, "userId")))
        return Simulator::refuse("009", "signerId diverso dall'utente");
    return storeSettings(*user, call.body, "settingsB64");
}

// The settings travel as base64 of a JSON object; anything else is refused and nothing is stored.
HttpResponse SimSigning::storeSettings(const ojson& user, const ojson& body, const char* key) {
    const QString settings = need(body, key);
    const auto json = strictBase64(settings);
    // Text that is not JSON parses to a discarded value, which is not an object, so it is refused
    // in the same way as a JSON array or number.
    if (!json || !ojson::parse(json->toStdString(), nullptr, false).is_object())
        return Simulator::refuse("009", QStringLiteral("%1 non valido").arg(QLatin1String(key)));
    (*mutableUser(str(user, "userId")))["settingsB64"] = s(settings);
    return HttpResponse::json(Simulator::success());
}

HttpResponse SimSigning::sendOtp(Call& call) {
    const ojson* user = nullptr;
    if (auto bad = sim_.checkAccount(call, needObject(call.body, "AccountCredentials"), &user, false))
        return *bad;
    const QString label = need(call.body, "label");
    // Called for the check alone: a request without these texts throws before an OTP is issued.
    need(call.body, "sender");
    need(call.body, "repeat");
    // Only a user whose "otp" entry has the type "online" can be sent a code; a missing entry
    // counts as not having one.
    if (str(user->value("otp", ojson::object()), "type") != "online")
        return Simulator::refuse("009", "Nessun dispositivo OTP online");
    ojson answer = Simulator::success();
    answer["uuid"] = s(issueOtp(str(*user, "userId"), label));
    return HttpResponse::json(answer);
}

QString SimSigning::issueOtp(const QString& userId, const QString& label) {
    Otp otp;
    otp.userId = userId;
    otp.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    otp.label = label;
    // The value runs from 0 to 999999 and is padded to six digits, so 42 becomes "000042".
    otp.code = QString::number(QRandomGenerator::system()->bounded(1000000)).rightJustified(6, '0');
    otp.sentAtMs = nowMs();
    // New codes go to the end; openSession and control rely on that order to find a user's latest
    // one.
    otps_.push_back(otp);
    announce(QStringLiteral("otp: %1 %2 %3").arg(otp.userId, otp.label, otp.code));
    return otps_.back().uuid;
}

// Announces an OTP that was already sent, found by its uuid, and makes no new one. The time of
// sending stays as it was, so a call does not extend the code's ten minutes.
HttpResponse SimSigning::callOtp(Call& call) {
    const ojson* user = nullptr;
    if (auto bad = sim_.checkAccount(call, needObject(call.body, "AccountCredentials"), &user, false))
        return *bad;
    const QString uuid = need(call.body, "uuid");
    for (Otp& o : otps_) {
        if (o.uuid == uuid && sameUser(o.userId, str(*user, "userId"))) {
            ++o.calls;
            announce(QStringLiteral("call: %1 %2 %3").arg(o.userId, o.label, o.code));
            ojson answer = Simulator::success();
            answer["uuid"] = s(o.uuid);
            return HttpResponse::json(answer);
        }
    }
    return Simulator::refuse("009", "Richiesta OTP sconosciuta");
}

// The latest unused OTP sent in the last ten minutes, or the user's own PIN, opens a session.
HttpResponse SimSigning::openSession(Call& call) {
    const ojson& credentials = needObject(call.body, "AccountCredentials");
    const ojson* user = nullptr;
    if (auto bad = sim_.checkAccount(call, credentials, &user, true))
        return *bad;
    const QString userId = str(*user, "userId");
    const QString typed = need(credentials, "signaturePassword");
    // The first test keeps a user without a PIN from getting in with an empty signaturePassword.
    bool accepted = !str(*user, "pin").isEmpty() && typed == str(*user, "pin");
    // The walk goes from the newest code backwards. When the PIN was accepted the loop does not
    // run, so a pending OTP is not used up.
    for (auto it = otps_.rbegin(); !accepted && it != otps_.rend(); ++it) {
        if (!sameUser(it->userId, userId))
            continue;
        if (!it->used && it->code == typed && nowMs() - it->sentAtMs < kOtpLifetimeMs) {
            // A code opens one session only, but stays valid for signing as long as that session
            // is open.
            it->used = true;
            accepted = true;
        }
        break;  // only the latest OTP of the user counts
    }
    if (!accepted)
        return Simulator::refuse("019", "OTP non valido");
    const QString id = randomHex(8);
    // The typed text is kept because otpOfOpenSession compares it with the signaturePassword of
    // each later signing call.
    sessions_[id] = {userId, typed};
    ojson answer = Simulator::success();
    answer["sessionId"] = s(id);
    return HttpResponse::json(answer);
}

HttpResponse SimSigning::closeSession(Call& call) {
    const ojson* user = nullptr;
    if (auto bad = sim_.checkAccount(call, needObject(call.body, "AccountCredentials"), &user, false))
        return *bad;
    const auto it = sessions_.find(need(call.body, "sessionId"));
    // A session of another user is answered like an unknown one, so the reply does not reveal that
    // it exists.
    if (it == sessions_.end() || !sameUser(it->second.userId, str(*user, "userId")))
        return Simulator::refuse("009", "Sessione di firma sconosciuta");
    // From here on the session's code no longer signs, unless another open session of the user
    // holds the same one.
    sessions_.erase(it);
    return HttpResponse::json(Simulator::success());
}

// Signs a digest, not a document: the client hashes the content itself and gets back a detached
// CMS signature. The account is checked first, then the form of the request, then the quotas; a
// request refused at any of these points leaves the counters untouched.
HttpResponse SimSigning::signCades(Call& call) {
    std::optional<HttpResponse> refusal;
    ojson* user = signingUser(call, needObject(call.body, "AccountCredentials"), &refusal);
    if (!user)
        return *refusal;
    const ojson& data = needObject(call.body, "SignatureData");
    const bool withStamp = needFlag(data, "timestamp");
    // Read only to insist that the flag is present and boolean.
    needFlag(data, "ltv");
    const bool pades = needFlag(data, "pades");
    if (need(data, "hashAlgorithm") != "SHA256")
        return Simulator::refuse("009", "hashAlgorithm non supportato");
    if (!needFlag(data, "detached"))
        return Simulator::refuse("009", "Solo firme detached");
    const auto digest = strictBase64(need(data, "content"));
    // A SHA-256 digest has 32 bytes, which is 44 characters of base64.
    if (!digest || digest->size() != 32)
        return Simulator::refuse("009", "content deve essere un digest SHA-256 in base64");
    if (auto exhausted = checkQuota(*user, "signNumber", "signMax"))
        return *exhausted;
    // The timestamp quota is tested before signing too, so a request with an exhausted one does
    // not cost a signature.
    if (withStamp)
        if (auto exhausted = checkQuota(*user, "tsaNumber", "tsaMax"))
            return *exhausted;
    // The user's certificate is made on the first signature if the state folder holds none.
    const Credential& signer = sim_.pki_.signer(str(*user, "userId"), commonNameOf(*user));
    const QByteArray cms = simcrypto::signDetachedDigest(signer, sim_.pki_.ca(), *digest, stamper(withStamp));
    // The size is known only once the signature exists, but the check comes before counting, so a
    // refusal here is not charged. Exactly 16384 bytes still pass.
    if (pades && cms.size() > kPadesMaxBytes)
        return Simulator::refuse("009", "Firma PAdES oltre 16384 byte");
    countUse(*user, "signNumber");
    if (withStamp)
        countUse(*user, "tsaNumber");
    ojson answer = Simulator::success();
    answer["signature"] = cms.toBase64().toStdString();
    return HttpResponse::json(answer);
}

// Follows the same steps as signCades, but content is the whole XML document and the answer is the
// document with its signature inside.
HttpResponse SimSigning::signXml(Call& call) {
    std::optional<HttpResponse> refusal;
    ojson* user = signingUser(call, needObject(call.body, "AccountCredentials"), &refusal);
    if (!user)
        return *refusal;
    const ojson& data = needObject(call.body, "SignatureData");
    const bool withStamp = needFlag(data, "timestamp");
    needFlag(data, "ltv");
    if (need(data, "digestType") != "SHA256" || need(data, "type") != "ENVELOPED" || need(data, "form") != "BES")
        return Simulator::refuse("009", "Solo firme XML SHA256, ENVELOPED, BES");
    const auto xml = strictBase64(need(data, "content"));
    if (!xml)
        return Simulator::refuse("009", "content deve essere un documento XML in base64");
    if (auto exhausted = checkQuota(*user, "signNumber", "signMax"))
        return *exhausted;
    if (withStamp)
        if (auto exhausted = checkQuota(*user, "tsaNumber", "tsaMax"))
            return *exhausted;
    const Credential& signer = sim_.pki_.signer(str(*user, "userId"), commonNameOf(*user));
    QByteArray signedXml;
    // Input that the XML signer rejects is answered as a refusal with its message, before anything
    // is counted.
    try {
        signedXml = simcrypto::signXmlEnveloped(signer, sim_.pki_.ca(), *xml, stamper(withStamp));
    } catch (const std::exception& e) {
        return Simulator::refuse("009", QString::fromUtf8(e.what()));
    }
    countUse(*user, "signNumber");
    if (withStamp)
        countUse(*user, "tsaNumber");
    ojson answer = Simulator::success();
    answer["signature"] = signedXml.toBase64().toStdString();
    return HttpResponse::json(answer);
}

// client_secret is the password, ":" and the OTP of an open session (or the user's PIN, or a
// pending OTP: token users have no session of their own).
HttpResponse SimSigning::oauthToken(Call& call) {
    if (auto bad = sim_.checkTriple(call.body))
        return *bad;
    if (need(call.body, "grant_type") != "client_credentials" || need(call.body, "scope") != "SIGN")
        return Simulator::refuse("009", "grant_type o scope non supportati");
    const QString userId = need(call.body, "client_id");
    const QString secret = need(call.body, "client_secret");
    // The first colon divides the two parts: "abc:123456" gives the password "abc" and the OTP
    // "123456". Any further colon falls into the OTP part.
    const qsizetype colon = secret.indexOf(':');
    if (colon < 0)
        return Simulator::refuse("010", "Credenziali non valide");
    // The same account checks as every other call of this service.
    ojson credentials = {{"userid", s(userId)}, {"password", s(secret.left(colon))}};
    // checkAccount gets the same members here as from an AccountCredentials object, so the three
    // already checked on the body are copied over.
    for (const char* k : {"version", "revision", "experience"})
        credentials[k] = call.body[k];
    const ojson* user = nullptr;
    if (auto bad = sim_.checkAccount(call, credentials, &user, false))
        return *bad;
    // realm may be left out, but when given it must name the user's own customer.
    if (call.body.contains("realm") && !sameUser(need(call.body, "realm"), str(*user, "customerCode")))
        return Simulator::refuse("010", "realm diverso dal cliente dell'utente");
    const QString otp = secret.mid(colon + 1);
    bool accepted = otpOfOpenSession(userId, otp) || (!str(*user, "pin").isEmpty() && otp == str(*user, "pin"));
    // Codes are compared without being marked as used, so an unused one can still open a session
    // after a token was fetched with it.
    for (const Otp& o : otps_)
        accepted = accepted || (sameUser(o.userId, userId) && o.code == otp && nowMs() - o.sentAtMs < kOtpLifetimeMs);
    if (!accepted)
        return Simulator::refuse("019", "OTP non valido");
    const QString token = "simts." + randomHex(24);
    // 300 seconds times 1000 put the expiry 300000 milliseconds from now.
    signTokens_[token] = {str(*user, "userId"), nowMs() + kSignTokenLifetimeS * 1000};
    ojson answer = Simulator::success();
    answer["access_token"] = s(token);
    answer["token_type"] = "Bearer";
    answer["expires_in"] = kSignTokenLifetimeS;
    answer["scope"] = "SIGN";
    return HttpResponse::json(answer);
}

HttpResponse SimSigning::timestamp(Call& call) {
    const QByteArray auth = call.request.header("Authorization");
    // "Bearer " is seven characters long, so mid(7) leaves the bare token. Only tokens from
    // oauthToken are looked up here; the access tokens that signingUser accepts are kept
    // elsewhere.
    const auto it = auth.startsWith("Bearer ") ? signTokens_.find(QString::fromLatin1(auth.mid(7))) : signTokens_.end();
    if (it == signTokens_.end() || it->second.expiresAtMs < nowMs())
        return HttpResponse::text(401, "invalid or expired token");
    // The token stores only the user id, so the user is looked up again at each call and current
    // quotas apply.
    ojson* user = mutableUser(it->second.userId);
    if (!user)
        return HttpResponse::text(401, "invalid or expired token");
    if (need(call.body, "alg") != "SHA256")
        return Simulator::refuse("009", "alg non supportato");
    const auto digest = strictBase64(need(call.body, "hash"));
    if (!digest || digest->size() != 32)
        return Simulator::refuse("009", "hash deve essere un digest SHA-256 in base64");
    if (auto exhausted = checkQuota(*user, "tsaNumber", "tsaMax"))
        return *exhausted;
    const QByteArray token = stamp(*digest);
    // Counted only once the timestamp has been made, so a failure in stamp that throws costs
    // nothing.
    countUse(*user, "tsaNumber");
    ojson answer = Simulator::success();
    answer["timestampB64"] = token.toBase64().toStdString();
    return HttpResponse::json(answer);
}

// Certificates of the simulator's CA pass (revoked serials listed under "revoked" in the data
// file, as decimal serial -> reason); anything else has no chain.
HttpResponse SimSigning::verifyCertificate(Call& call) {
    const ojson& request = needObject(call.body, "CertificateRequest");
    if (auto bad = sim_.checkTriple(request))
        return *bad;
    const auto der = strictBase64(need(request, "certificateB64"));
    need(request, "verifyAt");
    // d2i_X509 moves the pointer it is given past the bytes it has read, so it works on this
    // separate variable.
    const unsigned char* p = der ? reinterpret_cast<const unsigned char*>(der->constData()) : nullptr;
    X509* cert = der ? d2i_X509(nullptr, &p, static_cast<long>(der->size())) : nullptr;
    if (!cert)
        return Simulator::refuse("009", "certificateB64 non valido");
    // From here the certificate is released on every way out, including a throw from the JSON
    // code.
    const CertPtr owned(cert);
    X509* ca = sim_.pki_.ca().cert.get();
    // Describes one certificate of the chain. An untrusted one still gets its names and dates, but
    // empty revocation and validity, since nothing can be said about them without a chain.
    const auto element = [this](X509* c, bool trusted) {
        const X509_NAME* subject = X509_get_subject_name(c);
        ojson e = {{"status", trusted ? "PASSED" : "INDETERMINATE"},
                   {"statusDetail", trusted ? "" : "NO_CERTIFICATE_CHAIN_FOUND"},
                   {"serialNumber", s(decimalSerial(c))},
                   {"subjectDN", s(rfc2253Name(subject))}};
        for (const auto& [key, nid] :
             {std::pair{"commonName", NID_commonName}, std::pair{"givenName", NID_givenName},
              std::pair{"surName", NID_surname}, std::pair{"subjectSerialNumber", NID_serialNumber}})
            if (auto v = nameEntry(subject, nid))
                e[key] = s(*v);
        e["notBefore"] = s(timeText(X509_get0_notBefore(c)));
        e["notAfter"] = s(timeText(X509_get0_notAfter(c)));
        const QString serial = decimalSerial(c);
        const ojson revoked = sim_.data_.value("revoked", ojson::object());
        const bool isRevoked = trusted && revoked.contains(s(serial));
        // X509_cmp_current_time is negative for a time already past and positive for one to come;
        // it returns 0 on an error, which therefore counts as not in time.
        const bool inTime =
            X509_cmp_current_time(X509_get0_notBefore(c)) < 0 && X509_cmp_current_time(X509_get0_notAfter(c)) > 0;
        e["revocation"] = trusted ? (isRevoked ? "REVOKED" : "GOOD") : "";
        e["revocationReason"] = isRevoked ? revoked[s(serial)].get<std::string>() : "";
        e["validity"] = trusted ? (inTime ? "VALID" : "INVALID") : "";
        e["issuerDN"] = s(rfc2253Name(X509_get_issuer_name(c)));
        return e;
    };
    EVP_PKEY* caKey = X509_get0_pubkey(ca);
    // Any certificate can carry the CA's name as issuer, so the signature must verify with the
    // CA's key as well. X509_verify can also return a negative value on error, hence the
    // comparison with 1.
    const bool ours = X509_NAME_cmp(X509_get_issuer_name(cert), X509_get_subject_name(ca)) == 0 && caKey &&
                      X509_verify(cert, caKey) == 1;
    ojson chain = ojson::array();
    chain.push_back(element(cert, ours));
    // When the certificate asked about is the CA itself, it is already the whole chain and is not
    // listed twice.
    if (ours && X509_cmp(cert, ca) != 0)
        chain.push_back(element(ca, true));
    // The first element is the certificate asked about; the CA is its issuer, and for the CA
    // itself this is its own serial number.
    if (ours)
        chain[0]["issuerSN"] = s(decimalSerial(ca));
    ojson answer = Simulator::success();
    answer["trustChain"] = chain;
    return HttpResponse::json(answer);
}
