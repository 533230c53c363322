#include "signatures/service/pades_service.h"

#include "core/clock.h"
#include "core/models/multidoc_document.h"
#include "core/models/signer.h"
#include "core/trace_event.h"
#include "core/worker.h"
#include "pdf/page_geometry.h"
#include "pdf/pdf_error.h"
#include "pdf/signature_writer.h"
#include "signatures/service/byte_view.h"

#include <QImage>

#include <cstring>
#include <stdexcept>

namespace {

int degrees(PageRotation rotation) {
    switch (rotation) {
        case PageRotation::Clockwise90:
            return 90;
        case PageRotation::Clockwise180:
            return 180;
        case PageRotation::Clockwise270:
            return 270;
        default:
            return 0;
    }
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The drawn appearance as the writer's samples: one conversion, no encoding on the way.
pdf::RgbaImage samplesOf(const QImage& picture) {
    if (picture.isNull())
        throw pdf::PdfError(pdf::errors::image, "the appearance has no picture");
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    const auto row = std::size_t(rgba.width()) * 4;
    std::vector<std::uint8_t> pixels(row * std::size_t(rgba.height()));
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(pixels.data() + row * std::size_t(y), rgba.constScanLine(y), row);
    return pdf::RgbaImage::fromRgba(rgba.width(), rgba.height(), std::move(pixels));
}

}  // namespace

PAdESService::PAdESService(SignCades signCades, ProgressStep progressStep)
    : logger_(Logger::padded(QStringLiteral("PAdESService"))),
      signCades_(std::move(signCades)),
      progressStep_(std::move(progressStep)) {}

QCoro::Task<QByteArray> PAdESService::sign(QByteArray digest) {
    if (!signCades_)
        throw std::runtime_error("no signing service to sign the PDF digest");
    co_return co_await signCades_(Signer::instance().auth, QString::fromLatin1(digest.toBase64()), timestamp, ltv,
                                  true);
}

namespace {

// The writer over the document's bytes, read once (in a worker) for every field of the step; their
// digest as the intake read carried it goes with them, so that the bytes are not hashed again.
pdf::SignatureWriter openWriter(QByteArray current, std::shared_ptr<const pdf::Sha256State> digest) {
    return pdf::SignatureWriter(sharedBytes(std::move(current)).withDigest(std::move(digest)));
}

// A writer moves through the workers with its latest prepared signature: one thread at a time.
struct Signing {
    pdf::SignatureWriter writer;
    std::optional<pdf::PreparedSignature> prepared;
};

// The next revision with its placeholder, after those already added.
Signing prepareField(Signing signing, PAdESField field, std::string signerName, qint64 nowMs) {
    const auto& pages = signing.writer.pages();
    if (field.page < 1 || field.page > static_cast<int>(pages.size()))
        throw pdf::PdfError(pdf::errors::page, QStringLiteral("page %1 does not exist; the document has %2")
                                                   .arg(field.page)
                                                   .arg(pages.size())
                                                   .toStdString());
    const auto& page = pages[static_cast<std::size_t>(field.page - 1)];
    const int rotation = degrees(field.rotation);
    const auto at =
        pdf::placeOnUnrotatedPage(rotation, page.width(), page.height(), field.x, field.y, field.width, field.height);

    pdf::SignatureFieldRequest request;
    request.name = field.name.toStdString();
    request.page = field.page;
    request.left = at.left;
    request.top = at.top;
    request.width = at.width;
    request.height = at.height;
    request.rotation = rotation;
    request.image = samplesOf(field.image);
    request.signerName = std::move(signerName);
    request.reason = field.reason.toStdString();
    request.signingTimeMs = nowMs;
    signing.prepared = signing.writer.prepare(request);
    return signing;
}

pdf::SignatureWriter embedSignature(Signing signing, QByteArray cms) {
    signing.writer.add(std::move(*signing.prepared), byteSpan(cms));
    return std::move(signing.writer);
}

// The updates after the original, which stays where it is.
QList<QByteArray> updates(pdf::SignatureWriter writer) {
    QList<QByteArray> out;
    const auto& pieces = writer.bytes().pieces;
    for (std::size_t i = 1; i < pieces.size(); ++i)
        out.append(toByteArray(pieces[i].span()));
    return out;
}

}  // namespace

QCoro::Task<QList<QByteArray>> PAdESService::signFields(std::shared_ptr<MultidocDocument> document,
                                                        QList<PAdESField> fields, std::optional<QByteArray> content) {
    const qsizetype inSize = content ? content->size() : document && document->content ? document->content->size() : 0;
    TraceEvent trace(QStringLiteral("SIGN.PADES: FIELDS:%1|IN:%2").arg(fields.size()).arg(inSize));
    try {
        // The service's CMS carries the chain; without a certificate there is nothing to sign with.
        const auto& certificates = Signer::instance().certificate.certificates;
        if (certificates.isEmpty())
            throw std::runtime_error("the signer has no certificate");
        QByteArray current = ServiceCalls::contentToSign(document.get(), content);
        const std::string signerName = Signer::instance().fullName().toStdString();
        // Parsing, drawing and hashing a large PDF take seconds: none of it on the UI thread.
        auto digest = document->content.digestOf(current);
        pdf::SignatureWriter writer = co_await Worker::run(openWriter, current, std::move(digest));
        for (const PAdESField& field : fields) {
            timestamp = field.timestamp;
            ltv = field.ltv;
            trace.append(QStringLiteral("|P%1:NEW|TSP:%2|LTV:%3").arg(field.page).arg(flag(timestamp), flag(ltv)));

            // Built outside the co_await: g++ 12 mishandles temporaries inside a co_await expression.
            Signing next{std::move(writer), std::nullopt};
            const qint64 nowMs = Clock::instance().nowMs();
            Signing signing = co_await Worker::run(prepareField, std::move(next), field, signerName, nowMs);
            const QByteArray digest = toByteArray(signing.prepared->digest());
            const QByteArray cms = co_await sign(digest);
            writer = co_await Worker::run(embedSignature, std::move(signing), cms);
            if (progressStep_)
                progressStep_(QStringLiteral("PADES"));
        }
        QList<QByteArray> pieces = co_await Worker::run(updates, std::move(writer));
        pieces.prepend(current);
        document->setSignedName(document->getSignedPdfName());
        qsizetype outSize = 0;
        for (const QByteArray& piece : pieces)
            outSize += piece.size();
        trace.append(QStringLiteral("|OUT:%1").arg(outSize));
        trace.traceCall(logger_);
        co_return pieces;
    } catch (const std::exception& e) {
        trace.exception(e);
        trace.traceCall(logger_);
        throw;
    }
}
