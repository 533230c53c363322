// The details view on an envelope the test has the simulator sign, read back by the analysis
// with the simulator's certificate checks, as a user reopening a signed file sees it.

#include "../../omni/panels/right_pane/right_pane_fixture.h"
#include "../../signatures/service/test_documents.h"

#include "core/models/multidoc_document.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/panels/right_pane/field_rows.h"
#include "signatures/analysis/signature_service.h"
#include "signatures/cms/pkcs7.h"
#include "signatures/service/byte_view.h"
#include "signatures/service/cades_service.h"
#include "verify/view/signatures_details_responsive.h"
#include "widgets/my_text.h"

#include "simulator_signer.h"

namespace {

QString shown(QWidget* in, const char* name) {
    QWidget* w = in->findChild<QWidget*>(QLatin1String(name));
    MyText* t = w ? (qobject_cast<MyText*>(w) ? qobject_cast<MyText*>(w) : w->findChild<MyText*>()) : nullptr;
    return t ? t->text() : QStringLiteral("<none>");
}

class SignedFileDetails : public RightPaneTest {
protected:
    // A signature session of that user, with the OTP the simulator sent.
    void openSessionAs(const QString& user, const QString& password) {
        Signer& signer = Signer::instance();
        // The second signer's call arrives with the first signer's session still open, so that one
        // is closed before the user changes.
        if (!signer.session.sessionId.isEmpty())
            runTask(SignatureService::instance().closeSignatureSession());
        signer.auth.userId = user;
        signer.auth.password = password;
        signer.session.init();
        runTask(SignatureService::instance().prepareAuthentication());
        // The OTP is looked up by the otpUuid read after prepareAuthentication, and must be in
        // place before the session opens. As a member it outlives this method and lasts through
        // the signing that follows.
        otp.emplace(sentOtp(sim, user, signer.session.otpUuid));
        runTask(SignatureService::instance().openSignatureSession());
        // A failure here returns from this method only. The caller goes on, so the test body has
        // to check for it.
        ASSERT_FALSE(signer.session.sessionId.isEmpty());
    }

    // Mario Rossi signs a PDF with a signature timestamp, Anna Bianchi beside him.
    QByteArray twoParallelSignatures() {
        addSecondSigner(sim);
        useSimulatorSigner(sim);
        openSessionAs(QStringLiteral("mrossi"), QStringLiteral("Password1"));
        CAdESField stamped;
        stamped.timestamp = true;
        const QByteArray nested = MultidocDocument::joinPieces(
            runTask(CAdESService().signCAdES(testDocument(QStringLiteral("deed.pdf"), samplePdfBytes(1)), stamped)));
        openSessionAs(QStringLiteral("abianchi"), QStringLiteral("Password6"));
        auto envelope = testDocument(QStringLiteral("deed.pdf.p7m"), nested);
        // The second signing gets the first envelope parsed as well as its bytes, since a parallel
        // signature joins the signers already there.
        envelope->pkcs7 = std::make_shared<cms::Pkcs7>(cms::Pkcs7::fromDer(byteSpan(nested)));
        CAdESField parallel;
        // No timestamp is asked for here, which is why Anna Bianchi's report is expected at level
        // B and Mario Rossi's at level T.
        parallel.signatureType = CAdESSignatureType::parallel;
        const QByteArray both = MultidocDocument::joinPieces(runTask(CAdESService().signCAdES(envelope, parallel)));
        runTask(SignatureService::instance().closeSignatureSession());
        return both;
    }

    // The envelope opened and analysed, and each signer's report as the user sees it.
    void showBothSigners(const QByteArray& signedFile, const QString& look);

    // Declared before the OTP, so it is destroyed after it.
    TestSimulator sim;
    std::optional<SigningRunOtp> otp;
};

}  // namespace

TEST_F(SignedFileDetails, TwoParallelSignaturesAsTheAnalysisReadsThem) {
    const QByteArray signedFile = twoParallelSignatures();
    // A fatal assertion inside a helper does not stop this body, so without the check a failed
    // session would lead on to analysing a bad file.
    if (HasFatalFailure())
        return;
    keepTestOutput(QStringLiteral("details-deed-signed.pdf.p7m"), signedFile);
    inEveryLook([&](const QString& look) { showBothSigners(signedFile, look); });
}

void SignedFileDetails::showBothSigners(const QByteArray& signedFile, const QString& look) {
    open();
    useSimulatorServices(sim);
    auto doc = add(QStringLiteral("deed-signed.pdf.p7m"), signedFile, 1);
    // The bytes are a signature envelope around the PDF, not a PDF themselves.
    doc->isPdf = false;
    runTask(SignatureService::instance().analyze(doc));
    const DocumentSignatures* analysed = DocumentsSignatures::instance().find(doc->key);
    ASSERT_TRUE(analysed);
    ASSERT_EQ(analysed->signatures.size(), 2u);
    FieldsService::Handle rossi, bianchi;
    for (const auto& s : analysed->signatures) {
        auto box = FieldsService::instance().addSignatureBox(*doc, doc->index, doc->fileName, s);
        ASSERT_TRUE(box);
        (s->getSignerName() == QLatin1String("Mario Rossi") ? rossi : bianchi) = box;
    }
    // Any name but Mario Rossi lands in bianchi, so two signatures by the same signer leave one
    // handle null and stop here.
    ASSERT_TRUE(rossi && bianchi);

    const struct {
        FieldsService::Handle field;
        const char* type;
        const char* name;
    } cases[] = {{rossi, "CAdES,  CAdES_BASELINE_T,  RSA with SHA256", "Mario Rossi"},
                 {bianchi, "CAdES,  CAdES_BASELINE_B,  RSA with SHA256", "Anna Bianchi"}};
    // Bianchi's pass starts with Rossi's report still open, so it also covers the change from one
    // signer to the other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is set before the state goes out, so that the view opens on this signer.
        FieldsService::instance().selectedSignedKey = c.field->key;
        // One second of slack for a time shown in whole seconds: a report opened at 10:00:05.700
        // and shown as 10:00:05 would otherwise fall before its own start.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1000);
        bloc->emitNew(updatedState<FieldSignedSelectedState>());
        QCoreApplication::processEvents();
        const QDateTime after = QDateTime::currentDateTimeUtc();
        auto& view = *static_cast<SignaturesDetailsResponsive*>(page->layer(WebPage::signatureDetails));
        ASSERT_TRUE(view.isOpen());
        QWidget* card = view.card();
        // The simulator's verdict: a good certificate of its own CA; verified when the report opened.
        EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("details.result"))->property("key").toString(),
                  QStringLiteral("verify.modal.result.success"));
        EXPECT_EQ(shown(card, "details.type"), QLatin1String(c.type));
        const QString verified = shown(card, "details.verified");
        ASSERT_TRUE(verified.endsWith(QStringLiteral(" (UTC)"))) << verified.toStdString();
        // The suffix " (UTC)" is six characters. With Z in its place, "10:00:05 (UTC)" becomes
        // "10:00:05Z" and is parsed as UTC, not as local time.
        const QDateTime at = QDateTime::fromString(verified.chopped(6) + QLatin1Char('Z'), Qt::ISODate);
        EXPECT_GE(at, before) << verified.toStdString();
        EXPECT_LE(at, after) << verified.toStdString();
        EXPECT_FALSE(shown(card, "details.issuer").isEmpty());
        // Both sides are booleans: the empty timestamp notice must be absent for Rossi and present
        // for Bianchi.
        EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("details.tsp.empty")) == nullptr, c.field == rossi);
        // Both signers listed beside the report; a tap on the other asks for its report.
        EXPECT_TRUE(view.sideBySide());
        const auto rows = card->findChildren<SignedItem*>();
        ASSERT_EQ(rows.size(), 2);
        QStringList names;
        for (SignedItem* row : rows)
            names << shown(row, "field.signed.name");
        // The order is checked too, and stays the same whichever report is open.
        EXPECT_EQ(names, QStringList({"Mario Rossi", "Anna Bianchi"}));
        shoot(*page, QStringLiteral("signature_details_signed_file_%1_%2")
                         .arg(c.field == rossi ? QStringLiteral("timestamped") : QStringLiteral("parallel"), look));
    }
}
