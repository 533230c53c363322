#pragma once

// PDFs signed visibly as the program saves them: the signature writer's fields with a picture of
// the signer's name and date, signed by the test signer.

#include "pdf_samples.h"
#include "test_cms_signer.h"

#include "pdf/page_geometry.h"
#include "pdf/signature_writer.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <vector>

// A field on the page as shown: points from its top-left corner.
struct ShownField {
    int page = 1;  // 1-based
    double x = 0, y = 0, width = 150, height = 45;
};

// The picture of a signature: a framed pale yellow box with two lines of text, at pixelsPerPoint.
inline pdf::RgbaImage signaturePicture(double width, double height, double pixelsPerPoint) {
    QImage image(int(width * pixelsPerPoint), int(height * pixelsPerPoint), QImage::Format_RGBA8888);
    image.fill(QColor(0xFF, 0xEC, 0xAA));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1A, 0x3C, 0x7A), 2 * pixelsPerPoint));
    p.drawRect(QRectF(image.rect()).adjusted(pixelsPerPoint, pixelsPerPoint, -pixelsPerPoint, -pixelsPerPoint));
    QFont font;
    font.setPixelSize(int(10 * pixelsPerPoint));
    p.setFont(font);
    p.setPen(QColor(0x10, 0x10, 0x10));
    p.drawText(image.rect().adjusted(0, 0, 0, -image.height() / 2), Qt::AlignCenter,
               QStringLiteral("Firmato da Mario Rossi"));
    p.drawText(image.rect().adjusted(0, image.height() / 2, 0, 0), Qt::AlignCenter, QStringLiteral("il 16-12-2026"));
    p.end();
    const auto* bits = image.constBits();
    return pdf::RgbaImage::fromRgba(image.width(), image.height(),
                                    std::vector<std::uint8_t>(bits, bits + image.sizeInBytes()));
}

// The sample pages with one signed field each as asked, one update per field.
inline QByteArray visiblySignedPdf(const std::vector<SamplePage>& pages, const std::vector<ShownField>& fields,
                                   double pixelsPerPoint = 2) {
    static const TestCmsSigner signer;
    pdf::SignatureWriter writer{pdf::SharedBytes(makeSamplePdf(pages))};
    for (const ShownField& f : fields) {
        const SamplePage& page = pages.at(std::size_t(f.page - 1));
        pdf::SignatureFieldRequest request;
        request.name = "Signature1";
        request.page = f.page;
        const auto at = pdf::placeOnUnrotatedPage(page.rotate, page.width, page.height, f.x, f.y, f.width, f.height);
        request.left = at.left;
        request.top = at.top;
        request.width = at.width;
        request.height = at.height;
        request.rotation = page.rotate;
        request.image = signaturePicture(f.width, f.height, pixelsPerPoint);
        request.signerName = "Mario Rossi";
        request.signingTimeMs = 1'797'379'200'000;
        auto prepared = writer.prepare(request);
        const auto cms = signer.signDigest(prepared.digest());
        writer.add(std::move(prepared), cms);
    }
    const auto bytes = writer.bytes().joined();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}
