/*
 * Shows a PDF and a .p7m envelope next to each other in one window and keeps a picture of that
 * window for each look the suite runs with. The test first fills the singleton services with
 * signature settings, documents and fields, has the viewers created, then moves each viewer into
 * the host's layout. Some field calls work on the selected document, so the selection has to be
 * right before they are made. Page pictures arrive while events run, which is why the test waits
 * for them before it grabs the window and counts the overlays.
 */
#include "omni_fixture.h"

#include "core/locale_service.h"
#include "core/models/document_signature.h"
#include "core/models/signature_preference.h"
#include "core/models/signature_settings.h"
#include "omni/view/binding/signing_field.h"
#include "screenshot.h"
#include "test_output.h"
#include "theme_fixture.h"
#include "virtual_time.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace {

// A simple appearance picture: a name over a line.
QByteArray appearancePng() {
    QImage image(300, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(34);
    font.setItalic(true);
    p.setFont(font);
    p.setPen(QColor(0xFF1A237E));
    p.drawText(QRect(0, 0, 300, 80), Qt::AlignCenter, QStringLiteral("Mario Rossi"));
    p.drawLine(30, 82, 270, 82);
    // Painting ends before the image is read, so no drawing is still pending when it is encoded.
    p.end();
    QByteArray png;
    // The buffer writes straight into the byte array, which therefore holds the encoded picture
    // once the save is done.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class WorkspaceFieldsPicture : public ViewerTest, public ::testing::WithParamInterface<Look> {};

// Two documents side by side as a person sees them: a two-page PDF with a selected field to
// sign and the box of an existing signature, and a .p7m with its stack of envelope levels.
TEST_P(WorkspaceFieldsPicture, FieldsBoxesAndLevels) {
    const StartUpLook look(GetParam().dark);
    VirtualTime time;
    LocaleService::instance().changeNow(GetParam().language);
    auto settings = std::make_shared<SignatureSettings>();
    settings->key = QStringLiteral("def-a");
    settings->preference->completeImage = appearancePng();
    // Height over width of the picture, 100 / 300; the field's size set further down keeps it with
    // 75 / 225.
    settings->preference->ratio = 1.0 / 3;
    Signer::instance().signatureSettings = {settings, std::make_shared<SignatureSettings>()};
    Signer::instance().signatureSettings[1]->key = QStringLiteral("def-b");

    DocumentsStack& stack = DocumentsStack::instance();
    const auto pdf = stack.addNativeFile(QStringLiteral("/docs/contract.pdf"), samplePdfBytes(2));
    const auto p7m = stack.addNativeFile(QStringLiteral("/docs/contract.pdf.p7m.p7m"), QByteArray("envelope"));
    // The content is plain text and no real envelope, so the number of levels is set by hand,
    // before the viewers are created.
    p7m->p7mLevels = 2;
    runTask(MultidocViewers::instance().createPdfHandles());

    FieldsService& fields = FieldsService::instance();
    // The call that adds the field to sign is given no document, so the PDF must be selected
    // first.
    MultidocService::instance().setDocSelected(pdf->index);
    auto signature = std::make_shared<DocumentSignature>();
    signature->id = QStringLiteral("Signature1");
    signature->appearance.squares.push_back({1, 60, 600, 260, 660});
    fields.addSignatureBox(*pdf, pdf->index, pdf->fileName, signature);
    const auto field = fields.addSignPadesHandle();
    ASSERT_TRUE(field);
    // The upper bound is included: two levels give three names, for j = 0, 1 and 2.
    for (int j = 0; j <= 2; ++j)
        fields.addCaDESCommandHandle(p7m->key, 2, p7m->getFileNameLevel(j));
    auto envelopeSignature = std::make_shared<DocumentSignature>();
    envelopeSignature->id = QStringLiteral("Signature1");
    envelopeSignature->level = 1;
    fields.addSignatureBox(*p7m, p7m->index, p7m->fileName, envelopeSignature);
    MultidocService::instance().setDocSelected(pdf->index);
    fields.selectField(*field);

    host->resize(1200, 800);
    auto* layout = new QHBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    std::vector<std::shared_ptr<PdfViewerBinding>> bindings;
    // This order puts the PDF on the left and makes it bindings[0], which the zooms and overlay
    // counts below rely on.
    for (const auto& doc : {pdf, p7m}) {
        auto binding = MultidocViewers::instance().getHandle(doc->index);
        ASSERT_TRUE(binding && binding->_viewer);
        layout->addWidget(binding->_viewer);
        bindings.push_back(binding);
    }
    host->show();
    for (const auto& binding : bindings)
        ASSERT_TRUE(spinUntil([&] { return binding->_viewer->isReady() && binding->_viewer->hasPicture(1); }));
    // The clock is moved by hand and events run next, so the field's own placement is over before
    // a position is set; in the other order it could replace that position.
    time.advance(100);
    QCoreApplication::processEvents();  // the new field's placement
    field->position.setLTWH(470, 330, 225, 75);
    bindings[0]->_viewerController->setZoom(0.72, QPointF(314, 760));
    bindings[1]->_viewerController->setZoom(0.9, QPointF(314, 400));
    // A zoom can change which page is current, so the wait is for that page's picture, or page 1
    // when none is reported.
    for (const auto& binding : bindings) {
        binding->invalidate();
        ASSERT_TRUE(
            spinUntil([&] { return binding->_viewer->hasPicture(binding->_viewer->currentPage().value_or(1)); }));
    }
    QCoreApplication::processEvents();

    // Under a real display the window is taken from the screen, else drawn off-screen.
    QImage shot;
    if (QGuiApplication::platformName() == QStringLiteral("xcb") && host->windowHandle()) {
        // The result is not checked: if the window is still not exposed at the timeout, the grab
        // is tried all the same.
        spinUntil([&] { return host->windowHandle()->isExposed(); }, 5000);
        QCoreApplication::processEvents();
        shot = host->screen()->grabWindow(host->winId()).toImage();
    }
    if (shot.isNull())
        shot = host->grab().toImage();
    // Platform and look are both in the file name, so the runs do not overwrite each other's
    // pictures.
    keepScreenshot(*host, shot,
                   QStringLiteral("workspace_fields_%1_%2.png")
                       .arg(QGuiApplication::platformName(), GetParam().name(QLatin1Char('_'))));
    // The field, the box and the first two level boxes have controls; the last level draws nothing.
    EXPECT_EQ(bindings[0]->_viewer->pageOverlays(1).size(), 2u);
    EXPECT_EQ(bindings[1]->_viewer->pageOverlays(1).size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Looks, WorkspaceFieldsPicture, ::testing::ValuesIn(kEveryLook), lookName);

}  // namespace
