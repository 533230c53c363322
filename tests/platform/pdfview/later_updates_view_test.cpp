#include "platform/pdfview/pdf_page_view.h"
#include "signatures/analysis/document_pades.h"

#include "../../signatures/analysis/later_updates.h"
#include "page_view_checks.h"
#include "run_loop.h"
#include "test_output.h"
#include "test_pictures.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Page 1 as the program shows it at zoom 1: widgets flattened into a copy, then PDFium.
QImage shownPage(const std::vector<std::uint8_t>& bytes) {
    const auto view = shownView(asQByteArray(bytes), QSize(640, 820));
    view->setZoom(1, view->pageRect(1).center());
    EXPECT_TRUE(spinUntil([&] { return view->hasPicture(1); }));
    // A sharper picture may follow the first.
    spinUntil([] { return false; }, 300);
    const QRectF page = view->pageRect(1).translated(-view->visibleRect().topLeft());
    return view->grab().toImage().copy(page.toRect());
}

// Page 1 as plain QtPdf draws it, with no form pass: widgets left out.
QImage qtPdfPage(const std::vector<std::uint8_t>& bytes) {
    QByteArray data = asQByteArray(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    return document.render(0, QSize(612, 792));
}

// Page 1 as Ghostscript draws it, annotations included; null when it is not installed.
QImage ghostscriptPage(const QString& path, const QString& png) {
    if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
        return {};
    runTool(QStringLiteral("gs"), {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", "-r72", "-dFirstPage=1",
                                   "-dLastPage=1", "-sOutputFile=" + png, path});
    return QImage(png);
}

bool differs(const QImage& a, const QImage& b) {
    return a.size() != b.size() || pictureDifference(a, b, a.rect()).offShare > 0.001;
}

}  // namespace

// What each later update of the analysis's families shows: the program's own view, plain QtPdf and
// poppler, kept under test-output/ to be looked at. In the program's view every update that the
// analysis reads as a change shows something that was not signed: another page, or a widget that
// paints over it. A page with a widget to draw is shown from qpdf's reading of the file, which
// honours generations and follows the entries: families 2 and 4 are drawn on a page whose signature
// has no area, shown by PDFium from the file itself.
TEST(PdfPageView, EachLaterUpdateThatReadsChangedShowsWhatWasNotSigned) {
    const TestCmsSigner signer("Anna Bianchi");
    for (const bool visible : {true, false}) {
        const ShownBase base = shownBase(signer, visible);
        const QString look = visible ? QStringLiteral("visible") : QStringLiteral("no-area");
        const QImage signedPage = shownPage(base.pdf);
        const QString signedName = QStringLiteral("later-view-%1-signed").arg(look);
        signedPage.save(testOutputPath(signedName + QStringLiteral(".png")));
        const QString signedPath = keepTestOutput(signedName + QStringLiteral(".pdf"), asQByteArray(base.pdf));
        const QImage signedPoppler =
            popplerPage(signedPath, 1, 72, testOutputPath(signedName + QStringLiteral("-pdftoppm")));
        const QImage signedGhostscript =
            ghostscriptPage(signedPath, testOutputPath(signedName + QStringLiteral("-gs.png")));
        for (const LaterUpdate& u : laterUpdates(base, signer)) {
            if (visible != (u.family == 1 || u.family == 3))
                continue;
            SCOPED_TRACE(u.what);
            const QString name = QStringLiteral("later-view-%1-%2-%3")
                                     .arg(look)
                                     .arg(u.family)
                                     .arg(QString(u.what).replace(' ', '-').remove(','));
            const QString path = keepTestOutput(name + QStringLiteral(".pdf"), asQByteArray(u.bytes));
            const QImage shown = shownPage(u.bytes);
            shown.save(testOutputPath(name + QStringLiteral(".png")));
            qtPdfPage(u.bytes).save(testOutputPath(name + QStringLiteral("-qtpdf.png")));
            const QImage poppler = popplerPage(path, 1, 72, testOutputPath(name + QStringLiteral("-pdftoppm")));
            EXPECT_FALSE(poppler.isNull());
            const QImage ghostscript = ghostscriptPage(path, testOutputPath(name + QStringLiteral("-gs.png")));
            const auto [analysed, records] = parseAndValidatePadesInIsolate(u.bytes, LogLevel::OFF.value());
            ASSERT_FALSE(analysed.signatures.empty());
            // An added encryption makes the only signature's name read as noise.
            const auto first = analysed.signatures.size() == 1
                                   ? analysed.signatures.begin()
                                   : std::find_if(analysed.signatures.begin(), analysed.signatures.end(),
                                                  [](const SignaturePades& s) { return s.name == "Signature1"; });
            ASSERT_NE(first, analysed.signatures.end());
            EXPECT_EQ(first->changedAfterSigning, !u.reason.empty()) << first->changeReason;
            if (u.reason.empty())
                continue;
            switch (u.shownBy) {
                case ShownBy::program:
                    EXPECT_TRUE(differs(shown, signedPage)) << "shows the signed page";
                    break;
                case ShownBy::poppler:
                    EXPECT_TRUE(differs(poppler, signedPoppler)) << "poppler shows the signed page";
                    break;
                case ShownBy::ghostscript:
                    if (!ghostscript.isNull()) {
                        EXPECT_TRUE(differs(ghostscript, signedGhostscript)) << "Ghostscript shows the signed page";
                    }
                    break;
                case ShownBy::none:
                    break;
            }
        }
    }
}
