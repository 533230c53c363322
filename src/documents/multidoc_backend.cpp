/*
 * Fills the callback tables through which signing and analysis reach the signature services.
 * Session and analysis calls go to the shared SignatureService, while envelope, XML and token
 * calls each copy their options into a field object where one is needed and await a service of
 * their own.
 */
#include "documents/multidoc_backend.h"

#include "signatures/analysis/signature_service.h"
#include "signatures/service/cades_service.h"
#include "signatures/service/service_calls.h"
#include "signatures/service/timestamp_service.h"
#include "signatures/service/xades_service.h"

// Each signing call gets its own service object, kept alive in the coroutine frame until the
// call ends; the arguments go through locals first, never as temporaries of the awaited call.
SigningBackend SigningBackend::services() {
    SigningBackend backend;
    // The shared service is looked up when the callback runs, not when the table is built.
    backend.openSignatureSession = [] { return SignatureService::instance().openSignatureSession(); };
    backend.closeSignatureSession = [] { return SignatureService::instance().closeSignatureSession(); };
    // Called right here: its result is the callback that gets stored.
    backend.signCades = ServiceCalls::signCades();
    // The lambda captures nothing and takes its arguments by value, so the coroutine frame owns
    // everything it needs after the first suspension.
    backend.signCAdES = [](Document document, std::optional<QList<QByteArray>> content, bool parallel, bool timestamp,
                           bool ltv) -> QCoro::Task<QList<QByteArray>> {
        CAdESField field;
        field.content = std::move(content);
        field.timestamp = timestamp;
        field.ltv = ltv;
        field.signatureType = parallel ? CAdESSignatureType::parallel : CAdESSignatureType::matrioska;
        CAdESService service;
        QList<QByteArray> envelope = co_await service.signCAdES(document, field);
        co_return envelope;
    };
    backend.signXAdES = [](Document document, std::optional<QByteArray> content,
                           bool timestamp) -> QCoro::Task<QByteArray> {
        XAdESField field;
        field.timestamp = timestamp;
        field.content = std::move(content);
        XAdESService service;
        const QByteArray xml = co_await service.signXAdES(document, field);
        co_return xml;
    };
    backend.requestTimestampToken = [](Document document) -> QCoro::Task<QByteArray> {
        TimestampService service;
        const QByteArray token = co_await service.requestTimestampToken(document);
        co_return token;
    };
    // A plain function, not a coroutine: it blocks its thread until the ZIP is built.
    backend.buildDetached = [](QString name, QByteArray content, QByteArray token) {
        return TimestampService::buildDetached(name, content, token);
    };
    return backend;
}

AnalysisBackend AnalysisBackend::services() {
    AnalysisBackend backend;
    // Hands back the service's own task without awaiting it, so no extra coroutine frame is needed
    // here.
    backend.analyze = [](Document document) { return SignatureService::instance().analyze(std::move(document)); };
    return backend;
}
