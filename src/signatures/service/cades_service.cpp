#include "signatures/service/cades_service.h"

#include "core/models/signer.h"
#include "core/trace_event.h"
#include "core/models/multidoc_document.h"
#include "core/coded_exception.h"
#include "signatures/service/byte_view.h"
#include "signatures/cms/hash_algorithm.h"
#include "signatures/cms/pkcs7.h"
#include "signatures/cms/pkcs7_builder.h"

#include <stdexcept>

QString toString(CAdESSignatureType type) {
    return type == CAdESSignatureType::parallel ? QStringLiteral("CAdESSignatureType.parallel")
                                                : QStringLiteral("CAdESSignatureType.matrioska");
}

CAdESService::CAdESService(ServiceCalls::SignCades signCades)
    : logger_(Logger::padded(QStringLiteral("CAdESService"))), signCades_(std::move(signCades)) {}

QCoro::Task<QByteArray> CAdESService::signCAdES(std::shared_ptr<MultidocDocument> document, CAdESField field) {
    TraceEvent trace(QStringLiteral("SIGN.CADES "));
    const QString previousName = document ? document->signedName : QString();
    try {
        ServiceCalls::loadContentToSign(document.get());

        std::shared_ptr<const cms::Pkcs7> envelope;
        std::optional<cms::Bytes> encapsulated;
        if (field.signatureType == CAdESSignatureType::parallel) {
            if (document->pkcs7) {
                envelope = document->pkcs7;
                encapsulated = envelope->encapsulatedContent();
                if (!encapsulated)
                    throw std::runtime_error("a parallel signature needs an envelope with its content attached");
            } else {
                field.signatureType = CAdESSignatureType::matrioska;
            }
        }
        const std::span<const std::uint8_t> content =
            encapsulated ? std::span<const std::uint8_t>(*encapsulated) : byteSpan(*document->content);
        trace.append(QStringLiteral("|") + toString(field.signatureType) +
                     QStringLiteral("|IN:%1").arg(content.size()));

        const cms::Bytes digest = cms::digestOf(cms::HashAlgorithm::sha256, content);
        const QByteArray answer =
            co_await signCades_(Signer::instance().auth, QString::fromLatin1(toByteArray(digest).toBase64()),
                                field.timestamp, field.ltv, false);
        const cms::Pkcs7 signature = cms::Pkcs7::fromDer(byteSpan(answer));
        if (!signature.signerInfoSet())
            throw std::runtime_error("the service's CMS has no signer infos");

        cms::Pkcs7Builder builder;
        builder.setContent(content);
        if (envelope) {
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
        const cms::Pkcs7 result = builder.build();
        QByteArray out = toByteArray(result.contentInfo().encoded());

        document->setSignedName(envelope ? document->getSignedP7mParallel() : document->getSignedP7mMatrioska());
        trace.append(QStringLiteral("|OUT:%1|").arg(out.size()) + document->signedName);
        trace.traceCall(logger_);
        co_return out;
    } catch (...) {
        // The earlier output name stays: without one a later save would propose the source file.
        if (document)
            document->signedName = previousName;
        ServiceCalls::rethrowAsQlc(trace, logger_, QStringLiteral("C.CADES.SIGN"));
    }
}
