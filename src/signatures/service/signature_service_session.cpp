// The signature session and the OTP of a signing run.

#include "signatures/analysis/signature_service.h"

#include "core/coded_exception.h"
#include "core/locale_service.h"
#include "core/models/signer.h"
#include "core/trace_event.h"
#include "qlc/qlc_client2.h"

#include <openssl/crypto.h>

#include <stdexcept>

namespace {

QString codeAndMessage(const QLCResponse& record) {
    return record.errorCode.value_or(QString()) + QLatin1Char('-') + record.errorMessage.value_or(QString());
}

// Session failures reach the caller as AuthenticationException: a refusal
// unchanged, anything else with an empty code and the failure's text.
[[noreturn]] void rethrowAsAuthentication(TraceEvent& trace) {
    try {
        throw;
    } catch (const AuthenticationException& e) {
        trace.append(QStringLiteral("|EXC.AUE: ") + e.code + QLatin1Char('-') + e.message);
        throw;
    } catch (const std::exception& e) {
        trace.exception(e);
        throw AuthenticationException(QString(), QString::fromUtf8(e.what()));
    }
}

// Runs on every way out of an operation, so the trace is logged however it
// ends.
struct TraceOnExit {
    TraceEvent& trace;
    const Logger& logger;
    ~TraceOnExit() { trace.traceCall(logger); }
};

}  // namespace

QCoro::Task<> SignatureService::openSignatureSession() {
    TraceEvent trace(QStringLiteral("OPEN.SESSION "));
    TraceOnExit exit{trace, logger_};
    Signer& signer = Signer::instance();
    try {
        if (!signer.auth.bearerToken.isEmpty()) {
            signer.session.setSessionId(QString::fromLatin1(kTokenSessionId));
            co_return;
        }
        if (signer.auth.signaturePassword.size() < SignerAuth::kMinOtpLength)
            throw AuthenticationException(QStringLiteral("019"),
                                          LocaleService::instance().translate(QStringLiteral("code.error.sign.otp")));
        const QLCOpenSessionResponse record = co_await QlcClient2::instance().openSession(signer.auth);
        if (!record.success) {
            if (!record.errorCode || !record.errorMessage)
                throw std::runtime_error("the session was refused without an error code and message");
            throw AuthenticationException(*record.errorCode, *record.errorMessage);
        }
        const QString id = record.sessionId.value_or(QString());
        trace.append(QStringLiteral("|SUCCESS: ") + id);
        signer.session.setSessionId(id);
    } catch (...) {
        rethrowAsAuthentication(trace);
    }
}

QCoro::Task<> SignatureService::closeSignatureSession() {
    TraceEvent trace(QStringLiteral("CLOSE.SESSION "));
    TraceOnExit exit{trace, logger_};
    Signer& signer = Signer::instance();
    if (!signer.auth.bearerToken.isEmpty())
        co_return;
    // The close is not awaited by the run: by its answer a later run may have opened a session
    // of its own, whose id must stay.
    const QString closing = signer.session.sessionId;
    const auto forget = [&signer, &closing] {
        if (signer.session.sessionId == closing)
            signer.session.resetSessionId();
    };
    try {
        const QLCResponse record = co_await QlcClient2::instance().closeSession(signer.auth, signer.session);
        forget();
        trace.append(record.success ? QStringLiteral("|SUCCESS: ")
                                    : QStringLiteral("|ERROR: ") + codeAndMessage(record));
    } catch (...) {
        forget();
        rethrowAsAuthentication(trace);
    }
}

// Has the service deliver an OTP: sent anew (unless one sent less than 10 minutes ago is still
// valid), or, for a voice call, the pending one read out.
static QCoro::Task<> deliverOtp(QString tag, bool voiceCall, Logger logger) {
    TraceEvent trace(tag);
    TraceOnExit exit{trace, logger};
    Signer& signer = Signer::instance();
    try {
        if (!signer.token.isOnline()) {
            trace.append(QStringLiteral("|NOOP"));
            co_return;
        }
        trace.append(QStringLiteral("|") + signer.session.trace());
        // The texts are the service's own Italian, shown as they stand.
        if (!voiceCall && signer.session.isSmsStillValid()) {
            trace.append(QStringLiteral("|VALID"));
            signer.session.errorMessage = QStringLiteral("OTP già inviato a ") + signer.token.maskOTPDestination();
            co_return;
        }
        // g++ 12 destroys the temporaries of a conditional co_await twice: keep the two calls apart.
        QLCSendMeOTPResponse record;
        if (voiceCall)
            record = co_await QlcClient2::instance().callOTP(signer.auth, signer.session);
        else
            record = co_await QlcClient2::instance().sendOTP(signer.auth, signer.session);
        if (record.success) {
            trace.append(QStringLiteral("|SENT: ") + signer.session.trace());
            // "invaito" is the text users have always seen: kept as it stands.
            if (!voiceCall)
                signer.session.errorMessage = QStringLiteral("OTP invaito a ") + signer.token.maskOTPDestination();
        } else {
            trace.append(QStringLiteral("|ERROR: ") + codeAndMessage(record));
            signer.session.callback(record.errorCode, record.errorMessage);
            if (!voiceCall)
                signer.session.errorMessage = QStringLiteral("Errore ") + record.errorCode.value_or(QString()) +
                                              QLatin1Char('-') + record.errorMessage.value_or(QString());
        }
    } catch (const std::exception& e) {
        trace.exception(e);
        throw;
    }
}

QCoro::Task<> SignatureService::prepareAuthentication() {
    return deliverOtp(QStringLiteral("PREPARE.AUTHENTICATION "), false, logger_);
}

QCoro::Task<> SignatureService::prepareCallMeOtp() {
    return deliverOtp(QStringLiteral("PREPARE.CALL.ME "), true, logger_);
}

void SignatureService::clearSignaturePassword() {
    QString& otp = Signer::instance().auth.signaturePassword;
    if (!otp.isEmpty())
        // data() detaches first: copies still held by requests in flight keep
        // theirs until they end.
        OPENSSL_cleanse(otp.data(), static_cast<std::size_t>(otp.size()) * sizeof(QChar));
    otp = QString();
}

SigningRunOtp::SigningRunOtp(QString otp) { Signer::instance().auth.signaturePassword = std::move(otp); }

SigningRunOtp::~SigningRunOtp() { SignatureService::clearSignaturePassword(); }
