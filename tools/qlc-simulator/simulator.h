#pragma once

#include "sim_http.h"
#include "sim_json.h"
#include "sim_pki.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Where a request arrived: the discovery service, one signing service (by key), the
// certificate verification service or the control endpoint.
enum class Mount { Discovery, Service, Verify, Control };

// What a route sees of one request.
struct Call {
    const HttpRequest& request;
    Mount mount;
    const ojson* service;  // the signing service of a Service mount, else nullptr
    QString subPath;       // the path below the mount
    ojson body;            // the request body, parsed as a JSON object
};

// An answer the control endpoint asked for in place of (or before) the real one.
struct Fault {
    QString path;  // full request path; a trailing "*" matches any path with that beginning
    int status = 0;
    QByteArray reason;
    int delayMs = 0;
    std::optional<QByteArray> body;
    QByteArray contentType = "application/json";
    QString errorCode;
    QString errorMessage;
    bool drop = false;
    int times = -1;  // answers left; -1 for ever
    int after = 0;   // matching requests answered normally before the fault starts
    QList<Header> headers;
};

class SimSigning;

// The remote signing service as the client sees it: routes by mount and path, the data of users
// and services, faults and the log of received requests.
class Simulator {
public:
    using Route = std::function<HttpResponse(Call&)>;

    Simulator(SimPki& pki, ojson data, QString baseUrl);

    HttpResponse handle(const HttpRequest& request);

    QString discoveryAddress() const { return base_ + "/ZizovAdozev"; }
    QString serviceAddress(const QString& key) const { return base_ + "/svc/" + key; }
    QString verifyAddress() const { return base_ + "/verify"; }

    // Loads the built-in data set.
    static ojson defaultData();

private:
    friend class SimSigning;
    void addRoute(Mount mount, const QString& path, Route route);
    void addRoutes();
    HttpResponse dispatch(const HttpRequest& request);
    HttpResponse control(const HttpRequest& request, const QString& subPath);
    std::optional<HttpResponse> fault(const HttpRequest& request, bool* delayOnly, int* delayMs);

    // Answers of the service.
    HttpResponse discovery(Call& call);
    HttpResponse getSignerV1(Call& call);
    HttpResponse getSignerV2(Call& call);
    HttpResponse refreshToken(Call& call);

    // Entra ID sign-in (sim_identity.cpp): the authorize page, the code exchange with its PKCE
    // check, and the signing key of the issued tokens.
    void initIdentity();
    HttpResponse entraAuthorize(const HttpRequest& request);
    HttpResponse identityToken(Call& call);
    std::optional<HttpResponse> identityControl(const HttpRequest& request, const QString& subPath);
    QString signJwt(const ojson& claims, bool foreignKey);

    // Helpers shared by the routes.
    ojson serviceEntry(const ojson& service) const;
    const ojson* findUser(const QString& userId) const;
    std::optional<HttpResponse> checkTriple(const ojson& object) const;
    std::optional<HttpResponse> checkAccount(const Call& call, const ojson& credentials, const ojson** user,
                                             bool signing) const;
    ojson signerProfile(const ojson& user, const ojson& service, const ojson& request);
    QString issueToken(const QString& userId, const QString& serviceKey);
    const ojson* bearerUser(const Call& call) const;
    QString absolute(const QString& address) const;

    static HttpResponse refuse(const QString& code, const QString& message);
    static ojson success();

    SimPki& pki_;
    ojson data_;
    QString base_;
    std::map<std::pair<Mount, QString>, Route> routes_;
    std::vector<Fault> faults_;
    ojson requests_ = ojson::array();
    qint64 sequence_ = 0;

    struct Token {
        QString userId;
        QString serviceKey;
        qint64 expiresAtMs;
    };
    std::map<QString, Token> tokens_;
    std::map<QString, QString> refreshTokens_;  // refresh token -> access token it was issued with

    struct AuthCode {
        QString clientId, redirectUri, challenge, state, userId;
        qint64 expiresAtMs;
    };
    std::map<QString, AuthCode> authCodes_;
    ojson identityOptions_ = ojson::object();  // set through /_control/identity
    KeyPtr jwtKey_;
    KeyPtr foreignKey_;  // signs tokens the client must refuse; made when first asked for

    std::shared_ptr<SimSigning> signing_;
};
