// The whole road through the program's screens, as a new user walks it: a file dropped on the
// drop zone, two PDFs and an XML opened by the upload command, a visible field on each PDF, a
// CAdES envelope of one PDF and a timestamp of the other, XAdES on the XML, Complete, the OTP,
// Confirm, the progress and the save into a folder. Every saved file passes the tool its format
// wants, and opened again in the workspace its new signatures read valid in the details view.
// The branches: the service refuses the second document, and inactivity ends the session.

#include "signing_road_fixture.h"

#include "core/locale_service.h"
#include "core/models/signer.h"
#include "documents/multidoc_service.h"
#include "omni/bloc/omni_bloc.h"
#include "platform/pdfview/pdf_page_view.h"
#include "platform/window_service.h"
#include "verify/view/signatures_details_responsive.h"
#include "widgets/my_card.h"
#include "widgets/my_text.h"
#include "widgets/snack_bar.h"

#include "asn1_checks.h"
#include "pdf_checks.h"

#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocumentFragment>

#include <algorithm>

namespace {

class WholeRoad : public SigningRoad {
protected:
    // The texts a user reads in the visible labels and text controls under that widget.
    static QStringList texts(QWidget* under) {
        QStringList read;
        const auto plain = [](const QString& rich) { return QTextDocumentFragment::fromHtml(rich).toPlainText(); };
        for (QWidget* w : under->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(under))
                continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                read << plain(label->text());
            else if (auto* text = qobject_cast<MyText*>(w))
                read << plain(text->text());
        }
        return read;
    }
    // The document of that file name, selected by its tile in the documents tab.
    void select(const QString& fileName) {
        const DocumentsStack::Document doc = document(fileName);
        ASSERT_TRUE(doc) << "no document " << fileName.toStdString();
        // A document read again after its signature shows its tile once it is rendered.
        QWidget* tile = nullptr;
        until([&] { return (tile = tileOf(doc)) != nullptr; }, 30000);
        ASSERT_TRUE(tile) << "no tile of " << fileName.toStdString();
        // The user scrolls the documents tab up or down to the tile.
        if (QScrollArea* area = scrollAreaOf(tile)) {
            QScrollBar* bar = area->verticalScrollBar();
            const int top = tile->mapTo(area->widget(), QPoint()).y();
            if (top < bar->value() || top + tile->height() > bar->value() + area->viewport()->height())
                bar->setValue(top);
        }
        click(tile);
        ASSERT_TRUE(until([&] { return MultidocService::instance().getDocSelectedKey() == doc->key; }, 10000))
            << fileName.toStdString() << " not selected";
        // The selection ends once the viewer shows the document; a tap before would be undone.
        ASSERT_TRUE(workspaceSettled()) << "the selection of " << fileName.toStdString() << " did not end";
        settle(300);
    }

    // Taps the first signature (or envelope level) shown on the selected document's page and
    // reads the details view that opens: the key of its result.
    QString details(const QString& step) {
        const QString docKey = MultidocService::instance().getDocSelectedKey();
        FieldHoverArea* tap = nullptr;
        until(
            [&] {
                for (SigningField* field : window->findChildren<SigningField*>(QStringLiteral("SigningField"))) {
                    ResizebleField* box = field->field();
                    if (!box || !field->isVisibleTo(window.get()) || box->pdfFieldHandle->getDocKey() != docKey)
                        continue;
                    if ((tap = box->tapArea ? box->tapArea : box->verifyButton))
                        return true;
                }
                return false;
            },
            30000);
        if (!tap)
            return QStringLiteral("<no signature on the page>");
        click(tap);
        auto* view = static_cast<SignaturesDetailsResponsive*>(workspace()->layer(WebPage::signatureDetails));
        QWidget* result = nullptr;
        until(
            [&] {
                result = view->isVisible() && view->isOpen()
                             ? view->findChild<QWidget*>(QStringLiteral("details.result"))
                             : nullptr;
                return result != nullptr;
            },
            30000);
        if (!result)
            return QStringLiteral("<no details>");
        settle(500);
        shoot(step);
        // The view may have been built again meanwhile.
        result = view->findChild<QWidget*>(QStringLiteral("details.result"));
        if (!result)
            return QStringLiteral("<no details after a rebuild>");
        const QString key = result->property("key").toString();
        auto* close = view->findChild<QWidget*>(QStringLiteral("details.close"));
        if (close)
            click(close);
        until([&] { return !view->isOpen() || !view->isVisible(); }, 10000);
        return key;
    }

    // The signature token inside a ".tsd" passes openssl ts -verify over the content it stamps.
    void expectTimestampOver(const QString& tsd, const QString& content) {
        const QByteArray bytes = readAll(tsd);
        const std::vector<Asn1Line> lines = asn1parse(tsd);
        std::optional<Asn1Line> token;
        for (std::size_t i = 1; i < lines.size() && !token; ++i)
            if (lines[i].text.contains(QStringLiteral(":pkcs7-signedData")))
                token = lines[i - 1];
        ASSERT_TRUE(token) << "no token in " << tsd.toStdString();
        const QString tokenPath = tsd + QStringLiteral(".token");
        QFile file(tokenPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.mid(token->offset, token->length));
        file.close();
        const ToolResult r = runTool(
            "openssl", {"ts", "-verify", "-data", content, "-in", tokenPath, "-token_in", "-CAfile", sim.caFile()});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains("Verification: OK")) << r.output.toStdString();
    }

    void refusedOnTheSecond();
    QByteArray firstBytes, secondBytes;

    void expectSignedPdf(const QString& path, int signatures, const QByteArray& sourceBytes) {
        const PdfsigReport report = pdfsig(path);
        EXPECT_EQ(report.signatures, signatures) << path.toStdString() << "\n" << report.text.toStdString();
        EXPECT_EQ(report.valid, signatures) << path.toStdString() << "\n" << report.text.toStdString();
        const ToolResult check = qpdfCheck(path);
        EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
        EXPECT_TRUE(readAll(path).startsWith(sourceBytes)) << path.toStdString() << " changed the source's bytes";
    }
};

TEST_P(WholeRoad, DropUploadFieldsEnvelopeTimestampXmlSaveReopenAndDetails) {
    signedIn();
    if (HasFatalFailure())
        return;

    const QString note = sourceFile(QStringLiteral("allegato.txt"), "Allegato al contratto.\n");
    const QString contract = sourcePdf(QStringLiteral("contratto.pdf"), 2);
    const QByteArray contractBytes = source;
    const QString offer = sourcePdf(QStringLiteral("offerta.pdf"), 1);
    const QByteArray offerBytes = source;
    const QString invoice = sourceFile(QStringLiteral("fattura.xml"),
                                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<Fattura><Numero>17</Numero><Totale>120.00</Totale></Fattura>\n");
    drop({note}, 1, QStringLiteral("04-dropped"));
    if (HasFatalFailure())
        return;
    upload(QStringList{contract, offer, invoice}, 4, QStringLiteral("05-uploaded"));
    if (HasFatalFailure())
        return;

    select(QStringLiteral("contratto.pdf"));
    placeField(QStringLiteral("06-contract-field"));
    command("cades");
    shoot(QStringLiteral("07-contract-cades"));
    select(QStringLiteral("offerta.pdf"));
    placeField(QStringLiteral("08-offer-field"));
    command("timestamp");
    shoot(QStringLiteral("09-offer-timestamp"));
    select(QStringLiteral("fattura.xml"));
    command("xades");
    shoot(QStringLiteral("10-xml"));
    if (HasFatalFailure())
        return;

    typeSentOtp(QStringLiteral("12-otp"), QStringLiteral("11-complete"));
    if (HasFatalFailure())
        return;
    const QString folder = saveFolder();
    const auto saved = [&](const char* name) { return QDir(folder).filePath(QLatin1String(name)); };
    const QStringList outputs{saved("contratto.pdf.p7m"), saved("offerta-signed.pdf"), saved("offerta.pdf.tsd"),
                              saved("fattura-signed.xml")};
    // The service takes its time over the first signatures, after the timestamp: the bar rises
    // step by step as the documents are signed.
    sim.injectFault({{"path", "/svc/QUILLORA/v1/sign/signature/signCADES"}, {"delayMs", 700}, {"times", 3}});
    std::vector<int> percents;
    confirmAndSave(folder, outputs, [&] { percents = watchProgress(QStringLiteral("13-progress")); });
    if (HasFatalFailure())
        return;
    std::string seen = "the bar showed";
    for (int percent : percents)
        seen += ' ' + std::to_string(percent) + " %";
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << seen;
    EXPECT_GE(std::count_if(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }), 2) << seen;
    expectAllSignedAndDrawn();
    shoot(QStringLiteral("14-saved"));
    // The dropped note had nothing to sign: nothing of it is written.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              QStringList({"contratto.pdf.p7m", "fattura-signed.xml", "offerta-signed.pdf", "offerta.pdf.tsd"}));

    // The envelope holds the contract with its visible signature.
    const QString unwrapped = QDir(out).filePath(QStringLiteral("contratto-signed.pdf"));
    const ToolResult cms = runTool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", outputs[0],
                                               "-CAfile", sim.caFile(), "-purpose", "any", "-out", unwrapped});
    EXPECT_EQ(cms.exitCode, 0) << cms.output.toStdString();
    expectSignedPdf(unwrapped, 1, contractBytes);
    expectSignedPdf(outputs[1], 1, offerBytes);
    expectTimestampOver(outputs[2], offer);
    const ToolResult xml =
        runTool("xmlsec1", {"--verify", "--trusted-pem", sim.caFile(), "--enabled-key-data", "x509", outputs[3]});
    EXPECT_EQ(xml.exitCode, 0) << xml.output.toStdString();
    EXPECT_TRUE(readAll(outputs[3]).contains("<Numero>17</Numero>"));
    for (const QString& original : {contract, offer})
        EXPECT_TRUE(readAll(original).startsWith("%PDF")) << "the source " << original.toStdString() << " changed";
    EXPECT_EQ(readAll(contract), contractBytes);
    EXPECT_EQ(readAll(offer), offerBytes);

    // Opened again, each new signature reads valid.
    const int before = DocumentsStack::instance().numActiveDoc() - 1;
    upload(QStringList{outputs[0], outputs[1]}, before + 2, QStringLiteral("15-reopened"));
    if (HasFatalFailure())
        return;
    select(QStringLiteral("offerta-signed.pdf"));
    EXPECT_EQ(details(QStringLiteral("16-details-pdf")), QStringLiteral("verify.modal.result.success"));
    select(QStringLiteral("contratto.pdf.p7m"));
    EXPECT_EQ(details(QStringLiteral("17-details-p7m")), QStringLiteral("verify.modal.result.success"));
}

// Two PDFs with a field each, Complete, the OTP and Confirm; the service refuses the second
// signature. Leaves the dialog showing the error; firstBytes and secondBytes keep the sources.
void WholeRoad::refusedOnTheSecond() {
    signedIn();
    if (HasFatalFailure())
        return;
    const QString first = sourcePdf(QStringLiteral("contratto.pdf"), 1);
    firstBytes = source;
    const QString second = sourcePdf(QStringLiteral("offerta.pdf"), 1);
    secondBytes = source;
    upload(QStringList{first, second}, 2, QStringLiteral("40-documents"));
    if (HasFatalFailure())
        return;
    select(QStringLiteral("contratto.pdf"));
    placeField(QStringLiteral("41-first-field"));
    select(QStringLiteral("offerta.pdf"));
    placeField(QStringLiteral("42-second-field"));
    if (HasFatalFailure())
        return;

    sim.injectFault({{"path", "/svc/QUILLORA/v1/sign/signature/signCADES"},
                     {"after", 1},
                     {"times", 1},
                     {"errorCode", "027"},
                     {"errorMessage", "Firma rifiutata"}});
    typeSentOtp(QStringLiteral("43-otp"));
    if (HasFatalFailure())
        return;
    click(find<MyButton>("confirm"));
    MyText* error = nullptr;
    ASSERT_TRUE(until([&] { return (error = find<MyText>("footerError")) && !error->text().isEmpty(); }, 60000))
        << "no error";
    EXPECT_TRUE(error->text().contains(QStringLiteral("027"))) << error->text().toStdString();
    // The failed dialog stays as it came, with the error and Cancel and Confirm for a new OTP:
    // no loading turns it into another meanwhile.
    bool closeOffered = false;
    ASSERT_TRUE(workspaceSettled([&] { closeOffered = closeOffered || find<MyButton>("close"); }))
        << "the workspace did not settle after the failure";
    EXPECT_TRUE(find<MyButton>("cancel") && find<MyButton>("confirm") && find<QLineEdit>("otp"))
        << "no Cancel, Confirm or OTP after the failure";
    EXPECT_FALSE(closeOffered) << "the failed dialog offered Close";
    EXPECT_EQ(find<MyText>("footerError"), error);
    shoot(QStringLiteral("44-refused"));
}

// The service refuses the second document: its code shows in the footer, the first document
// waits signed and unsaved, and its save command writes what the service signed.
TEST_P(WholeRoad, TheServiceRefusesTheSecondDocument) {
    refusedOnTheSecond();
    if (HasFatalFailure())
        return;
    DocumentsStack::Document signedFirst, refused;
    for (const auto& d : DocumentsStack::instance().getDocuments())
        (d->fileName == QLatin1String("contratto.pdf") ? signedFirst : refused) = d;
    ASSERT_TRUE(signedFirst && refused);
    EXPECT_TRUE(signedFirst->isSignedUnsaved);
    EXPECT_FALSE(refused->isSignedUnsaved);
    EXPECT_EQ(QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files), QStringList()) << "saved after a failure";

    click(find<MyButton>("cancel"));
    ASSERT_TRUE(until([&] { return !dialog()->isVisible(); }, 10000));
    // Once the dialog has gone, the signed document is drawn again: its tile is back and can be
    // selected, and its details show the signature the service made before anything is saved.
    expectDrawnAgain(QStringLiteral("contratto.pdf"));
    select(QStringLiteral("contratto.pdf"));
    shoot(QStringLiteral("45-signed-unsaved"));
    EXPECT_EQ(details(QStringLiteral("46-details-signed-unsaved")).toStdString(), "verify.modal.result.success");

    // Complete again: only the refused document is left to sign.
    openConfirmation();
    if (HasFatalFailure())
        return;
    LocaleService& l10n = LocaleService::instance();
    const auto tr = [&](const char* key) { return l10n.translate(QString::fromLatin1(key)); };
    const QStringList read = texts(dialog());
    const QString result = tr("form.complete.docs.tosign.1n.a") + "1" + tr("form.complete.docs.tosign.1n.b") + "2" +
                           tr("form.complete.docs.tosign.1n.c") + tr("form.complete.docs.tosign.1n.d") +
                           tr("form.complete.docs.tosign.1n.e");
    const QString padesCount = tr("form.complete.pades.number.1") + "1" + tr("form.complete.pades.number.2");
    EXPECT_TRUE(read.contains(result)) << read.join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(std::any_of(read.begin(), read.end(), [&](const QString& t) { return t.startsWith(padesCount); }))
        << read.join(QStringLiteral(" / ")).toStdString();
    shoot(QStringLiteral("47-complete-again"));
    click(find<MyButton>("cancel"));
    ASSERT_TRUE(until([&] { return !dialog()->isVisible(); }, 10000));
    // The save command asks for a folder.
    const QString folder = saveFolder();
    const QString target = QDir(folder).filePath(QStringLiteral("contratto-signed.pdf"));
    dialogs.choose(folder);
    command("save");
    ASSERT_TRUE(until([&] { return QFile::exists(target) && !signedFirst->isSignedUnsaved; }, 30000))
        << "not saved; the folder holds " << QDir(folder).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_EQ(dialogs.calls.back().kind, QStringLiteral("chooseFolder"));
    expectDrawnAgain(QStringLiteral("contratto-signed.pdf"));
    shoot(QStringLiteral("48-saved"));
    expectSignedPdf(target, 1, firstBytes);
}

// Confirm pressed again in the failed dialog signs what is left, and both documents are saved,
// each with its one signature.
TEST_P(WholeRoad, ARefusedRunConfirmedAgainSignsTheRest) {
    refusedOnTheSecond();
    if (HasFatalFailure())
        return;
    const QString folder = saveFolder();
    const QString first = QDir(folder).filePath(QStringLiteral("contratto-signed.pdf"));
    const QString second = QDir(folder).filePath(QStringLiteral("offerta-signed.pdf"));
    // The run opened a session with the OTP: the user types the next one the device gives.
    const QString otp = newOtp("mrossi");
    ASSERT_FALSE(otp.isEmpty());
    otpField = find<QLineEdit>("otp");
    ASSERT_TRUE(otpField) << "no OTP field after the refusal";
    otpField->selectAll();
    QTest::keyClicks(otpField, otp);
    confirmAndSave(folder, {first, second});
    if (HasFatalFailure())
        return;
    expectAllSignedAndDrawn();
    shoot(QStringLiteral("49-saved-after-retry"));
    expectSignedPdf(first, 1, firstBytes);
    expectSignedPdf(second, 1, secondBytes);
}

// A user who leaves the workspace alone is signed out after the session's time-out and finds the
// login page with the service's session-expired message.
TEST_P(WholeRoad, InactivityEndsTheSession) {
    useVirtualClock();
    oneFieldPlaced(sourcePdf(QStringLiteral("contratto.pdf"), 1));
    if (HasFatalFailure())
        return;
    // The clock has followed the few seconds since the sign-in; the shell's own test pins the
    // exact 600 s.
    clock->advance(570'000);
    settle();
    EXPECT_TRUE(workspace() && workspace()->isVisible()) << "signed out too early";
    clock->advance(30'000);
    ASSERT_TRUE(until([&] { return find<QLineEdit>("userid") != nullptr; }, 10000)) << "no login page";
    EXPECT_EQ(Signer::instance().session.errorCode, QStringLiteral("140"));
    SnackBar* bar = nullptr;
    const bool shown = until([&] { return (bar = SnackBar::current(window.get())) != nullptr; }, 5000);
    shoot(QStringLiteral("50-session-expired"));
    ASSERT_TRUE(shown) << "no message";
    EXPECT_EQ(bar->text(), LocaleService::instance().translate(QStringLiteral("code.error.session.expired")));
    EXPECT_TRUE(DocumentsStack::instance().isEmpty());
}

// The road of a file that is not a PDF, in every look.
class EnvelopeRoad : public WholeRoad {
protected:
    // The selected document's preview card shows alone: around it, beyond its shadow, the page
    // is one colour, with no picture of the file's kind sticking out.
    void expectCardAlone(const QString& step) {
        MyCard* card = nullptr;
        ASSERT_TRUE(until([&] { return (card = find<MyCard>("preview.card")) != nullptr; })) << "no preview card";
        ASSERT_TRUE(workspaceSettled());
        shoot(step);
        const QImage shot = window->grab().toImage();
        const QRect box = card->boxRect().translated(card->mapTo(window.get(), QPoint())).toAlignedRect();
        QSet<QRgb> around;
        const QRect outer = box.adjusted(-50, -50, 50, 50), inner = box.adjusted(-30, -30, 30, 30);
        for (int y = outer.top(); y <= outer.bottom(); ++y)
            for (int x = outer.left(); x <= outer.right(); ++x)
                if (!inner.contains(x, y))
                    around.insert(shot.pixel(x, y));
        EXPECT_EQ(around.size(), 1) << step.toStdString() << ": " << around.size() << " colours around the card";
    }
};

// A text file signed into an envelope, and the envelope opened again: each time the body shows
// the preview card alone over the envelope's page.
TEST_P(EnvelopeRoad, AnEnvelopeShowsItsPreviewCardAlone) {
    signedIn();
    if (HasFatalFailure())
        return;
    const QString note = sourceFile(QStringLiteral("note.txt"), "Una nota da firmare.\n");
    upload(note, 1, QStringLiteral("50-note"));
    if (HasFatalFailure())
        return;
    command("cades");
    typeSentOtp(QStringLiteral("51-otp"));
    if (HasFatalFailure())
        return;
    const QString envelope = QDir(out).filePath(QStringLiteral("note.txt.p7m"));
    confirmAndSave(envelope, {envelope});
    if (HasFatalFailure())
        return;
    expectAllSignedAndDrawn(QStringLiteral("note.txt.p7m"));
    expectCardAlone(QStringLiteral("52-signed"));
    if (HasFatalFailure())
        return;

    const QString copy = QDir(saveFolder()).filePath(QStringLiteral("note.txt.p7m"));
    ASSERT_TRUE(QFile::copy(envelope, copy));
    upload(copy, 2, QStringLiteral("53-opened"));
    if (HasFatalFailure())
        return;
    expectCardAlone(QStringLiteral("54-opened"));

    // At the window's smallest size the page fits beside the right pane, so the viewer offers no
    // sideways scrolling.
    window->resize(WindowService::kMinimumWidth, WindowService::kMinimumHeight);
    PdfPageView* view = nullptr;
    for (PdfPageView* v : window->findChildren<PdfPageView*>())
        if (v->isVisibleTo(window.get()))
            view = v;
    ASSERT_TRUE(view);
    const auto pageFits = [&] {
        const QRectF seen = view->visibleRect(), page = view->pageRect(1);
        return page.left() >= seen.left() && page.right() <= seen.right();
    };
    EXPECT_TRUE(until(pageFits, 5000)) << "the page runs past the view, " << view->width() << " wide";
    settle(500);
    keepScreenshot(*window, QDir(out).filePath(QStringLiteral("55-smallest.png")));
}

INSTANTIATE_TEST_SUITE_P(Languages, WholeRoad, ::testing::ValuesIn(kRoadLanguages), lookName);
INSTANTIATE_TEST_SUITE_P(Looks, EnvelopeRoad, ::testing::ValuesIn(kEveryLook), lookName);

}  // namespace
