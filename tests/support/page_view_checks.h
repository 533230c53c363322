#pragma once

// The page view against poppler: a part of a page as the view shows it and as pdftoppm draws it
// at the same resolution.

#include "pdf_checks.h"
#include "run_loop.h"
#include "test_output.h"
#include "test_pictures.h"

#include "core/byte_view.h"
#include "pdf/page_geometry.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_types.h"
#include "platform/pdfview/pdf_page_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

// A view of the bytes at the size given, once it has laid out its pages.
inline std::unique_ptr<PdfPageView> shownView(const QByteArray& bytes, QSize size, PdfViewerParams params = {},
                                              const QString& name = QStringLiteral("sample.pdf")) {
    auto view = std::make_unique<PdfPageView>(std::move(params));
    view->resize(size);
    view->show();
    view->openData(bytes, name);
    EXPECT_TRUE(spinUntil([&] { return view->isReady(); }));
    return view;
}

// A signed PDF read back from its file: its bytes, the document they make and its signature fields.
struct SignedPdf {
    explicit SignedPdf(const QString& path)
        : bytes(read(path)), document(pdf::PdfDocument::open(sharedBytes(bytes))), fields(document.signatureFields()) {}

    // The page a placed field stands on.
    const pdf::PdfPage& pageOf(const pdf::PdfFormField& field) const {
        return document.pages().at(std::size_t(field.page.value() - 1));
    }

    QByteArray bytes;
    pdf::PdfDocument document;
    std::vector<pdf::PdfFormField> fields;

private:
    static QByteArray read(const QString& path) {
        QByteArray bytes = readAll(path);
        if (bytes.isEmpty())
            throw std::runtime_error("cannot read " + path.toStdString());
        return bytes;
    }
};

// Where a widget's bounds (from the unrotated page's top-left) land in the view's document
// coordinates, the page turned as it is shown: turning back the other way maps the unrotated page
// onto the page as shown. A widget that does not turn with the page (upright) keeps its size and
// hangs from its upper-left corner.
inline QRectF shownRect(const PdfPageView& view, const pdf::PdfPage& page, const pdf::PdfBounds& b,
                        bool upright = false) {
    const bool across = page.rotation % 180 != 0;
    const double w = b.right - b.left, h = b.bottom - b.top;
    const pdf::PagePlacement shown = pdf::placeOnUnrotatedPage(
        (360 - page.rotation) % 360, across ? page.height() : page.width(), across ? page.width() : page.height(),
        b.left, b.top, upright ? 0 : w, upright ? 0 : h);
    return {view.pageRect(page.number).topLeft() + QPointF(shown.left, shown.top),
            upright ? QSizeF(w, h) : QSizeF(shown.width, shown.height)};
}

// docRect is in the view's document coordinates (pageRect, rectInsidePage). The view is zoomed
// onto it and given until its picture comes within meanBelow (a sharper page may still be on its
// way); what it shows then is kept as <name>.png beside poppler's <name>-<tool>.png.
inline PictureDifference viewAgainstPoppler(PdfPageView& view, const QString& pdfPath, int page, const QRectF& docRect,
                                            double zoom, const QString& name, double meanBelow = 3,
                                            const char* tool = "pdftoppm") {
    const QImage poppler = popplerPage(pdfPath, page, 72 * zoom,
                                       testOutputPath(name + QLatin1Char('-') + QString::fromLatin1(tool)), tool);
    const QRectF onPage = docRect.translated(-view.pageRect(page).topLeft());
    const QRect inPoppler = QRectF(onPage.topLeft() * zoom, onPage.size() * zoom).toAlignedRect();
    // An area of one colour would match a view that shows nothing there.
    if (poppler.isNull() || isPlain(poppler.copy(inPoppler)))
        return {255, 1};
    view.setZoom(zoom, docRect.center());
    const auto difference = [&] {
        const QPointF at = (docRect.topLeft() - view.visibleRect().topLeft()) * view.zoom();
        return alignedDifference(view.grab().toImage(), QRect(at.toPoint(), inPoppler.size()), poppler, inPoppler, 1,
                                 2);
    };
    spinUntil([&] { return difference().mean < meanBelow; }, 10000);
    view.grab().save(testOutputPath(name + QStringLiteral(".png")));
    return difference();
}
