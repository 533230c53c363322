#include "signatures/service/cades_service.h"

#include "core/coded_exception.h"
#include "core/models/multidoc_document.h"
#include "core/models/signer.h"
#include "core/trace_event.h"
#include "core/worker.h"
#include "signatures/analysis/document_cades.h"
#include "signatures/cms/hash_algorithm.h"
#include "signatures/cms/pkcs7.h"
#include "signatures/cms/pkcs7_builder.h"
#include "signatures/service/byte_view.h"

#include <optional>
#include <stdexcept>

QString toString(CAdESSignatureType type) {
    return type == CAdESSignatureType::parallel ? QStringLiteral("CAdESSignatureType.parallel")
                                                : QStringLiteral("CAdESSignatureType.matrioska");
}

CAdESService::CAdESService(ServiceCalls::SignCades signCades)
    : logger_(Logger::padded(QStringLiteral("CAdESService"))), signCades_(std::move(signCades)) {}

namespace {

// The worker half of an envelope: the service's signer re-packed around the content, beside the
// signers of the earlier envelope when there is one. Values in, values out.
QByteArray buildEnvelope(QByteArray content, std::shared_ptr<const cms::Pkcs7> envelope, QByteArray answer) {
    const cms::Pkcs7 signature = cms::Pkcs7::fromDer(byteSpan(answer));
    if (!signature.signerInfoSet())
        throw std::runtime_error("the service's CMS has no signer infos");
    cms::Pkcs7Builder builder;
    std::optional<cms::Bytes> encapsulated;
    if (envelope) {
        encapsulated = envelope->encapsulatedContent();
        for (const auto& certificate : envelope->certificates())
            builder.certificates.push_back(certificate);
        for (const auto& crl : envelope->crls())
            builder.crls.push_back(crl);
        if (envelope->signerInfoSet())
            builder.addSignerInfoSet(*envelope->signerInfoSet());
    }
    for (const auto& certificate : signature.certificates())
        builder.certificates.push_back(certificate);
    for (const auto& crl : signature.crls())
        builder.crls.push_back(crl);
    builder.addSignerInfoSet(*signature.signerInfoSet());
    const auto covered = encapsulated ? std::span<const std::uint8_t>(*encapsulated) : byteSpan(content);
    return enclosed(builder.enclose(covered), covered);
}

// The SHA-256 digest of what is signed, in base64: the envelope's content for a parallel
// signature, else the bytes themselves.
QString digestText(QByteArray content, std::shared_ptr<const cms::Pkcs7> envelope) {
    std::optional<cms::Bytes> encapsulated;
    if (envelope)
        encapsulated = envelope->encapsulatedContent();
    const auto covered = encapsulated ? std::span<const std::uint8_t>(*encapsulated) : byteSpan(content);
    return QString::fromLatin1(toByteArray(cms::digestOf(cms::HashAlgorithm::sha256, covered)).toBase64());
}

// The DER that a ".p7m" saved as text encodes, or the bytes as they are.
QByteArray p7mAsDer(QByteArray content) {
    const auto der = p7mDerFromText(byteSpan(content));
    return der ? toByteArray(*der) : content;
}

}  // namespace

QCoro::Task<QByteArray> CAdESService::signCAdES(std::shared_ptr<MultidocDocument> document, CAdESField field) {
    // Copies: the work in a worker suspends the call, and a caller may let the service go meanwhile.
    const auto signCades = signCades_;
    const Logger logger = logger_;
    TraceEvent trace(QStringLiteral("SIGN.CADES "));
    const QString previousName = document ? document->signedName : QString();
    try {
        QByteArray content = ServiceCalls::contentToSign(document.get(), field.content);

        std::shared_ptr<const cms::Pkcs7> envelope;
        if (field.signatureType == CAdESSignatureType::parallel) {
            if (document->pkcs7) {
                envelope = document->pkcs7;
                if (!envelope->encapsulatedContent())
                    throw std::runtime_error("a parallel signature needs an envelope with its content attached");
            } else {
                field.signatureType = CAdESSignatureType::matrioska;
            }
        }
        // A ".p7m" saved as base64 or PEM is wrapped as the DER it encodes, so that every level
        // of the result is DER.
        if (!envelope && document->isP7m)
            content = co_await Worker::run(p7mAsDer, std::move(content));
        trace.append(QStringLiteral("|") + toString(field.signatureType) +
                     QStringLiteral("|IN:%1").arg(content.size()));

        // Hashing and building run off the UI thread: a large file would freeze the window.
        const QString digest = co_await Worker::run(digestText, content, envelope);
        const QByteArray answer =
            co_await signCades(Signer::instance().auth, digest, field.timestamp, field.ltv, false);
        QByteArray out = co_await Worker::run(buildEnvelope, content, envelope, answer);

        document->setSignedName(envelope ? document->getSignedP7mParallel() : document->getSignedP7mMatrioska());
        trace.append(QStringLiteral("|OUT:%1|").arg(out.size()) + document->signedName);
        trace.traceCall(logger);
        co_return out;
    } catch (...) {
        // The earlier output name stays: without one a later save would propose the source file.
        if (document)
            document->signedName = previousName;
        ServiceCalls::rethrowAsQlc(trace, logger, QStringLiteral("C.CADES.SIGN"));
    }
}
