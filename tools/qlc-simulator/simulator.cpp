/*
 * Answers HTTP requests as the simulated signing service. Paths under /_control/ steer the
 * simulator itself; other requests are logged, checked against the injected faults, and then sent
 * by mount and remaining path to a handler in the route table. Handlers read the user and service
 * data and hand out access tokens that later calls must present for the same service. A handler
 * reports a protocol refusal in a JSON body, while exceptions thrown in it become a 400 in
 * dispatch. The request log, fault list and token maps live on between requests, so the order of
 * calls matters.
 */
#include "simulator.h"

#include "sim_json.h"
#include "sim_signing.h"

#include <QDateTime>
#include <QTextStream>
#include <QUrlQuery>
#include <QUuid>

#include <openssl/bn.h>

#include <cstdio>

namespace {

using namespace simjson;

// Ignores case and skips entries that are not strings; a value that is not an array, such as null,
// counts as an empty list.
bool listHas(const ojson& list, const QString& value) {
    if (!list.is_array())
        return false;
    for (const ojson& v : list)
        if (v.is_string() && QString::fromStdString(v.get<std::string>()).compare(value, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Qt::endl also flushes, so a line shows up at once even when stderr is redirected.
void logLine(const QString& line) { QTextStream(stderr) << line << Qt::endl; }

}  // namespace

// The data and base address are in place before the body runs, so the SimSigning created by
// addRoutes gets a reference to a simulator that already holds them.
Simulator::Simulator(SimPki& pki, ojson data, QString baseUrl)
    : pki_(pki), data_(std::move(data)), base_(std::move(baseUrl)) {
    addRoutes();
    initIdentity();
}

// Registering the same mount and path again replaces the earlier handler.
void Simulator::addRoute(Mount mount, const QString& path, Route route) { routes_[{mount, path}] = std::move(route); }

// Every answer of the protocol is one line here; later answers add theirs the same way.
void Simulator::addRoutes() {
    // The handlers capture this, and SimSigning is given *this, so the simulator must stay at one
    // address: a copy or a moved object would still call into the old one.
    addRoute(Mount::Discovery, "/ql/v2/admin/info", [this](Call& c) { return discovery(c); });
    addRoute(Mount::Service, "/v1/sign/signature/getSigner", [this](Call& c) { return getSignerV1(c); });
    addRoute(Mount::Service, "/ql/v2/admin/signer/get", [this](Call& c) { return getSignerV2(c); });
    addRoute(Mount::Service, "/api/auth/refresh-token", [this](Call& c) { return refreshToken(c); });
    addRoute(Mount::Service, "/ql/v2/signature/identity/token", [this](Call& c) { return identityToken(c); });
    // control dereferences signing_ without a check, so it has to be set here, before the first
    // request comes in.
    signing_ = std::make_shared<SimSigning>(*this);
    signing_->addRoutes();
}

// Control requests return before the log and the faults, so a test can steer the simulator without
// changing the request list or using up a fault. mid(9) keeps the slash: "/_control/faults"
// becomes "/faults".
HttpResponse Simulator::handle(const HttpRequest& request) {
    if (request.path.startsWith("/_control/"))
        return control(request, request.path.mid(9));

    // Headers become keys of a JSON object, so when a name is repeated in the same spelling the
    // last value stays.
    ojson headers = ojson::object();
    for (const Header& h : request.headers)
        headers[h.first.toStdString()] = h.second.toStdString();
    // Logged before the answer is made, so the entry exists while the handler runs. Clearing the
    // log does not restart seq, which lets a test tell new entries from old ones.
    requests_.push_back({{"seq", ++sequence_},
                         {"method", request.method.toStdString()},
                         {"path", s(request.path)},
                         {"target", request.target.toStdString()},
                         {"headers", headers},
                         {"body", request.body.toStdString()}});

    bool delayOnly = false;
    int delayMs = 0;
    // A faulty answer replaces dispatch altogether: the handler does not run, so no token is
    // issued or used up by that request.
    std::optional<HttpResponse> faulty = fault(request, &delayOnly, &delayMs);
    HttpResponse response = faulty ? *faulty : dispatch(request);
    // For a fault that only delays, the handler has already done its work; just the sending is put
    // off.
    if (delayOnly)
        response.delayMs = delayMs;
    // What was answered, so a test can compare what the client made of it.
    ojson& logged = requests_.back();
    // Relies on requests being handled one at a time and on handlers not adding to requests_, or
    // the last entry would belong to another request. Status 0 marks a dropped connection.
    logged["status"] = response.drop ? 0 : response.status;
    logged["answer"] = response.body.toStdString();
    logLine(QStringLiteral("%1 %2 -> %3%4")
                .arg(QString::fromLatin1(request.method), request.path)
                .arg(response.drop ? QStringLiteral("dropped") : QString::number(response.status))
                .arg(response.delayMs > 0 ? QStringLiteral(" after %1 ms").arg(response.delayMs) : QString()));
    return response;
}

// Scans the faults in the order they were added; the first one that is due decides the answer.
// With after 2 and times 1, the first two matching requests pass, the third gets the fault, and
// later ones pass again.
std::optional<HttpResponse> Simulator::fault(const HttpRequest& request, bool* delayOnly, int* delayMs) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        Fault& f = *it;
        const bool match = f.path.endsWith('*') ? request.path.startsWith(f.path.chopped(1)) : request.path == f.path;
        if (!match || f.times == 0)
            continue;
        // Counts down just for matching requests that get this far; a request answered by an
        // earlier fault does not count. The scan goes on, so a later fault may still apply to this
        // request.
        if (f.after > 0) {
            --f.after;
            continue;
        }
        // A negative count is left alone and so lasts until the faults are cleared. A count that
        // reaches 0 leaves the fault in the list, but the check above skips it.
        if (f.times > 0)
            --f.times;
        HttpResponse r;
        r.delayMs = f.delayMs;
        // drop outranks body, error code and status.
        if (f.drop) {
            r.drop = true;
            return r;
        }
        // Tests whether a body was given, not whether it has content, so an empty body can be sent
        // too. It outranks an error code.
        if (f.body) {
            r.status = f.status ? f.status : 200;
            r.body = *f.body;
            r.headers.append(Header("Content-Type", f.contentType));
        } else if (!f.errorCode.isEmpty()) {
            // refuse returns a fresh response, which overwrites r, so the delay has to be set
            // again below.
            r = refuse(f.errorCode, f.errorMessage.isEmpty() ? QStringLiteral("Errore simulato") : f.errorMessage);
            r.status = f.status ? f.status : 200;
            r.delayMs = f.delayMs;
        } else if (f.status) {
            r.status = f.status;
        } else {
            *delayOnly = true;
            *delayMs = f.delayMs;
            // Reason and headers have no effect here, as the real answer is used. The fault has
            // still used up one of its times.
            return std::nullopt;
        }
        r.reason = f.reason;
        r.headers.append(f.headers);
        return r;
    }
    return std::nullopt;
}

// The prefix picks the mount, and sub keeps its leading slash so that it equals the path given to
// addRoute.
HttpResponse Simulator::dispatch(const HttpRequest& request) {
    Mount mount;
    // Stays null outside Mount::Service. Handlers that dereference call.service, such as
    // getSignerV2 and refreshToken, must therefore be registered under that mount.
    const ojson* service = nullptr;
    QString sub;
    const QString& path = request.path;
    if (path.startsWith("/ZizovAdozev/")) {
        mount = Mount::Discovery;
        sub = path.mid(12);
    } else if (path.startsWith("/verify/")) {
        mount = Mount::Verify;
        sub = path.mid(7);
    } else if (path.startsWith("/svc/")) {
        mount = Mount::Service;
        // For "/svc/a/ql/v2/admin/signer/get" the search from 5 finds the slash at 6, so the key
        // is "a" and sub is "/ql/v2/admin/signer/get". With "/svc/a" no slash is found and the
        // answer is 404.
        const qsizetype slash = path.indexOf('/', 5);
        const QString key = path.mid(5, slash < 0 ? -1 : slash - 5);
        // Points into data_, so the services list must not be changed while a call is handled. If
        // a key is listed twice, the last entry is taken.
        for (const ojson& sv : data_["services"])
            if (str(sv, "key") == key)
                service = &sv;
        if (!service || slash < 0)
            return HttpResponse::text(404, "no such service");
        sub = path.mid(slash);
    } else if (path.startsWith("/entra/")) {
        // Skips the route table, and with it the POST and JSON object checks below.
        return entraAuthorize(request);
    } else {
        return HttpResponse::text(404, "not found");
    }
    // Looked up before the method is checked: an unknown path gives 404 for a GET as well, a known
    // one gives 405.
    auto route = routes_.find({mount, sub});
    if (route == routes_.end())
        return HttpResponse::text(404, "not found");
    if (request.method != "POST")
        return HttpResponse::text(405, "POST only");
    // Covers both the parsing and the handler, so malformed JSON or a field of the wrong type ends
    // as a 400 rather than stopping the simulator.
    try {
        Call call{request, mount, service, sub, ojson::parse(request.body.toStdString())};
        if (!call.body.is_object())
            return HttpResponse::text(400, "the body must be a JSON object");
        return route->second(call);
    } catch (const std::exception& e) {
        return HttpResponse::text(400, QByteArray("bad request: ") + e.what());
    }
}

// Identity controls are asked first, then the signing ones, then those here; an empty optional
// means the path was not theirs. The identity call stands outside the try, so its exceptions are
// not turned into a 400 here.
HttpResponse Simulator::control(const HttpRequest& request, const QString& sub) {
    if (auto answer = identityControl(request, sub))
        return *answer;
    try {
        if (auto answer = signing_->control(request, sub))
            return *answer;
        if (sub == "/requests" && request.method == "GET") {
            // The filter comes from the raw target, since request.path is compared without a
            // query. It must equal the whole logged path; without it the full log is returned.
            const QString only =
                QUrlQuery(QUrl(QString::fromUtf8(request.target)).query()).queryItemValue("path", QUrl::FullyDecoded);
            ojson list = ojson::array();
            for (const ojson& r : requests_)
                if (only.isEmpty() || r["path"] == s(only))
                    list.push_back(r);
            return HttpResponse::json({{"requests", list}});
        }
        // Comes before the path checks below, so a GET for an unknown control gives 405, not 404.
        if (request.method != "POST")
            return HttpResponse::text(405, "POST only");
        // Just path is required. By default a fault starts with the next matching request and has
        // no end, because after is 0 and times is -1.
        if (sub == "/faults") {
            const ojson f = ojson::parse(request.body.toStdString());
            Fault fault;
            fault.path = need(f, "path");
            fault.status = f.value("status", 0);
            fault.reason = QByteArray::fromStdString(f.value("reason", std::string()));
            fault.delayMs = f.value("delayMs", 0);
            // Set only when present, because fault() treats a missing body and an empty one
            // differently.
            if (f.contains("body"))
                fault.body = QByteArray::fromStdString(f["body"].get<std::string>());
            fault.contentType = QByteArray::fromStdString(f.value("contentType", std::string("application/json")));
            fault.errorCode = QString::fromStdString(f.value("errorCode", std::string()));
            fault.errorMessage = QString::fromStdString(f.value("errorMessage", std::string()));
            fault.drop = f.value("drop", false);
            fault.times = f.value("times", -1);
            fault.after = f.value("after", 0);
            if (f.contains("headers"))
                for (const auto& [k, v] : f["headers"].items())
                    fault.headers.append(
                        Header(QByteArray::fromStdString(k), QByteArray::fromStdString(v.get<std::string>())));
            // Reached after every field has been read, so a bad request leaves the list unchanged.
            // An earlier fault for the same path is not replaced and goes first while it is due.
            faults_.push_back(fault);
            return HttpResponse::json({{"ok", true}, {"faults", faults_.size()}});
        }
        if (sub == "/faults/clear") {
            faults_.clear();
            return HttpResponse::json({{"ok", true}});
        }
        if (sub == "/requests/clear") {
            requests_ = ojson::array();
            return HttpResponse::json({{"ok", true}});
        }
        // Does not touch tokens_, refreshTokens_, data_ or the request numbering, so access tokens
        // issued before a reset still work after it.
        if (sub == "/reset") {
            faults_.clear();
            requests_ = ojson::array();
            signing_->reset();
            return HttpResponse::json({{"ok", true}});
        }
    } catch (const std::exception& e) {
        return HttpResponse::text(400, QByteArray("bad control request: ") + e.what());
    }
    return HttpResponse::text(404, "no such control");
}

// Handlers add their own fields to this object. elapsed is a fixed number, not a measured time.
ojson Simulator::success() {
    return {{"success", true}, {"errorCode", nullptr}, {"errorMessage", nullptr}, {"elapsed", 3}};
}

// Has the same four fields as success, so a client can read either answer the same way.
HttpResponse Simulator::refuse(const QString& code, const QString& message) {
    return HttpResponse::json(
        {{"success", false}, {"errorCode", s(code)}, {"errorMessage", s(message)}, {"elapsed", 2}});
}

// An address without a leading slash, the empty one included, is returned unchanged, so an unset
// address does not turn into the base address.
QString Simulator::absolute(const QString& address) const {
    return address.startsWith('/') ? base_ + address : address;
}

// An empty revision passes as long as it is a string, while version must have content and
// experience must be exactly "v2".
std::optional<HttpResponse> Simulator::checkTriple(const ojson& object) const {
    if (str(object, "version").isEmpty() || !object.contains("revision") || !object["revision"].is_string() ||
        str(object, "experience") != "v2")
        return refuse("009", "version, revision and experience are required");
    return std::nullopt;
}

// Ignores case and takes the first match. The pointer leads into data_ and is valid until the
// users list changes.
const ojson* Simulator::findUser(const QString& userId) const {
    for (const ojson& u : data_["users"])
        if (str(u, "userId").compare(userId, Qt::CaseInsensitive) == 0)
            return &u;
    return nullptr;
}

// Checks the "AccountCredentials" of a v1 request against the user data and this service.
std::optional<HttpResponse> Simulator::checkAccount(const Call& call, const ojson& credentials, const ojson** user,
                                                    bool signing) const {
    // The checks run from form to account state, and the first failure is the answer. *user is
    // written just before success, so callers must not use it after a refusal.
    if (auto bad = checkTriple(credentials))
        return bad;
    const QString userId = need(credentials, "userid");
    const QString password = need(credentials, "password");
    const ojson* u = findUser(userId);
    // An unknown user and a wrong password get the same answer. The password is compared with
    // case, the user id without.
    if (!u || str(*u, "password") != password)
        return refuse("010", "Credenziali non valide");
    if (!listHas((*u)["services"], str(*call.service, "key")))
        return refuse("010", "Utente non registrato su questo servizio");
    // Comes before the blocked check, so a user with both flags is answered with 028.
    if (u->value("disabled", false))
        return refuse("028", "Utente disabilitato");
    if (u->value("blocked", false))
        return refuse("027", "Utente bloccato");
    // The value is dropped: the call is there to insist that the field is present, not to compare
    // it.
    if (signing)
        need(credentials, "signaturePassword");
    *user = u;
    return std::nullopt;
}

ojson Simulator::serviceEntry(const ojson& sv) const {
    // The values are sent as strings, timeouts and oauth2 included. Fields missing from the data
    // get defaults: the title falls back to the key, and uri and verify to the simulator's own
    // addresses.
    const QString key = str(sv, "key");
    return {{"key", s(key)},
            {"realm", s(str(sv, "realm"))},
            {"tenant", s(str(sv, "tenant"))},
            {"version", s(str(sv, "version", "2"))},
            {"title", s(str(sv, "title", key))},
            {"description", s(str(sv, "description"))},
            {"oauth2", s(str(sv, "oauth2", "false"))},
            {"layout", s(str(sv, "layout", "due"))},
            {"uri", s(absolute(str(sv, "uri", serviceAddress(key))))},
            {"verify", s(absolute(str(sv, "verify", verifyAddress())))},
            {"recovery", s(absolute(str(sv, "recovery")))},
            {"support", s(absolute(str(sv, "support")))},
            {"guide", s(absolute(str(sv, "guide")))},
            {"timeoutMin", s(str(sv, "timeoutMin", "30"))},
            {"timeoutMax", s(str(sv, "timeoutMax", "60"))},
            {"timeoutSession", s(str(sv, "timeoutSession", "600"))}};
}

// Discovery lists the services of the asked realm, the sister services and the Entra ID
// applications of that realm.
HttpResponse Simulator::discovery(Call& call) {
    if (auto bad = checkTriple(call.body))
        return *bad;
    const QString realm = need(call.body, "realm");
    // A list that was not asked for is left out, while one that was asked for but has no match is
    // sent empty.
    ojson env = ojson::object();
    if (str(call.body, "quillora") == "true") {
        ojson list = ojson::array();
        for (const ojson& sv : data_["services"])
            if (str(sv, "realm").compare(realm, Qt::CaseInsensitive) == 0)
                list.push_back(serviceEntry(sv));
        env["quilloras"] = list;
    }
    if (str(call.body, "tarvelin") == "true") {
        ojson list = ojson::array();
        // Takes each entry by value, so making its addresses absolute leaves data_ as it was.
        // Entries are not filtered by realm here.
        for (ojson t : data_.value("tarvelins", ojson::array())) {
            // Rewrites just the addresses that are present, so a missing one stays missing instead
            // of becoming an empty string.
            for (const char* k : {"uri", "redirectUri", "redirectLogout", "redirectError"})
                if (t.contains(k) && t[k].is_string())
                    t[k] = s(absolute(str(t, k)));
            list.push_back(t);
        }
        env["tarvelins"] = list;
    }
    if (str(call.body, "apps") == "true") {
        ojson list = ojson::array();
        // Copied for the same reason as the list above, but here entries of another realm are
        // skipped, ignoring case.
        for (ojson a : data_.value("entraIds", ojson::array())) {
            if (str(a, "realm").compare(realm, Qt::CaseInsensitive) != 0)
                continue;
            for (const char* k : {"authority", "redirectUri", "redirectUriWeb", "logoutUri"})
                if (a.contains(k) && a[k].is_string())
                    a[k] = s(absolute(str(a, k)));
            list.push_back(a);
        }
        env["entraIds"] = list;
    }
    ojson answer = success();
    answer["environment"] = env;
    return HttpResponse::json(answer);
}

// Ties the token to one user and one service. With the default lifetime, 3600 * 1000 gives an
// expiry 3,600,000 ms from now; a negative setting gives tokens that have already expired, useful
// for testing refresh.
QString Simulator::issueToken(const QString& userId, const QString& serviceKey) {
    const QString token = "sim." + randomHex(24);
    const qint64 lifetime = data_.value("tokenLifetimeSeconds", 3600);
    tokens_[token] = {userId, serviceKey, QDateTime::currentMSecsSinceEpoch() + lifetime * 1000};
    return token;
}

// The user of a valid bearer token for this service, or nullptr.
const ojson* Simulator::bearerUser(const Call& call) const {
    const QByteArray auth = call.request.header("Authorization");
    if (!auth.startsWith("Bearer "))
        return nullptr;
    // mid(7) cuts off "Bearer " with its blank.
    auto it = tokens_.find(QString::fromLatin1(auth.mid(7)));
    // An expired token is turned down but not erased, because refreshToken still has to find it.
    if (it == tokens_.end() || it->second.expiresAtMs < QDateTime::currentMSecsSinceEpoch() ||
        it->second.serviceKey != str(*call.service, "key"))
        return nullptr;
    return findUser(it->second.userId);
}

ojson Simulator::signerProfile(const ojson& user, const ojson& service, const ojson& request) {
    const QString userId = str(user, "userId");
    ojson p = success();
    for (const char* k : {"userId", "entraIdId"})
        p[k] = s(str(user, k));
    p["transactionUUID"] = s(QUuid::createUuid().toString(QUuid::WithoutBraces));
    for (const char* k : {"customerCode", "organization", "surName", "givenName", "email", "mobileNumber"})
        p[k] = s(str(user, k));
    p["valid"] = s(str(user, "valid", "true"));
    p["status"] = s(str(user, "status", "ACTIVE"));
    p["enabling"] = s(str(user, "enabling", "ENABLED"));
    p["locked"] = s(str(user, "locked", "false"));
    if (str(request, "cert") == "true") {
        // trimmed removes the blank left when one name is missing; when both are, the user id
        // serves as common name.
        const QString cn = (str(user, "givenName") + ' ' + str(user, "surName")).trimmed();
        const Credential& signer = pki_.signer(userId, cn.isEmpty() ? userId : cn);
        char* serial = nullptr;
        // Both OpenSSL calls allocate, so the number is released here and the hex string further
        // down, once it has been copied into the JSON. If either call fails, serial stays null and
        // an empty string is sent.
        if (BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get_serialNumber(signer.cert.get()), nullptr)) {
            serial = BN_bn2hex(bn);
            BN_free(bn);
        }
        // The signer's own certificate comes first, then the CA's, each as base64 of its DER form.
        p["certificate"] = {
            {"serialNumber", serial ? serial : ""},
            {"certificates",
             {signer.certDer().toBase64().toStdString(), pki_.ca().certDer().toBase64().toStdString()}}};
        OPENSSL_free(serial);
    }
    // Left out when the user has no such data, unlike settingsB64 below, which is sent empty.
    if (str(request, "token") == "true" && user.contains("otp"))
        p["token"] = user["otp"];
    if (str(request, "perm") == "true" && user.contains("permissions"))
        p["permissions"] = user["permissions"];
    if (str(request, "settings") == "true")
        p["settingsB64"] = s(str(user, "settingsB64"));
    // Each profile request issues a new pair and leaves earlier ones in place. refreshTokens_
    // leads from the refresh token to its access token, which refreshToken uses as a second way to
    // find it.
    if (user.value("accessToken", false)) {
        const QString token = issueToken(userId, str(service, "key"));
        const QString refresh = "simr." + randomHex(24);
        refreshTokens_[refresh] = token;
        p["accessToken"] = {{"access_token", s(token)},
                            {"token_type", "Bearer"},
                            {"expires_in", std::to_string(data_.value("tokenLifetimeSeconds", 3600))},
                            {"refresh_expires_in", "7200"},
                            {"refresh_token", s(refresh)},
                            {"scope", "SIGN"}};
    }
    return p;
}

HttpResponse Simulator::getSignerV1(Call& call) {
    const ojson& credentials = needObject(call.body, "AccountCredentials");
    const ojson& request = needObject(call.body, "SignerRequest");
    const ojson* user = nullptr;
    // Passes false because reading a profile does not need the signature password.
    if (auto bad = checkAccount(call, credentials, &user, false))
        return *bad;
    // The profile sent is the one of the user who logged in, so asking for another signer is
    // refused.
    if (need(request, "signerId").compare(str(*user, "userId"), Qt::CaseInsensitive) != 0)
        return refuse("009", "signerId diverso dall'utente");
    return HttpResponse::json(signerProfile(*user, *call.service, request));
}

HttpResponse Simulator::getSignerV2(Call& call) {
    // The token is checked before the body fields, so an expired one gives 401, the client's cue
    // to refresh, even if the version fields are wrong too.
    const ojson* user = bearerUser(call);
    if (!user)
        return HttpResponse::text(401, "invalid or expired token");
    if (auto bad = checkTriple(call.body))
        return *bad;
    if (need(call.body, "signerId").compare(str(*user, "userId"), Qt::CaseInsensitive) != 0)
        return refuse("009", "signerId diverso dall'utente");
    return HttpResponse::json(signerProfile(*user, *call.service, call.body));
}

// A token issued here may be refreshed once, expired or not; the new pair replaces it.
HttpResponse Simulator::refreshToken(Call& call) {
    const QString access = need(call.body, "accessToken");
    const QString refresh = need(call.body, "refreshToken");
    auto it = tokens_.find(access);
    // count comes first because operator[] on the map would add an empty entry for an unknown
    // refresh token.
    if (it == tokens_.end() && refreshTokens_.count(refresh))
        it = tokens_.find(refreshTokens_[refresh]);
    // The header must carry the same access token as the body. The expiry is not looked at, since
    // refreshing an expired token is the usual case.
    if (it == tokens_.end() || call.request.header("Authorization") != "Bearer " + access.toLatin1() ||
        it->second.serviceKey != str(*call.service, "key"))
        return HttpResponse::text(401, "unknown token");
    // Copied, because erasing the entry makes the iterator invalid while the user and service are
    // still needed for the new token.
    const Token old = it->second;
    tokens_.erase(it);
    refreshTokens_.erase(refresh);
    const QString token = issueToken(old.userId, old.serviceKey);
    const QString newRefresh = "simr." + randomHex(24);
    refreshTokens_[newRefresh] = token;
    return HttpResponse::json({{"accessToken", s(token)}, {"refreshToken", s(newRefresh)}});
}
