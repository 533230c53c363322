// Signs a PDF visibly with poppler, the way a reader other than this program does: poppler draws
// the signature's appearance itself. A tool of the tests only.
//
// poppler-sign IN OUT NSSDIR NICKNAME PAGE X Y WIDTH HEIGHT TEXT LEFTTEXT
// PAGE is 1-based; X, Y, WIDTH, HEIGHT are shares (0-1) of the page as shown, from its top-left.

#include <poppler-form.h>
#include <poppler-qt6.h>

#include <QColor>
#include <QCoreApplication>
#include <QRectF>
#include <QStringList>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 12) {
        std::fprintf(stderr, "usage: poppler-sign IN OUT NSSDIR NICKNAME PAGE X Y WIDTH HEIGHT TEXT LEFTTEXT\n");
        return 2;
    }
    Poppler::setNSSDir(a[3]);
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(a[1]);
    if (!document || document->isLocked()) {
        std::fprintf(stderr, "poppler-sign: cannot read %s\n", qPrintable(a[1]));
        return 1;
    }
    const std::unique_ptr<Poppler::PDFConverter> converter = document->pdfConverter();
    converter->setOutputFileName(a[2]);
    converter->setPDFOptions(converter->pdfOptions() | Poppler::PDFConverter::WithChanges);
    Poppler::PDFConverter::NewSignatureData data;
    data.setCertNickname(a[4]);
    data.setPage(a[5].toInt() - 1);
    data.setBoundingRectangle(QRectF(a[6].toDouble(), a[7].toDouble(), a[8].toDouble(), a[9].toDouble()));
    data.setSignatureText(a[10]);
    data.setSignatureLeftText(a[11]);
    data.setFieldPartialName(QStringLiteral("OtherTool"));
    data.setReason(QStringLiteral("Approvato"));
    data.setFontColor(QColor(0x10, 0x30, 0x80));
    data.setBorderColor(QColor(0x10, 0x30, 0x80));
    data.setBorderWidth(1.5);
    data.setBackgroundColor(QColor(0xE8, 0xF0, 0xFF));
    if (!converter->sign(data)) {
        std::fprintf(stderr, "poppler-sign: signing failed (%d)\n", int(converter->lastError()));
        return 1;
    }
    return 0;
}
