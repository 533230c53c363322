// PDFs protected by a password, on the program's own screens against the simulator: what cannot
// be signed is refused with its reason before any OTP is sent, and what can still be signed is.

#include "signing_road_fixture.h"

#include "documents/fields_service.h"
#include "widgets/snack_bar.h"

namespace {

class EncryptedPdfRoad : public SigningRoad {
protected:
    // The OTPs the simulator has sent the user so far.
    std::size_t otpsSent() { return sim.control("/otps", {{"user", "mrossi"}})["otps"].size(); }
    // A PDF of the user's, encrypted by qpdf with these passwords (an empty user password lets
    // every reader open it); `escaped` writes the trailer's key as "/Encr#79pt", the same name.
    QString encryptedPdf(const QString& name, const QString& userPassword, bool escaped) {
        const QString plain = sourcePdf(QStringLiteral("plain-") + name, 1);
        const QString path = QFileInfo(plain).dir().filePath(name);
        const ToolResult made = runTool("qpdf", {"--encrypt", userPassword, "owner", "256", "--", plain, path});
        EXPECT_EQ(made.exitCode, 0) << made.output.toStdString();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        source = file.readAll();
        if (escaped) {
            // The trailer follows the cross-reference table: no offset moves.
            EXPECT_EQ(source.count("/Encrypt"), 1);
            source.replace("/Encrypt", "/Encr#79pt");
            file.seek(0);
            file.write(source);
        }
        return path;
    }
    // Until the snack bar shows that text.
    bool told(const QString& text) {
        return until(
            [&] {
                SnackBar* bar = SnackBar::current(window.get());
                return bar && bar->text() == text;
            },
            10000);
    }
};

TEST_P(EncryptedPdfRoad, WhatCannotBeSignedIsRefusedBeforeAnyOtp) {
    signedIn();
    if (HasFatalFailure())
        return;
    LocaleService& l10n = LocaleService::instance();
    struct Case {
        const char* name;
        const char* userPassword;
        const char* reasonKey;  // shown on upload (the file is refused) or on PAdES
        bool taken;
        bool escaped;
    } cases[] = {
        {"escaped-name.pdf", "", RefusedFile::kPadesEncrypted, true, true},
        {"owner-only.pdf", "", RefusedFile::kPadesEncrypted, true, false},
        {"user-password.pdf", "user", RefusedFile::kPassword, false, false},
    };
    int documents = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = encryptedPdf(QString::fromLatin1(c.name), QString::fromLatin1(c.userPassword), c.escaped);
        const QString reason = l10n.translateParams(QString::fromLatin1(c.reasonKey), {QString::fromLatin1(c.name)});
        if (c.taken) {
            upload(path, ++documents, QStringLiteral("60-") + QString::fromLatin1(c.name));
            if (HasFatalFailure())
                return;
            command("pades");
        } else {
            dialogs.choose(path);
            if (auto* zone = find<OmniDrag>("omni.drag"))
                click(zone, zone->area().center());
            else
                command("upload");
        }
        EXPECT_TRUE(told(reason)) << "not told: " << reason.toStdString();
        shoot(QStringLiteral("61-refused-") + QString::fromLatin1(c.name));
        EXPECT_EQ(FieldsService::instance().numSigningFields(), 0);
        EXPECT_FALSE(find("web.complete")) << "Complete offered for what cannot be signed";
        EXPECT_EQ(otpsSent(), 0u);
        EXPECT_EQ(DocumentsStack::instance().numActiveDoc(), documents + 1);
    }

    // The file's bytes can still take a CAdES envelope, which keeps them as they are.
    const QString ownerOnly = QDir(out).filePath(QStringLiteral("source/owner-only.pdf"));
    QFile file(ownerOnly);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    command("cades");
    typeSentOtp(QStringLiteral("62-cades-otp"));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(otpsSent(), 1u);
    const QString target = QDir(out).filePath(QStringLiteral("owner-only.pdf.p7m"));
    confirmAndSave(target, {target});
    if (HasFatalFailure())
        return;
    expectEnvelopeOf(target, bytes);
}

INSTANTIATE_TEST_SUITE_P(Looks, EncryptedPdfRoad, ::testing::ValuesIn(kRoadLooks), lookName);

}  // namespace
