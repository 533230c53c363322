// The road of one signing request through the program's own screens, as a user walks it,
// against the simulator: the program starts, the user signs in with a user id and password,
// uploads a PDF, places a visible field with the PAdES command and drags it on the page, presses
// Complete, types the OTP the simulator sent, confirms, watches the progress and saves the signed
// file, which pdfsig and qpdf then check. Every step leaves a screenshot at 1200 x 800.

#include "signing_road_fixture.h"

#include "core/message_errors.h"
#include "omni/panels/confirm/otp_field.h"
#include "widgets/my_text.h"

#include <QLabel>

#include "pdf_checks.h"

namespace {

// The first road also in the dark theme.
class FirstSigningRoad : public SigningRoad {};

TEST_P(FirstSigningRoad, CredentialsUploadFieldOtpAndSave) {
    const QString sourcePath = sourcePdf(QStringLiteral("contratto.pdf"), 2);
    oneFieldPlaced(sourcePath);
    if (HasFatalFailure())
        return;
    typeSentOtp(QStringLiteral("06-otp"));
    if (HasFatalFailure())
        return;

    // Confirm: the run shows its progress (the service takes its time over the signature), then
    // asks where to save.
    const QString target = QDir(out).filePath(QStringLiteral("contratto-signed.pdf"));
    sim.injectFault({{"path", "/svc/QUILLORA/v1/sign/signature/signCADES"}, {"delayMs", 1500}, {"times", 1}});
    confirmAndSave(target, {target}, [&] { watchProgress(QStringLiteral("07-progress")); });
    if (HasFatalFailure())
        return;
    // The signed document is read again; nothing is left to sign, so Complete goes.
    expectAllSignedAndDrawn(QStringLiteral("contratto-signed.pdf"));
    shoot(QStringLiteral("08-saved"));

    // The saved file passes the independent tools, and the source is as it was.
    const PdfsigReport report = pdfsig(target);
    EXPECT_EQ(report.signatures, 1) << report.text.toStdString();
    EXPECT_EQ(report.valid, 1) << report.text.toStdString();
    EXPECT_EQ(report.cadesDetached, 1) << report.text.toStdString();
    const ToolResult check = qpdfCheck(target);
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    QFile original(sourcePath);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), source);
    ASSERT_FALSE(dialogs.calls.empty());
    EXPECT_EQ(dialogs.calls.back().kind, QStringLiteral("saveAs"));
    expectSignatureShownAsPopplerDrawsIt(target);
}

// A CAdES envelope of one PDF and a timestamp of another, saved together into a folder.
TEST_P(SigningRoad, CadesEnvelopeAndTimestampIntoAFolder) {
    signedIn();
    if (HasFatalFailure())
        return;
    const QString first = sourcePdf(QStringLiteral("offerta.pdf"), 1);
    const QByteArray firstBytes = source;
    upload(first, 1, QStringLiteral("10-first"));
    if (HasFatalFailure())
        return;
    command("cades");
    const QString second = sourcePdf(QStringLiteral("verbale.pdf"), 1);
    upload(second, 2, QStringLiteral("11-second"));
    if (HasFatalFailure())
        return;
    ASSERT_EQ(DocumentsStack::instance().selectedIndex, 2);
    command("timestamp");
    shoot(QStringLiteral("12-cades-timestamp"));

    typeSentOtp(QStringLiteral("13-otp"));
    if (HasFatalFailure())
        return;

    // Two documents: the program asks for a folder.
    const QString folder = saveFolder();
    const QString envelope = QDir(folder).filePath(QStringLiteral("offerta.pdf.p7m"));
    const QString stamped = QDir(folder).filePath(QStringLiteral("verbale.pdf.tsd"));
    confirmAndSave(folder, {envelope, stamped});
    if (HasFatalFailure())
        return;
    expectAllSignedAndDrawn();
    shoot(QStringLiteral("14-saved"));
    EXPECT_EQ(dialogs.calls.back().kind, QStringLiteral("chooseFolder"));

    expectEnvelopeOf(envelope, firstBytes);
    const ToolResult tsd = runTool("openssl", {"asn1parse", "-inform", "DER", "-in", stamped});
    EXPECT_EQ(tsd.exitCode, 0) << tsd.output.toStdString();
    EXPECT_TRUE(tsd.output.contains("timestampedData") || tsd.output.contains("1.2.840.113549.1.9.16.1.31"))
        << tsd.output.left(400).toStdString();
}

// What Confirm tells for an OTP the service refuses, for none and for one too short, and whether
// it spends the OTP: a refused one is asked of the service, turns the field red with the "019"
// line, and Cancel, then Complete, sends a new one; none or too few digits ask the service
// nothing, say so, and the same OTP still signs after them. The page is turned: the signature
// shows upright on it.
TEST_P(SigningRoad, WhatConfirmTellsAndWhetherItSpendsTheOtp) {
    oneFieldPlaced(sourcePdf(QStringLiteral("contratto.pdf"), {{612, 792, 90, {}}}));
    if (HasFatalFailure())
        return;
    openConfirmation();
    if (HasFatalFailure())
        return;
    const QString openPath = QStringLiteral("/svc/QUILLORA/v1/sign/authentication/openSignatureSession");
    const QString sendPath = QStringLiteral("/svc/QUILLORA/v1/sign/authentication/sendMeOTP");
    const QString refused = MessageErrors::signing(QStringLiteral("019")) + QStringLiteral(" [019]");
    const QString missing = LocaleService::instance().translate(QStringLiteral("form.complete.extauth.required"));
    const struct {
        const char* name;
        QString typed;  // empty: the OTP the service refuses
        QString line;
        bool spent;
    } rows[] = {{"refused", QString(), refused, true},
                {"empty", QStringLiteral(""), missing, false},
                {"too-few-digits", QStringLiteral("12345"), missing, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t opens = sim.requests(openPath).size();
        const std::size_t sends = sim.requests(sendPath).size();
        const QString typed =
            row.spent ? (sentOtp == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000"))
                      : row.typed;
        otpField->clear();
        QTest::keyClicks(otpField, typed);
        click(find<MyButton>("confirm"));
        MyText* line = nullptr;
        ASSERT_TRUE(until([&] { return (line = find<MyText>("footerError")) && line->text() == row.line; }, 30000))
            << "the footer says " << (line ? line->text().toStdString() : "nothing");
        settle(300);
        EXPECT_EQ(sim.requests(openPath).size(), opens + (row.spent ? 1 : 0));
        EXPECT_TRUE(static_cast<OtpField*>(otpField->parentWidget())->error());
        shoot(QStringLiteral("20-otp-") + QLatin1String(row.name));
        // Cancel, then Complete: a new OTP only for the one spent.
        click(find<MyButton>("cancel"));
        ASSERT_TRUE(until([&] { return !dialog()->isVisible(); })) << "the dialog stays";
        const QString before = sentOtp;
        openConfirmation();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(sim.requests(sendPath).size(), sends + (row.spent ? 1 : 0));
        EXPECT_EQ(sentOtp != before, row.spent);
        EXPECT_FALSE(find<MyText>("footerError"));
    }

    const QString target = QDir(out).filePath(QStringLiteral("contratto-signed.pdf"));
    QTest::keyClicks(otpField, sentOtp);
    confirmAndSave(target, {target});
    if (HasFatalFailure())
        return;
    expectAllSignedAndDrawn(QStringLiteral("contratto-signed.pdf"));
    shoot(QStringLiteral("21-saved"));
    const PdfsigReport report = pdfsig(target);
    EXPECT_EQ(report.valid, 1) << report.text.toStdString();
    expectSignatureShownAsPopplerDrawsIt(target);
}

// The service opens the signing session after the run has stopped waiting for it ("C001"): the
// OTP is spent. Confirm again with the OTP gets "019", whose text says how to get a new OTP, and
// with an empty field the footer asks for the OTP and nothing goes to the service; the field keeps
// the OTP's label before the digits after every failure, and Cancel, then Complete, does send a
// new OTP.
// The confirmation's failures in every look.
class LateAnswerRoad : public SigningRoad {};

TEST_P(LateAnswerRoad, ALateAnswerSpendsTheOtpAndTheFieldKeepsItsLabel) {
    useVirtualClock();
    oneFieldPlaced(sourcePdf(QStringLiteral("contratto.pdf"), 1));
    if (HasFatalFailure())
        return;
    typeSentOtp(QStringLiteral("30-otp"));
    if (HasFatalFailure())
        return;
    const QLabel* label = static_cast<OtpField*>(otpField->parentWidget())->prefix();
    const QString sentLabel = label->text();
    ASSERT_TRUE(sentLabel.endsWith(QStringLiteral(" - "))) << sentLabel.toStdString();
    OmniBloc* bloc = OmniBloc::of(dialog());
    // Confirm, then the footer's line once the run that follows has failed.
    const auto confirmFails = [&](const std::function<void()>& meanwhile = {}) {
        const SigningStatePtr before = bloc->state();
        click(find<MyButton>("confirm"));
        if (meanwhile)
            meanwhile();
        MyText* error = nullptr;
        const bool failed = until([&] {
            const SigningStatePtr now = bloc->state();
            return now != before && now->stateType == OmniStateType::failed &&
                   (error = find<MyText>("footerError")) != nullptr;
        });
        EXPECT_TRUE(failed) << "the run did not fail";
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), sentLabel);
        return failed ? error->text() : QString();
    };

    const QString open = QStringLiteral("/svc/QUILLORA/v1/sign/authentication/openSignatureSession");
    sim.injectFault({{"path", open.toStdString()}, {"delayMs", 4000}, {"times", 1}});
    // The run gives up on the session's opening while the service still holds its answer.
    const QString late = confirmFails([&] {
        EXPECT_TRUE(until([&] { return !sim.requests(open).empty(); })) << "no session opened";
        clock->advance(61'000);
    });
    EXPECT_TRUE(late.endsWith(QStringLiteral(" [C001]"))) << late.toStdString();
    shoot(QStringLiteral("31-late-answer"));

    // The whole text on its one line for the OTP typed; for none, the footer's request for it.
    const QString spent = MessageErrors::signing(QStringLiteral("019")) + QStringLiteral(" [019]");
    EXPECT_EQ(confirmFails(), spent);
    shoot(QStringLiteral("32-spent-otp"));
    otpField->clear();
    const std::size_t opens = sim.requests(open).size();
    click(find<MyButton>("confirm"));
    settle(300);
    MyText* missing = find<MyText>("footerError");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->text(), LocaleService::instance().translate(QStringLiteral("form.complete.extauth.required")));
    EXPECT_EQ(sim.requests(open).size(), opens);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), sentLabel);
    shoot(QStringLiteral("33-no-otp"));

    const QString sendPath = QStringLiteral("/svc/QUILLORA/v1/sign/authentication/sendMeOTP");
    const std::size_t sends = sim.requests(sendPath).size();
    const QString spentOtp = sentOtp;
    click(find<MyButton>("cancel"));
    ASSERT_TRUE(until([&] { return !dialog()->isVisible(); })) << "the dialog stays";
    openConfirmation();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(until([&] { return sim.requests(sendPath).size() == sends + 1; })) << "no new OTP";
    EXPECT_NE(lastOtp("mrossi"), spentOtp);
}

INSTANTIATE_TEST_SUITE_P(Looks, FirstSigningRoad, ::testing::ValuesIn(kRoadLooks), lookName);
INSTANTIATE_TEST_SUITE_P(Languages, SigningRoad, ::testing::ValuesIn(kRoadLanguages), lookName);
INSTANTIATE_TEST_SUITE_P(Looks, LateAnswerRoad, ::testing::ValuesIn(kEveryLook), lookName);

}  // namespace
