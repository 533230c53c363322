/*
 * Gives the signing services their shared groundwork: the choice of bytes to sign, the translation
 * of failures, and default signers that forward to QlcClient2. A service calls contentToSign
 * before its request and rethrowAsQlc from its catch block, so its callers see one exception type.
 */
#include "signatures/service/service_calls.h"

#include "core/coded_exception.h"
#include "core/models/multidoc_document.h"
#include "core/trace_event.h"
#include "qlc/qlc_client2.h"

#include <stdexcept>

QByteArray ServiceCalls::contentToSign(const MultidocDocument* document, const std::optional<QByteArray>& content) {
    // Checked before content, so supplied bytes do not excuse a null document: the services go on
    // to use the document after this call.
    if (!document)
        throw std::runtime_error("no document to sign");
    if (content)
        return *content;
    if (!document->content)
        throw std::runtime_error("the document has no content to sign");
    return *document->content;
}

void ServiceCalls::rethrowAsQlc(TraceEvent& trace, const Logger& logger, const QString& code) {
    try {
        // Rethrows the exception being handled so that the clauses below can sort it by type; with
        // none in flight this would end in std::terminate.
        throw;
    } catch (const AuthenticationException& e) {
        trace.append(QStringLiteral("|EXC.AUE: ") + e.code + QLatin1Char('-') + e.message);
        trace.traceCall(logger);
        throw QLCException(e.code, e.message);
    } catch (const QLCException& e) {
        trace.append(QStringLiteral("|EXC.QLE: ") + e.code + QLatin1Char('-') + e.message);
        trace.traceCall(logger);
        throw;
    } catch (const std::exception& e) {
        trace.exception(e);
        trace.traceCall(logger);
        throw QLCException(code, QString::fromUtf8(e.what()));
    } catch (...) {
        trace.exception(QStringLiteral("unknown failure"));
        trace.traceCall(logger);
        throw QLCException(code, QStringLiteral("unknown failure"));
    }
}

ServiceCalls::SignCades ServiceCalls::signCades() {
    // The client is looked up on each call, not when the callable is made.
    return [](SignerAuth auth, QString content, bool timestamp, bool ltv, bool pades) {
        return QlcClient2::instance().signCADES(std::move(auth), std::move(content), timestamp, ltv, pades);
    };
}

ServiceCalls::SignXades ServiceCalls::signXades() {
    return [](SignerAuth auth, QString content, bool timestamp) {
        return QlcClient2::instance().signXAdES(std::move(auth), std::move(content), timestamp);
    };
}

ServiceCalls::SignTimestamp ServiceCalls::signTimestamp() {
    return [](SignerAuth auth, QString hash) {
        return QlcClient2::instance().signTimestamp(std::move(auth), std::move(hash));
    };
}
