/*
 * Sends the bytes chosen by contentToSign to the remote signer and hands back its answer, keeping
 * the document's signedName in step with the outcome.
 */
#include "signatures/service/xades_service.h"

#include "core/models/multidoc_document.h"
#include "core/models/signer.h"
#include "core/trace_event.h"

#include <stdexcept>

XAdESService::XAdESService(ServiceCalls::SignXades signXades)
    : logger_(Logger::padded(QStringLiteral("XAdESService"))), signXades_(std::move(signXades)) {}

QCoro::Task<QByteArray> XAdESService::signXAdES(std::shared_ptr<MultidocDocument> document, XAdESField field) {
    // Copies: the service call suspends this one, and a caller may let the service go meanwhile.
    const auto signXades = signXades_;
    const Logger logger = logger_;
    TraceEvent trace(QStringLiteral("SIGN.XADES "));
    // Taken before the try block so that the handler can restore it; a null document gets through
    // here and is refused by contentToSign.
    const QString previousName = document ? document->signedName : QString();
    try {
        const QByteArray content = ServiceCalls::contentToSign(document.get(), field.content);
        trace.append(QStringLiteral("|IN:%1").arg(content.size()));

        // Base64 turns every 3 bytes into 4 characters, so 3000000 bytes travel as 4000000.
        QByteArray out =
            co_await signXades(Signer::instance().auth, QString::fromLatin1(content.toBase64()), field.timestamp);
        document->setSignedName(document->getSignedXmlName());
        trace.append(QStringLiteral("|OUT:%1|").arg(out.size()) + document->signedName);
        trace.traceCall(logger);
        co_return out;
    } catch (...) {
        // Must come before rethrowAsQlc, which never returns.
        if (document)
            document->signedName = previousName;
        ServiceCalls::rethrowAsQlc(trace, logger, QStringLiteral("C.XADES.SIGN"));
    }
}
