#include "qlc/qlc_client2.h"

#include "core/client_environment.h"
#include "core/logger.h"
#include "core/logout_service.h"
#include "core/models/signer.h"
#include "core/trace_event.h"
#include "qlc/qlc_exception.h"
#include "qlc/qlc_requests.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("QlcClient"));
    return l;
}

// Keys whose values are credentials: never written to a log line as they came.
bool isSecretKey(const std::string& key) {
    static const char* const secrets[] = {
        "access_token", "accessToken", "refresh_token", "refreshToken",  "id_token",
        "token",        "bearerToken", "password",      "client_secret", "signaturePassword"};
    for (const char* s : secrets)
        if (key == s)
            return true;
    return false;
}

void maskJson(Json& json) {
    if (json.is_object()) {
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (isSecretKey(it.key()) && it.value().is_string())
                it.value() = "***";
            else
                maskJson(it.value());
        }
    } else if (json.is_array()) {
        for (Json& element : json)
            maskJson(element);
    }
}

// The raw answer as it goes into a trace line, every token value masked. A body that is not JSON
// is masked by pattern, so a token in a half-written answer does not slip through either.
QString maskedAnswer(const QByteArray& body) {
    Json json = Json::parse(body.toStdString(), nullptr, false);
    if (!json.is_discarded()) {
        maskJson(json);
        return QString::fromStdString(json.dump());
    }
    static const QRegularExpression pattern(
        QStringLiteral(R"RX(("(?:access_token|accessToken|refresh_token|refreshToken|id_token|token|bearerToken|)RX"
                       R"RX(password|client_secret|signaturePassword)"\s*:\s*")[^"]*")RX"));
    QString text = QString::fromUtf8(body);
    text.replace(pattern, QStringLiteral("\\1***\""));
    return text;
}

std::optional<QString> rawAnswer(const std::optional<QByteArray>& body) {
    if (!body)
        return std::nullopt;
    return maskedAnswer(*body);
}

QlcEndpoint required(const QlcEndpoint& endpoint, const char* what) {
    if (!endpoint || !endpoint->restApiClient)
        throw std::logic_error(std::string(what) + " endpoint used before it was set");
    return endpoint;
}

QlcEndpoint inUse() { return required(QlcConfig2::instance().qlcClient, "the in-use"); }

int timeoutMin() { return ClientEnvironment::quilEnv().timeoutMin; }
int timeoutMax() { return ClientEnvironment::quilEnv().timeoutMax; }

QString qleText(const QLCException& e) {
    return QStringLiteral("|EXC.QLE: ") + e.code + QStringLiteral("-") + e.message;
}
QString koText(const QLCResponse& r) {
    return QStringLiteral("|RES.KO: ") + r.errorCode.value_or(QString()) + QStringLiteral("|") +
           r.errorMessage.value_or(QString());
}

// "015..." and "032..." mean the service ended the user's session.
void applyForcedLogout(const QLCResponse& r) {
    const QString code = r.errorCode.value_or(QString());
    if (code.startsWith(QLatin1String("015")) || code.startsWith(QLatin1String("032")))
        LogoutService::instance().sendNotificationToListeners(QStringLiteral("BE.") + code);
}

QByteArray strictBase64(const QString& text, const char* what) {
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.isEmpty())
        throw std::runtime_error(std::string("the answer's ") + what + " is not base64");
    return *decoded;
}

// What the signing frame needs from one answer record type.
template <typename Record>
struct Payload;
template <>
struct Payload<QLCSignCADESResponse> {
    static std::optional<QString> of(const QLCSignCADESResponse& r) { return r.signature; }
    static constexpr const char* name = "signature";
};
template <>
struct Payload<QLCSignXAdESResponse> {
    static std::optional<QString> of(const QLCSignXAdESResponse& r) { return r.signature; }
    static constexpr const char* name = "signature";
};
template <>
struct Payload<QLCSignTimestampResponse> {
    static std::optional<QString> of(const QLCSignTimestampResponse& r) { return r.timestampB64; }
    static constexpr const char* name = "timestampB64";
};
template <>
struct Payload<QLCAccessTokenResponse> {
    static std::optional<QString> of(const QLCAccessTokenResponse& r) { return r.accessToken; }
    static constexpr const char* name = "access_token";
};

// The frame of a signing operation: returns the payload text of a successful answer, raises the
// service's refusal as AuthenticationException and everything else as QLCException. The bearer,
// when needed, is fetched inside the frame so its failure is traced under this operation.
template <typename Record>
QCoro::Task<QByteArray> signingFrame(QString tag, QString path, const QlcRequest& request, bool logoutRule,
                                     std::optional<SignerAuth> tokenFor, bool base64Payload) {
    TraceCall trace(tag);
    std::optional<QByteArray> body;
    const QString requestText = request.toString();
    const QByteArray requestBody = request.body();
    try {
        const QlcEndpoint endpoint = inUse();
        std::optional<QString> bearer;
        if (tokenFor)
            bearer = co_await QlcClient2::instance()._v2SignAccessToken(*tokenFor);
        const QlcHttpAnswer answer = co_await endpoint->post(path, timeoutMin(), bearer, requestBody);
        body = answer.body;
        Record record;
        record.fromJson(answer.jsonObject());
        if (!record.success) {
            trace.append(koText(record));
            if (!record.errorCode || !record.errorMessage)
                throw std::runtime_error("the service refused without an error code and message");
            if (logoutRule)
                applyForcedLogout(record);
            throw AuthenticationException(*record.errorCode, *record.errorMessage);
        }
        const std::optional<QString> payload = Payload<Record>::of(record);
        if (!payload)
            throw std::runtime_error(std::string("the answer has no ") + Payload<Record>::name);
        QByteArray result = base64Payload ? strictBase64(*payload, Payload<Record>::name) : payload->toUtf8();
        trace.markQuiet();
        trace.traceCall(logger(), requestText, rawAnswer(body));
        co_return result;
    } catch (const QLCException& e) {
        trace.append(qleText(e));
        trace.traceCall(logger(), requestText, rawAnswer(body));
        throw;
    } catch (const AuthenticationException& e) {
        trace.append(QStringLiteral("|EXC.AUE: ") + e.code + QStringLiteral("-") + e.message);
        trace.traceCall(logger(), requestText, rawAnswer(body));
        throw;
    } catch (const std::exception& e) {
        trace.exception(e, currentStackTrace());
        trace.traceCall(logger(), requestText, rawAnswer(body));
        throw QLCException(QStringLiteral("C002"), errorText(e));
    }
}

}  // namespace

QlcClient2& QlcClient2::instance() {
    static QlcClient2 client;
    return client;
}

void QlcClient2::reset() {}

QCoro::Task<QLCDiscoveryResponse> QlcClient2::discovery() {
    TraceCall trace(QStringLiteral("QLC.DISCOVERY: ") + Globals::instance().realmKey);
    QLCDiscoveryResponse result;
    try {
        const QlcEndpoint endpoint = required(QlcConfig2::instance().discoveryClient, "the discovery");
        trace.append(QStringLiteral("|") + endpoint->uri);
        logger().finest(trace.debug2() + QStringLiteral("|") + endpoint->uri);
        const QlcHttpAnswer answer =
            co_await endpoint->post(QStringLiteral("/ql/v2/admin/info"), timeoutMin(), std::nullopt,
                                    QByteArray::fromStdString(discoveryBody(Globals::instance().realmKey).dump()));
        logger().finest(trace.debug2() + QStringLiteral("|RESP"));
        result.fromJson(answer.jsonObject());
        // The service's own code is not passed on: the client only knows the answer is unusable.
        if (!result.environment.loaded)
            throw QLCException(QStringLiteral("M.DISCOVERY"), QStringLiteral("Json malformed"));
        if (result.success) {
            trace.markQuiet();
            trace.append(QStringLiteral("|RES.OK"));
        } else {
            trace.append(koText(result));
        }
    } catch (const QLCException& e) {
        trace.append(qleText(e));
        result = QLCDiscoveryResponse::error(e.code, e.message);
    } catch (const std::exception& e) {
        const QString stack = currentStackTrace();
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
        logger().severe(QStringLiteral("ERROR: ") + errorText(e), errorText(e), stack);
        result = QLCDiscoveryResponse::error(QStringLiteral("C002"), errorText(e));
    }
    logger().fine(trace.debug());
    co_return result;
}

QCoro::Task<QLCGetSignerResponse> QlcClient2::getSigner(QlcEndpoint endpoint, SignerAuth auth, QString perm,
                                                        QString settings) {
    TraceCall trace(QStringLiteral("QLC.GET.SIGNER ") + auth.userId + QStringLiteral("|") +
                    (endpoint ? endpoint->uri : QString()));
    QLCGetSignerResponse result;
    try {
        const bool withToken = !auth.bearerToken.isEmpty();
        // A token belongs to the service in use, whatever endpoint the caller names.
        const QlcEndpoint target = withToken ? inUse() : required(endpoint, "the given");
        const GetSignerRequest request(auth, perm, settings);
        // Chosen before the co_await: g++ 12 destroys a conditional's temporaries in an awaited call twice.
        const QString path =
            withToken ? QStringLiteral("/ql/v2/admin/signer/get") : QStringLiteral("/v1/sign/signature/getSigner");
        const std::optional<QString> bearer = withToken ? std::optional<QString>(auth.bearerToken) : std::nullopt;
        const QlcHttpAnswer answer = co_await target->post(path, timeoutMin(), bearer, request.body());
        result.fromJson(answer.jsonObject());
        if (result.success) {
            trace.markQuiet();
            trace.append(QStringLiteral("|") + result.customerCode + QStringLiteral("|RES.OK"));
        } else {
            trace.append(koText(result));
        }
    } catch (const QLCException& e) {
        trace.append(qleText(e));
        result = QLCGetSignerResponse::error(e.code, e.message);
    } catch (const std::exception& e) {
        const QString stack = currentStackTrace();
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
        logger().severe(QStringLiteral("ERROR: ") + errorText(e), errorText(e), stack);
        result = QLCGetSignerResponse::error(QStringLiteral("C002"), errorText(e));
    }
    logger().fine(trace.debug());
    co_return result;
}

QCoro::Task<QLCGetSignerResponse> QlcClient2::getSignerByToken(QlcEndpoint endpoint, QString realm, QString clientId,
                                                               QString code, QString state, QString codeVerifier) {
    TraceCall trace(QStringLiteral("QLC.GET.SIGNER ") + realm + QStringLiteral("|") + clientId);
    QLCGetSignerResponse result;
    try {
        const QlcEndpoint target = required(endpoint, "the given");
        logger().fine(trace.debug2() + QStringLiteral("|") + target->uri);
        const GetSignerByToken request(realm, clientId, code, state, codeVerifier);
        const QlcHttpAnswer answer = co_await target->post(QStringLiteral("/ql/v2/signature/identity/token"),
                                                           timeoutMin(), std::nullopt, request.body());
        logger().fine(trace.debug2() + QStringLiteral("|RESP"));
        result.fromJson(answer.jsonObject());
        if (result.success) {
            trace.markQuiet();
            trace.append(QStringLiteral("|") + result.customerCode + QStringLiteral("|") + result.entraIdId +
                         QStringLiteral("|") + result.userId + QStringLiteral("|RES.OK"));
        } else {
            trace.append(koText(result));
            result = QLCGetSignerResponse::error(result.errorCode.value_or(QStringLiteral("C002")),
                                                 result.errorMessage.value_or(QStringLiteral("C002")));
        }
    } catch (const QLCException& e) {
        trace.append(qleText(e));
        result = QLCGetSignerResponse::error(e.code, e.message);
    } catch (const std::exception& e) {
        const QString stack = currentStackTrace();
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
        logger().severe(QStringLiteral("ERROR: ") + errorText(e), errorText(e), stack);
        result = QLCGetSignerResponse::error(QStringLiteral("C002"), errorText(e));
    }
    logger().fine(trace.debug());
    co_return result;
}

QCoro::Task<QLCSetSignerResponse> QlcClient2::setSigner(SignerAuth auth, QString settingsB64) {
    const QlcEndpoint current = QlcConfig2::instance().qlcClient;
    TraceCall trace(QStringLiteral("QLC.SET.SIGNER ") + auth.userId + QStringLiteral("|") +
                    (current ? current->uri : QString()));
    const SetSignerRequest request(auth, settingsB64);
    QLCSetSignerResponse result;
    std::optional<QByteArray> body;
    try {
        const QlcEndpoint target = inUse();
        const bool withToken = !auth.bearerToken.isEmpty();
        // Chosen before the co_await: g++ 12 destroys a conditional's temporaries in an awaited call twice.
        const QString path =
            withToken ? QStringLiteral("/ql/v2/admin/signer/set") : QStringLiteral("/v1/sign/signature/setSigner");
        const std::optional<QString> bearer = withToken ? std::optional<QString>(auth.bearerToken) : std::nullopt;
        const QlcHttpAnswer answer = co_await target->post(path, timeoutMin(), bearer, request.body());
        body = answer.body;
        result.fromJson(answer.jsonObject());
        if (result.success) {
            trace.markQuiet();
            trace.append(QStringLiteral("|RES.OK"));
        } else {
            trace.append(koText(result));
            applyForcedLogout(result);
        }
    } catch (const QLCException& e) {
        trace.append(qleText(e));
        result.fail(e.code, e.message);
    } catch (const std::exception& e) {
        trace.exception(e, currentStackTrace());
        result.fail(QStringLiteral("C002"), errorText(e));
    }
    trace.traceCall(logger(), request.toString(), rawAnswer(body));
    co_return result;
}

QCoro::Task<QLCOpenSessionResponse> QlcClient2::openSession(SignerAuth auth) {
    const QlcEndpoint current = QlcConfig2::instance().qlcClient;
    TraceCall trace(QStringLiteral("QLC.OPEN.SESSION ") + auth.userId + QStringLiteral("|") +
                    (current ? current->uri : QString()));
    const OpenSessionRequest request(auth);
    QLCOpenSessionResponse result;
    std::optional<QString> logged;
    try {
        const QlcEndpoint target = inUse();
        const QlcHttpAnswer answer = co_await target->post(
            QStringLiteral("/v1/sign/authentication/openSignatureSession"), timeoutMin(), std::nullopt, request.body());
        logged = maskedAnswer(answer.body);
        result.fromJson(answer.jsonObject());
        if (result.success) {
            trace.markQuiet();
            trace.append(QStringLiteral("|RES.OK"));
        } else {
            trace.append(koText(result));
        }
        logged = result.toString();
    } catch (const QLCException& e) {
        trace.append(qleText(e));
        result.fail(e.code, e.message);
        logged = result.toString();
    } catch (const std::exception& e) {
        trace.exception(e, currentStackTrace());
        result = QLCOpenSessionResponse();
        result.fail(QStringLiteral("C002"), errorText(e));
    }
    trace.traceCall(logger(), request.toString(), logged);
    co_return result;
}

QCoro::Task<QLCResponse> QlcClient2::closeSession(SignerAuth auth, SignerSession session) {
    const QlcEndpoint current = QlcConfig2::instance().qlcClient;
    TraceCall trace(QStringLiteral("QLC.CLOSE.SESSION ") + auth.userId + QStringLiteral("|") +
                    (current ? current->uri : QString()));
    const CloseSessionRequest request(auth, session.sessionId);
    QLCResponse result;
    std::optional<QByteArray> body;
    bool failed = false;
    try {
        const QlcEndpoint target = inUse();
        const QlcHttpAnswer answer =
            co_await target->post(QStringLiteral("/v1/sign/authentication/closeSignatureSession"), timeoutMin(),
                                  std::nullopt, request.body());
        body = answer.body;
        result.fromJson(answer.jsonObject());
        if (result.success) {
            trace.markQuiet();
            trace.append(QStringLiteral("|RES.OK"));
        } else {
            trace.append(koText(result));
        }
    } catch (const QLCException& e) {
        trace.append(qleText(e));
        result.fail(e.code, e.message);
        failed = true;
    } catch (const std::exception& e) {
        trace.exception(e, currentStackTrace());
        result = QLCResponse();
        result.fail(QStringLiteral("C002"), errorText(e));
        failed = true;
    }
    if (failed)
        trace.traceCall(logger(), request.toString(), rawAnswer(body));
    co_return result;
}

namespace {

// sendOTP and callOTP share everything but the request and what happens to the session.
QCoro::Task<QLCSendMeOTPResponse> otpFrame(QString tag, QString path, const QlcRequest& request,
                                           std::optional<bool>* refused) {
    TraceCall trace(tag);
    QLCSendMeOTPResponse result;
    std::optional<QByteArray> body;
    const QString requestText = request.toString();
    const QByteArray requestBody = request.body();
    try {
        const QlcEndpoint target = inUse();
        const QlcHttpAnswer answer = co_await target->post(path, timeoutMin(), std::nullopt, requestBody);
        body = answer.body;
        result.fromJson(answer.jsonObject());
        if (result.success) {
            trace.markQuiet();
            trace.append(QStringLiteral("|RES.OK"));
        } else {
            trace.append(koText(result));
        }
        *refused = !result.success;
    } catch (const QLCException& e) {
        trace.append(qleText(e));
        result.fail(e.code, e.message);
    } catch (const std::exception& e) {
        trace.exception(e, currentStackTrace());
        result = QLCSendMeOTPResponse();
        result.fail(QStringLiteral("C002"), errorText(e));
    }
    trace.traceCall(logger(), requestText, rawAnswer(body));
    co_return result;
}

QString inUseTag(const QString& tag, const QString& userId) {
    const QlcEndpoint current = QlcConfig2::instance().qlcClient;
    return tag + userId + QStringLiteral("|") + (current ? current->uri : QString());
}

}  // namespace

QCoro::Task<QLCSendMeOTPResponse> QlcClient2::sendOTP(SignerAuth auth, SignerSession& session) {
    const QString label = generateOTPPrefix();
    const SendOTPRequest request(auth, label);
    std::optional<bool> refused;  // unset: no readable answer, the session stays as it was
    QLCSendMeOTPResponse result =
        co_await otpFrame(inUseTag(QStringLiteral("QLC.SEND.OTP "), auth.userId),
                          QStringLiteral("/v1/sign/authentication/sendMeOTP"), request, &refused);
    if (refused) {
        if (result.success && result.uuid)
            session.setOtpUuid(result.uuid, label);
        else
            session.setOtpUuid(std::nullopt);
    }
    co_return result;
}

QCoro::Task<QLCSendMeOTPResponse> QlcClient2::callOTP(SignerAuth auth, SignerSession session) {
    const CallMeOTPRequest request(auth, session.otpUuid);
    std::optional<bool> refused;
    co_return co_await otpFrame(inUseTag(QStringLiteral("QLC.CALL.OTP "), auth.userId),
                                QStringLiteral("/v1/sign/authentication/callMeOTP"), request, &refused);
}

QCoro::Task<QLCVerifyCertificateResponse> QlcClient2::verifyCertificate(QString certificateB64) {
    const QlcEndpoint current = QlcConfig2::instance().verifyClient;
    TraceCall trace(QStringLiteral("QLC.VERIFY.CERTIFICATE |") + (current ? current->uri : QString()));
    QLCVerifyCertificateResponse result;
    try {
        const QlcEndpoint target = required(current, "the verification");
        const VerifyCertificateRequest request(certificateB64);
        const QlcHttpAnswer answer = co_await target->post(QStringLiteral("/v1/sign/signature/verifyCertificate"),
                                                           timeoutMax(), std::nullopt, request.body());
        result.fromJson(answer.jsonObject());
        if (result.success) {
            trace.markQuiet();
            trace.append(QStringLiteral("|RES.OK"));
        } else {
            trace.append(koText(result));
        }
    } catch (const QLCException& e) {
        trace.append(qleText(e));
        result = QLCVerifyCertificateResponse::error(e.code, e.message);
    } catch (const std::exception& e) {
        const QString stack = currentStackTrace();
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
        logger().severe(QStringLiteral("ERROR: ") + errorText(e), errorText(e), stack);
        logger().fine(QStringLiteral("ANALYZING.VERIFY.CERT.6 ") + trace.debug());
        result = QLCVerifyCertificateResponse::error(QStringLiteral("019"), QStringLiteral("ERRORE"));
    }
    co_return result;
}

QCoro::Task<QByteArray> QlcClient2::signCADES(SignerAuth auth, QString content, bool timestamp, bool ltv, bool pades) {
    const SignCADESRequest request(auth, content, timestamp, ltv, pades);
    co_return co_await signingFrame<QLCSignCADESResponse>(QStringLiteral("QLC.SIGN.CADES "),
                                                          QStringLiteral("/v1/sign/signature/signCADES"), request, true,
                                                          std::nullopt, true);
}

QCoro::Task<QByteArray> QlcClient2::signXAdES(SignerAuth auth, QString content, bool timestamp) {
    const SignXAdESRequest request(auth, content, timestamp);
    co_return co_await signingFrame<QLCSignXAdESResponse>(QStringLiteral("QLC.SIGN.XADES "),
                                                          QStringLiteral("/v1/sign/signature/signXML"), request, true,
                                                          std::nullopt, true);
}

QCoro::Task<QString> QlcClient2::_v2SignAccessToken(SignerAuth auth) {
    const SignTokenAccessRequest request(auth, Signer::instance().customerCode);
    // A refused token request is not a forced logout: only the signing calls end the session.
    const QByteArray token = co_await signingFrame<QLCAccessTokenResponse>(
        QStringLiteral("QLC.SIGN.V2.TOKEN "), QStringLiteral("/ql/v2/signature/oauth2/token"), request, false,
        std::nullopt, false);
    co_return QString::fromUtf8(token);
}

QCoro::Task<QByteArray> QlcClient2::signTimestamp(SignerAuth auth, QString hash) {
    const SignTimestampRequest request(hash);
    co_return co_await signingFrame<QLCSignTimestampResponse>(QStringLiteral("QLC.SIGN.TIMESTAMP "),
                                                              QStringLiteral("/ql/v2/signature/sign/timestamp"),
                                                              request, true, auth, true);
}

QString QlcClient2::generateOTPPrefix() {
    static const QLatin1String letters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    QString label;
    for (int i = 0; i < 3; ++i)
        label += QChar(letters[QRandomGenerator::global()->bounded(int(letters.size()))]).toUpper();
    return label;
}
