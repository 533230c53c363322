#include "signatures/service/cades_service.h"

#include "core/coded_exception.h"
#include "core/large_buffer.h"
#include "core/models/multidoc_document.h"
#include "core/models/signer.h"
#include "core/trace_event.h"
#include "core/worker.h"
#include "pdf/sha256_state.h"
#include "signatures/analysis/document_cades.h"
#include "signatures/cms/pkcs7.h"
#include "signatures/cms/pkcs7_builder.h"
#include "signatures/service/byte_view.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

QString toString(CAdESSignatureType type) {
    return type == CAdESSignatureType::parallel ? QStringLiteral("CAdESSignatureType.parallel")
                                                : QStringLiteral("CAdESSignatureType.matrioska");
}

CAdESService::CAdESService(ServiceCalls::SignCades signCades)
    : logger_(Logger::padded(QStringLiteral("CAdESService"))), signCades_(std::move(signCades)) {}

namespace {

using Pieces = QList<QByteArray>;

// What the new signer covers: the content of the earlier envelope for a parallel signature, else
// the bytes themselves.
struct Covered {
    Pieces content;
    QString digest;  // SHA-256, base64
};

// The worker half before the service's call. Values in, values out. The bytes the intake read
// hashed at the start of the content are taken from its digest.
Covered cover(Pieces content, std::shared_ptr<const cms::Pkcs7> envelope,
              std::shared_ptr<const pdf::Sha256State> read) {
    Covered covered;
    if (envelope) {
        const cms::Bytes inner = *envelope->encapsulatedContent();
        QByteArray copy = largeBuffer(qsizetype(inner.size()));
        copy.append(reinterpret_cast<const char*>(inner.data()), qsizetype(inner.size()));
        covered.content = {copy};
    } else {
        covered.content = std::move(content);
    }
    std::unique_ptr<pdf::Sha256State> digest;
    if (!envelope && !covered.content.isEmpty())
        digest = pdf::Sha256State::continuing(read.get(), byteSpan(covered.content.front()));
    const std::size_t done = digest ? digest->length() : 0;
    if (!digest)
        digest = std::make_unique<pdf::Sha256State>(nullptr);
    for (qsizetype i = 0; i < covered.content.size(); ++i)
        digest->update(byteSpan(covered.content[i]).subspan(i == 0 ? done : 0));
    covered.digest = QString::fromLatin1(toByteArray(digest->digest()).toBase64());
    return covered;
}

// The worker half after it: the service's signer re-packed around the content, beside the signers
// of the earlier envelope when there is one.
Pieces buildEnvelope(Pieces covered, std::shared_ptr<const cms::Pkcs7> envelope, QByteArray answer) {
    const cms::Pkcs7 signature = cms::Pkcs7::fromDer(byteSpan(answer));
    if (!signature.signerInfoSet())
        throw std::runtime_error("the service's CMS has no signer infos");
    cms::Pkcs7Builder builder;
    if (envelope) {
        for (const auto& certificate : envelope->certificates())
            builder.addCertificate(certificate);
        for (const auto& crl : envelope->crls())
            builder.crls.push_back(crl);
        if (envelope->signerInfoSet())
            builder.addSignerInfoSet(*envelope->signerInfoSet());
    }
    for (const auto& certificate : signature.certificates())
        builder.addCertificate(certificate);
    for (const auto& crl : signature.crls())
        builder.crls.push_back(crl);
    builder.addSignerInfoSet(*signature.signerInfoSet());
    const cms::der::Enclosing around = builder.enclose(piecesSize(covered));
    return enclosedPieces(around, std::move(covered));
}

// The DER that a ".p7m" saved as text encodes, or the bytes as they are. DER starts with a
// SEQUENCE: only text is joined to be read.
Pieces p7mAsDer(Pieces content) {
    const auto first =
        std::find_if(content.cbegin(), content.cend(), [](const QByteArray& piece) { return !piece.isEmpty(); });
    if (first == content.cend() || first->front() == '\x30')
        return content;
    const QByteArray whole = MultidocDocument::joinPieces(content);
    const auto der = p7mDerFromText(byteSpan(whole));
    return der ? Pieces{toByteArray(*der)} : content;
}

}  // namespace

QCoro::Task<QList<QByteArray>> CAdESService::signCAdES(std::shared_ptr<MultidocDocument> document, CAdESField field) {
    // Copies: the work in a worker suspends the call, and a caller may let the service go meanwhile.
    const auto signCades = signCades_;
    const Logger logger = logger_;
    TraceEvent trace(QStringLiteral("SIGN.CADES "));
    const QString previousName = document ? document->signedName : QString();
    try {
        if (!document)
            throw std::runtime_error("no document to sign");
        Pieces content =
            field.content ? std::move(*field.content) : Pieces{ServiceCalls::contentToSign(document.get(), {})};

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
                     QStringLiteral("|IN:%1").arg(piecesSize(content)));

        // Hashing and building run off the UI thread: a large file would freeze the window.
        auto read = content.isEmpty() ? nullptr : document->content.digestOf(content.front());
        Covered covered = co_await Worker::run(cover, std::move(content), envelope, std::move(read));
        const QByteArray answer =
            co_await signCades(Signer::instance().auth, covered.digest, field.timestamp, field.ltv, false);
        Pieces out = co_await Worker::run(buildEnvelope, std::move(covered.content), envelope, answer);

        document->setSignedName(envelope ? document->getSignedP7mParallel() : document->getSignedP7mMatrioska());
        trace.append(QStringLiteral("|OUT:%1|").arg(piecesSize(out)) + document->signedName);
        trace.traceCall(logger);
        co_return out;
    } catch (...) {
        // The earlier output name stays: without one a later save would propose the source file.
        if (document)
            document->signedName = previousName;
        ServiceCalls::rethrowAsQlc(trace, logger, QStringLiteral("C.CADES.SIGN"));
    }
}
