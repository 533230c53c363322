/*
 * Turns a base address into a REST client and sends each POST through it, reducing every failure
 * to a coded exception. init() has to succeed before post(), which otherwise ends in "C002". The
 * client keeps its authorization between requests, so post() sets or clears it each time before
 * sending. A non-success outcome is thrown inside the same try block whose handlers log it.
 */
#include "qlc/qlc_client_config2.h"

#include "core/coded_exception.h"
#include "core/logger.h"
#include "core/trace_event.h"

#include <stdexcept>

namespace {
const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("QlcClientConfig"));
    return l;
}
}  // namespace

QlcClientConfig2::QlcClientConfig2(QString key, QString uri) : key(std::move(key)), uri(std::move(uri)) {}

void QlcClientConfig2::init() {
    try {
        // The assignment happens only once construction has succeeded, so a failed init() leaves
        // any earlier client in place.
        restApiClient = std::make_shared<QlcRestClient>(uri);
    } catch (const std::exception& e) {
        logger().severe(QStringLiteral("ERROR: ") + errorText(e));
        throw QLCException(QStringLiteral("C002"), QStringLiteral("Init rest client2"));
    }
}

QCoro::Task<QlcHttpAnswer> QlcClientConfig2::post(QString path, int timeoutSeconds, std::optional<QString> bearer,
                                                  QByteArray body) {
    // Only copies are used after the first suspension: the endpoint may be replaced meanwhile.
    const std::shared_ptr<QlcRestClient> client = restApiClient;
    TraceCall trace(QStringLiteral("POST: ") + uri + path);
    try {
        // Thrown inside the try, so the caller sees "C002" "POST3 service " + path, not a
        // logic_error.
        if (!client)
            throw std::logic_error("endpoint used before init");
        if (bearer)
            client->authorize(*bearer, QString());
        else
            client->clearAuthorization();
        // Widened to 64 bits before multiplying, so a large number of seconds cannot overflow int.
        const QlcRestOutcome out = co_await QlcRestClient::post(client, path, body, qint64(timeoutSeconds) * 1000);
        if (out.kind == QlcRestOutcome::Kind::TimedOut) {
            trace.append(QStringLiteral("|EXC.TIO: TimeoutException after ") + QString::number(timeoutSeconds));
            logger().severe(trace.debug());
            throw QLCException(QStringLiteral("C001"), QStringLiteral("Timeout2"));
        }
        if (!out.success()) {
            trace.append(QStringLiteral("|FAILED"));
            // Without an answer only the network layer can say why (a refused certificate, a reset).
            if (out.answer.status <= 0 && !out.errorText.isEmpty())
                trace.append(QStringLiteral(": ") + out.errorText);
            // Status 404 with reason "Not Found" gives "404 - Not Found"; status 0 with a blank
            // reason gives "000 - NO.RESPONSE".
            const QString status = out.answer.status > 0 ? QString::number(out.answer.status).rightJustified(3, '0')
                                                         : QStringLiteral("000");
            const QString reason = out.answer.reason.trimmed().isEmpty()
                                       ? QStringLiteral("NO.RESPONSE")
                                       : QString::fromUtf8(out.answer.reason.trimmed());
            throw QLCException(QStringLiteral("C002"), status + QStringLiteral(" - ") + reason);
        }
        co_return out.answer;
    } catch (const QLCException& e) {
        // A time-out was already logged where it was detected; skipping it here avoids a second
        // entry.
        if (e.code != QLatin1String("C001")) {
            trace.append(QStringLiteral("|EXC.QLE: ") + e.code + QStringLiteral(" - ") + e.message);
            logger().severe(trace.debug());
        }
        throw;
    } catch (const std::exception& e) {
        const QString stack = currentStackTrace();
        trace.exception(e, stack);
        logger().severe(QStringLiteral("ERROR: ") + errorText(e), errorText(e), stack);
        logger().severe(trace.debug());
        throw QLCException(QStringLiteral("C002"), QStringLiteral("POST3 service ") + path);
    }
}

QCoro::Task<> QlcClientConfig2::clearPersistedAuthorization() {
    if (restApiClient)
        restApiClient->clearAuthorization();
    // Nothing is awaited; this statement is what makes the function a coroutine, so callers can
    // co_await it.
    co_return;
}
