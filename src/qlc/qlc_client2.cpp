#include "qlc/qlc_client2.h"

#include "core/client_environment.h"
#include "core/coded_exception.h"
#include "core/logger.h"
#include "core/logout_service.h"
#include "core/models/signer.h"
#include "core/trace_event.h"
#include "qlc/qlc_requests.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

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
// is masked by pattern, so a token in a half-written answer does not slip through either: the
// mask runs over escaped characters to the value's closing quote, or to the end of a cut-off body.
QString maskedAnswer(const QByteArray& body) {
    Json json = Json::parse(body.toStdString(), nullptr, false);
    if (!json.is_discarded()) {
        maskJson(json);
        return QString::fromStdString(json.dump());
    }
    static const QRegularExpression pattern(
        QStringLiteral(R"RX(("(?:access_token|accessToken|refresh_token|refreshToken|id_token|token|bearerToken|)RX"
                       R"RX(password|client_secret|signaturePassword)"\s*:\s*")(?:[^"\\]|\\.)*\\?("?))RX"));
    QString text = QString::fromUtf8(body);
    text.replace(pattern, QStringLiteral("\\1***\\2"));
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

// How a record operation logs its trace once it has its record.
enum class TraceLog {
    fine,             // the trace with its timing at FINE
    answer,           // traceCall with the request and the raw answer
    answerOnFailure,  // as answer, but only when no answer was read into the record
    record,           // traceCall with the request and the record (the raw answer after an unexpected failure)
    none,
};

// Where an unexpected failure (not the transport's) is reported.
enum class UnexpectedLog {
    severe,   // "|EXC.EXC: " in the trace and the error with its stack at SEVERE
    inTrace,  // kept in the trace, which traceCall then logs at SEVERE
};

// The failure record of an operation: the record type's own factory where it has one.
template <typename Record>
Record failureRecord(const QString& code, const QString& message) {
    if constexpr (requires { Record::error(code, message); }) {
        return Record::error(code, message);
    } else {
        Record r;
        r.fail(code, message);
        return r;
    }
}

// What differs between the record operations; the frame does the rest.
template <typename Record>
struct RecordCall {
    QString tag;
    // Resolved inside the frame, so a missing endpoint is the call's own failure.
    std::function<QlcEndpoint()> endpoint;
    QString path;
    int (*timeoutSeconds)() = timeoutMin;
    std::optional<QString> bearer;
    std::function<QByteArray()> body;
    // The request's text form, for the traceCall logs.
    QString requestText;
    TraceLog log = TraceLog::fine;
    UnexpectedLog unexpected = UnexpectedLog::severe;
    // Hooks, each optional.
    std::function<void(TraceCall&, const QlcEndpoint&)> beforePost;
    std::function<void(const TraceCall&)> afterPost;
    // Runs on the record read from the answer; may throw.
    std::function<void(const Record&)> check;
    // Appended on success instead of "|RES.OK".
    std::function<QString(const Record&)> okText;
    // Runs on a refusal, after "|RES.KO" was traced.
    std::function<void(Record&)> onRefused;
    // Runs at the end when the record was read from an answer (refusals included).
    std::function<void(const Record&)> onRead;
    // Code and message of the record after an unexpected failure, instead of "C002" and the error.
    std::optional<std::pair<QString, QString>> unexpectedFailure;
    std::function<void(const TraceCall&)> onUnexpected;
};

// The frame of a record operation: every outcome, transport failures included, ends in a record.
template <typename Record>
QCoro::Task<Record> recordFrame(RecordCall<Record> call) {
    TraceCall trace(call.tag);
    Record result;
    std::optional<QByteArray> body;
    bool read = false;
    bool unexpected = false;
    try {
        const QlcEndpoint target = call.endpoint();
        if (call.beforePost)
            call.beforePost(trace, target);
        // Kept in locals before the co_await: g++ 12 mishandles temporaries in an awaited call.
        const QString path = call.path;
        const int timeout = call.timeoutSeconds();
        const std::optional<QString> bearer = call.bearer;
        const QByteArray requestBody = call.body();
        const QlcHttpAnswer answer = co_await target->post(path, timeout, bearer, requestBody);
        body = answer.body;
        if (call.afterPost)
            call.afterPost(trace);
        result.fromJson(answer.jsonObject());
        if (call.check)
            call.check(result);
        if (result.success) {
            trace.markQuiet();
            if (call.okText)
                trace.append(call.okText(result));
            else
                trace.append(QStringLiteral("|RES.OK"));
        } else {
            trace.append(koText(result));
            if (call.onRefused)
                call.onRefused(result);
        }
        read = true;
    } catch (const QLCException& e) {
        trace.append(qleText(e));
        result = failureRecord<Record>(e.code, e.message);
    } catch (const std::exception& e) {
        const QString stack = currentStackTrace();
        if (call.unexpected == UnexpectedLog::severe) {
            trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
            logger().severe(QStringLiteral("ERROR: ") + errorText(e), errorText(e), stack);
        } else {
            trace.exception(e, stack);
        }
        if (call.onUnexpected)
            call.onUnexpected(trace);
        if (call.unexpectedFailure)
            result = failureRecord<Record>(call.unexpectedFailure->first, call.unexpectedFailure->second);
        else
            result = failureRecord<Record>(QStringLiteral("C002"), errorText(e));
        unexpected = true;
    }
    switch (call.log) {
        case TraceLog::fine:
            logger().fine(trace.debug());
            break;
        case TraceLog::answer:
            trace.traceCall(logger(), call.requestText, rawAnswer(body));
            break;
        case TraceLog::answerOnFailure:
            if (!read)
                trace.traceCall(logger(), call.requestText, rawAnswer(body));
            break;
        case TraceLog::record:
            // After an unexpected failure there is no record worth showing: the raw answer, if any.
            if (unexpected)
                trace.traceCall(logger(), call.requestText, rawAnswer(body));
            else
                trace.traceCall(logger(), call.requestText, result.toString());
            break;
        case TraceLog::none:
            break;
    }
    if (read && call.onRead)
        call.onRead(result);
    co_return result;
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
            // The logout follows the code alone: a refusal without its message still ends the session.
            if (logoutRule)
                applyForcedLogout(record);
            if (!record.errorCode || !record.errorMessage)
                throw std::runtime_error("the service refused without an error code and message");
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

void QlcClient2::resetInstance() {}

QCoro::Task<QLCDiscoveryResponse> QlcClient2::discovery() {
    RecordCall<QLCDiscoveryResponse> call;
    call.tag = QStringLiteral("QLC.DISCOVERY: ") + Globals::instance().realmKey;
    call.endpoint = [] { return required(QlcConfig2::instance().discoveryClient, "the discovery"); };
    call.path = QStringLiteral("/ql/v2/admin/info");
    call.body = [] { return QByteArray::fromStdString(discoveryBody(Globals::instance().realmKey).dump()); };
    call.beforePost = [](TraceCall& trace, const QlcEndpoint& endpoint) {
        trace.append(QStringLiteral("|") + endpoint->uri);
        logger().finest(trace.debug2() + QStringLiteral("|") + endpoint->uri);
    };
    call.afterPost = [](const TraceCall& trace) { logger().finest(trace.debug2() + QStringLiteral("|RESP")); };
    // The service's own code is not passed on: the client only knows the answer is unusable.
    call.check = [](const QLCDiscoveryResponse& record) {
        if (!record.environment.loaded)
            throw QLCException(QStringLiteral("M.DISCOVERY"), QStringLiteral("Json malformed"));
    };
    return recordFrame(std::move(call));
}

QCoro::Task<QLCGetSignerResponse> QlcClient2::getSigner(QlcEndpoint endpoint, SignerAuth auth, QString perm,
                                                        QString settings) {
    const bool withToken = !auth.bearerToken.isEmpty();
    RecordCall<QLCGetSignerResponse> call;
    call.tag =
        QStringLiteral("QLC.GET.SIGNER ") + auth.userId + QStringLiteral("|") + (endpoint ? endpoint->uri : QString());
    // A token belongs to the service in use, whatever endpoint the caller names.
    call.endpoint = [withToken, endpoint] { return withToken ? inUse() : required(endpoint, "the given"); };
    call.path = withToken ? QStringLiteral("/ql/v2/admin/signer/get") : QStringLiteral("/v1/sign/signature/getSigner");
    if (withToken)
        call.bearer = auth.bearerToken;
    call.body = [request = GetSignerRequest(auth, perm, settings)] { return request.body(); };
    call.okText = [](const QLCGetSignerResponse& r) {
        return QStringLiteral("|") + r.customerCode + QStringLiteral("|RES.OK");
    };
    return recordFrame(std::move(call));
}

QCoro::Task<QLCGetSignerResponse> QlcClient2::getSignerByToken(QlcEndpoint endpoint, QString realm, QString clientId,
                                                               QString code, QString state, QString codeVerifier) {
    RecordCall<QLCGetSignerResponse> call;
    call.tag = QStringLiteral("QLC.GET.SIGNER ") + realm + QStringLiteral("|") + clientId;
    call.endpoint = [endpoint] { return required(endpoint, "the given"); };
    call.path = QStringLiteral("/ql/v2/signature/identity/token");
    call.body = [request = GetSignerByToken(realm, clientId, code, state, codeVerifier)] { return request.body(); };
    call.beforePost = [](const TraceCall& trace, const QlcEndpoint& target) {
        logger().fine(trace.debug2() + QStringLiteral("|") + target->uri);
    };
    call.afterPost = [](const TraceCall& trace) { logger().fine(trace.debug2() + QStringLiteral("|RESP")); };
    call.okText = [](const QLCGetSignerResponse& r) {
        return QStringLiteral("|") + r.customerCode + QStringLiteral("|") + r.entraIdId + QStringLiteral("|") +
               r.userId + QStringLiteral("|RES.OK");
    };
    call.onRefused = [](QLCGetSignerResponse& r) {
        r = QLCGetSignerResponse::error(r.errorCode.value_or(QStringLiteral("C002")),
                                        r.errorMessage.value_or(QStringLiteral("C002")));
    };
    return recordFrame(std::move(call));
}

namespace {

// A call on the endpoint in use whose trace starts with the tag, the user and that endpoint's address.
template <typename Record>
RecordCall<Record> inUseCall(const QString& tag, const SignerAuth& auth, const QString& path, const QlcRequest& request,
                             TraceLog log) {
    const QlcEndpoint current = QlcConfig2::instance().qlcClient;
    RecordCall<Record> call;
    call.tag = tag + auth.userId + QStringLiteral("|") + (current ? current->uri : QString());
    call.endpoint = [] { return inUse(); };
    call.path = path;
    call.requestText = request.toString();
    call.body = [body = request.body()] { return body; };
    call.log = log;
    call.unexpected = UnexpectedLog::inTrace;
    return call;
}

}  // namespace

QCoro::Task<QLCSetSignerResponse> QlcClient2::setSigner(SignerAuth auth, QString settingsB64) {
    const bool withToken = !auth.bearerToken.isEmpty();
    const QString path =
        withToken ? QStringLiteral("/ql/v2/admin/signer/set") : QStringLiteral("/v1/sign/signature/setSigner");
    auto call = inUseCall<QLCSetSignerResponse>(QStringLiteral("QLC.SET.SIGNER "), auth, path,
                                                SetSignerRequest(auth, settingsB64), TraceLog::answer);
    if (withToken)
        call.bearer = auth.bearerToken;
    call.onRefused = [](QLCSetSignerResponse& r) { applyForcedLogout(r); };
    return recordFrame(std::move(call));
}

QCoro::Task<QLCOpenSessionResponse> QlcClient2::openSession(SignerAuth auth) {
    return recordFrame(inUseCall<QLCOpenSessionResponse>(QStringLiteral("QLC.OPEN.SESSION "), auth,
                                                         QStringLiteral("/v1/sign/authentication/openSignatureSession"),
                                                         OpenSessionRequest(auth), TraceLog::record));
}

QCoro::Task<QLCResponse> QlcClient2::closeSession(SignerAuth auth, SignerSession session) {
    return recordFrame(inUseCall<QLCResponse>(QStringLiteral("QLC.CLOSE.SESSION "), auth,
                                              QStringLiteral("/v1/sign/authentication/closeSignatureSession"),
                                              CloseSessionRequest(auth, session.sessionId), TraceLog::answerOnFailure));
}

QCoro::Task<QLCSendMeOTPResponse> QlcClient2::sendOTP(SignerAuth auth, SignerSession& session) {
    const QString label = generateOTPPrefix();
    auto call = inUseCall<QLCSendMeOTPResponse>(QStringLiteral("QLC.SEND.OTP "), auth,
                                                QStringLiteral("/v1/sign/authentication/sendMeOTP"),
                                                SendOTPRequest(auth, label), TraceLog::answer);
    // Only a readable answer changes the session; after a failed call it stays as it was.
    call.onRead = [&session, label](const QLCSendMeOTPResponse& r) {
        if (r.success && r.uuid)
            session.setOtpUuid(r.uuid, label);
        else
            session.setOtpUuid(std::nullopt);
    };
    return recordFrame(std::move(call));
}

QCoro::Task<QLCSendMeOTPResponse> QlcClient2::callOTP(SignerAuth auth, SignerSession session) {
    return recordFrame(inUseCall<QLCSendMeOTPResponse>(QStringLiteral("QLC.CALL.OTP "), auth,
                                                       QStringLiteral("/v1/sign/authentication/callMeOTP"),
                                                       CallMeOTPRequest(auth, session.otpUuid), TraceLog::answer));
}

QCoro::Task<QLCVerifyCertificateResponse> QlcClient2::verifyCertificate(QString certificateB64) {
    const QlcEndpoint current = QlcConfig2::instance().verifyClient;
    if (!current) {
        // The service in use names no verification service: nothing is sent, and the check
        // reads as one that could not be made.
        logger().warning(QStringLiteral("QLC.VERIFY.CERTIFICATE |NO.VERIFY.SERVICE"));
        co_return QLCVerifyCertificateResponse::error(QStringLiteral("C002"),
                                                      QStringLiteral("no certificate verification service"));
    }
    RecordCall<QLCVerifyCertificateResponse> call;
    call.tag = QStringLiteral("QLC.VERIFY.CERTIFICATE |") + (current ? current->uri : QString());
    call.endpoint = [current] { return required(current, "the verification"); };
    call.path = QStringLiteral("/v1/sign/signature/verifyCertificate");
    call.timeoutSeconds = timeoutMax;
    call.body = [request = VerifyCertificateRequest(certificateB64)] { return request.body(); };
    call.log = TraceLog::none;
    call.unexpectedFailure = {QStringLiteral("019"), QStringLiteral("ERRORE")};
    call.onUnexpected = [](const TraceCall& trace) {
        logger().fine(QStringLiteral("ANALYZING.VERIFY.CERT.6 ") + trace.debug());
    };
    co_return co_await recordFrame(std::move(call));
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
