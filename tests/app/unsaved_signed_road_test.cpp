// Signed documents the user has not saved yet, on the program's own screens against the
// simulator: a cancelled save leaves them signed with their save offered, a sign-out asks what to
// do with them, and a forced logout saves them beside their sources and says where.

#include "signing_road_fixture.h"

#include "auth/view/login_notice.h"
#include "widgets/my_dialog.h"
#include "widgets/snack_bar.h"

#include "pdf_checks.h"
#include "planted_names.h"
#include "run_tool.h"

#include <QLabel>

namespace {

class UnsavedRoad : public SigningRoad {
protected:
    // Complete, the OTP typed and Confirm, with the save dialog (or folder chooser) cancelled, or
    // answering chosen: the dialog stays with its Close button.
    void confirmAndAnswerTheSave(const QString& chosen = {}) {
        openConfirmation();
        if (HasFatalFailure())
            return;
        QTest::keyClicks(otpField, sentOtp);
        if (chosen.isEmpty())
            dialogs.cancel();
        else
            dialogs.choose(chosen);
        click(find<MyButton>("confirm"));
        ASSERT_TRUE(until([&] { return !dialogs.calls.empty() && dialogs.answers.empty(); }, 60000))
            << "no save dialog";
        ASSERT_TRUE(waitFor<MyButton>("close", 10000)) << "the dialog does not stay to say what happened";
        settle(1000);
    }
    // One PAdES field signed, the save dialog cancelled: nothing is written, the dialog says the
    // document is signed and not saved, with no store error, and Save is still offered.
    void signedAndCancelled() {
        oneFieldPlaced(sourcePdf(QStringLiteral("contratto.pdf"), 1));
        if (HasFatalFailure())
            return;
        confirmAndAnswerTheSave();
        if (HasFatalFailure())
            return;
        shoot(QStringLiteral("30-save-cancelled"));
        EXPECT_EQ(QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files), QStringList())
            << "something was written";
        EXPECT_EQ(MultidocService::instance().signProgress.status, SignProgressStatusType::completed);
        EXPECT_EQ(Signer::instance().session.errorCode, QString());
        const QString result = find<QLabel>("result")->text();
        EXPECT_TRUE(result.contains(
            LocaleService::instance().translate(QStringLiteral("form.complete.docs.unsaved.3")).toHtmlEscaped()))
            << result.toStdString();
        EXPECT_FALSE(result.contains(QStringLiteral("C.STORE"))) << result.toStdString();
        EXPECT_EQ(log.containing(QStringLiteral("C.STORE")), QStringList());
        signedDoc = DocumentsStack::instance().getDocuments().back();
        ASSERT_TRUE(signedDoc->isSignedUnsaved);
        temporary = signedDoc->temporaryPath;
        ASSERT_TRUE(QFile::exists(temporary));
        click(find<MyButton>("close"));
        settle(500);
        auto* save = find<WebCommandButton>("command.save");
        ASSERT_TRUE(save);
        EXPECT_TRUE(save->item().enabled);
    }
    // Sign out through the global menu: the question comes up over the workspace.
    MyDialog* signOutAsked(const QString& step) {
        // The menu may still be open from the last time.
        QWidget* logout = find("menu.logout");
        if (!logout) {
            auto* menu = find<WebCommandButton>("command.setting");
            EXPECT_TRUE(menu);
            if (!menu)
                return nullptr;
            click(menu->button());
            logout = waitFor("menu.logout", 5000);
        }
        EXPECT_TRUE(logout);
        if (!logout)
            return nullptr;
        click(logout);
        auto* question = waitFor<MyDialog>("signOutQuestion", 5000);
        EXPECT_TRUE(question) << "no question before the sign-out";
        if (question)
            shoot(step);
        return question;
    }
    bool onLoginPage() {
        return until([&] { return find<QLineEdit>("userid") != nullptr; }, 20000);
    }
    // What a tap at the middle of control reaches is the control itself: nothing lies over it.
    bool uncovered(QWidget* control) const {
        if (!control)
            return false;
        const QPoint middle = control->mapTo(window.get(), control->rect().center());
        QWidget* top = window->childAt(middle);
        return top && (top == control || control->isAncestorOf(top));
    }

    DocumentsStack::Document signedDoc;
    QString temporary;
};

TEST_P(UnsavedRoad, SignOutAsksThenSavesTheSignedDocument) {
    signedAndCancelled();
    if (HasFatalFailure())
        return;
    // Staying keeps everything as it was.
    MyDialog* question = signOutAsked(QStringLiteral("31-sign-out-question"));
    ASSERT_TRUE(question);
    click(question->findChild<MyButton*>(QStringLiteral("signOut.stay")));
    ASSERT_TRUE(until([&] { return !find("signOutQuestion"); }, 5000));
    settle(500);
    EXPECT_TRUE(workspace() && workspace()->isVisible());
    EXPECT_TRUE(signedDoc->isSignedUnsaved);

    // Saving through the save dialog, then signing out.
    question = signOutAsked(QStringLiteral("32-sign-out-again"));
    ASSERT_TRUE(question);
    const QString target = QDir(out).filePath(QStringLiteral("contratto-signed.pdf"));
    dialogs.choose(target);
    click(question->findChild<MyButton*>(QStringLiteral("signOut.save")));
    ASSERT_TRUE(onLoginPage()) << "no login page after the save";
    shoot(QStringLiteral("33-signed-out"));
    EXPECT_EQ(dialogs.calls.back().kind, QStringLiteral("saveAs"));
    const PdfsigReport report = pdfsig(target);
    EXPECT_EQ(report.valid, 1) << report.text.toStdString();
    EXPECT_FALSE(QFile::exists(temporary));
}

TEST_P(UnsavedRoad, SignOutWithoutThemDropsTheSignedDocument) {
    signedAndCancelled();
    if (HasFatalFailure())
        return;
    MyDialog* question = signOutAsked(QStringLiteral("31-sign-out-question"));
    ASSERT_TRUE(question);
    const std::size_t dialogsBefore = dialogs.calls.size();
    click(question->findChild<MyButton*>(QStringLiteral("signOut.discard")));
    ASSERT_TRUE(onLoginPage());
    EXPECT_EQ(dialogs.calls.size(), dialogsBefore) << "a save dialog opened";
    EXPECT_FALSE(QFile::exists(temporary)) << "the user chose to drop it";
    EXPECT_TRUE(DocumentsStack::instance().isEmpty());
}

// A link planted under the name the save dialog proposes, in the folder the PDF came from: the
// save refuses it and writes nothing through it, the dialog says why, and the document waits,
// signed, with its save offered.
TEST_P(UnsavedRoad, APlantedLinkIsRefusedAndTheDialogSaysWhy) {
    const QString pdf = sourcePdf(QStringLiteral("offerta.pdf"), 1);
    const Outside outside(QDir(out).filePath(QStringLiteral("outside")));
    const QString planted = QFileInfo(pdf).dir().filePath(QStringLiteral("offerta-signed.pdf"));
    ASSERT_TRUE(plant(Planted::linkToFile, planted, outside));
    const auto before = outside.snapshot();
    oneFieldPlaced(pdf);
    if (HasFatalFailure())
        return;
    confirmAndAnswerTheSave(planted);
    if (HasFatalFailure())
        return;
    shoot(QStringLiteral("35-save-refused"));
    EXPECT_EQ(dialogs.calls.back().proposedName, QStringLiteral("offerta-signed.pdf"));
    const QString result = find<QLabel>("result")->text();
    EXPECT_TRUE(
        result.contains(LocaleService::instance().translate(QStringLiteral("modal.file.save.refused")).toHtmlEscaped()))
        << result.toStdString();
    EXPECT_EQ(outside.snapshot(), before) << "the save wrote through the link";
    EXPECT_EQ(Outside::entry(planted).left(3), QStringLiteral("120")) << "the link itself was replaced";
    ASSERT_TRUE(DocumentsStack::instance().getDocuments().back()->isSignedUnsaved);
    click(find<MyButton>("close"));
    settle(500);
    auto* save = find<WebCommandButton>("command.save");
    ASSERT_TRUE(save);
    EXPECT_TRUE(save->item().enabled);
}

// Two CAdES envelopes signed and not saved when inactivity ends the session: each is saved
// beside its source under the name its save dialog proposes, an existing file of that name is
// left alone, and the login page says where each went, in a notice of the card that is still
// there a minute later (the user was away) and covers none of the form's controls.
TEST_P(UnsavedRoad, InactivityKeepsSignedEnvelopesBesideTheirSources) {
    useVirtualClock();
    signedIn();
    if (HasFatalFailure())
        return;
    const QString first = sourcePdf(QStringLiteral("offerta.pdf"), 1);
    upload(first, 1, QStringLiteral("40-first"));
    if (HasFatalFailure())
        return;
    command("cades");
    const QString second = sourcePdf(QStringLiteral("verbale.pdf"), 1);
    const QByteArray secondBytes = source;
    upload(second, 2, QStringLiteral("41-second"));
    if (HasFatalFailure())
        return;
    command("cades");
    const QString taken = QFileInfo(second).dir().filePath(QStringLiteral("verbale.pdf.p7m"));
    QFile existing(taken);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("the user's own file");
    existing.close();

    confirmAndAnswerTheSave();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(dialogs.calls.back().kind, QStringLiteral("chooseFolder"));

    clock->advance(601'000);
    ASSERT_TRUE(onLoginPage()) << "no login page";
    EXPECT_TRUE(log.find(QStringLiteral("LOGOUT.FORCED: SESSION.INACTIVITY")));
    LoginNotice* notice = nullptr;
    const bool shown = until([&] { return (notice = find<LoginNotice>("loginNotice")) != nullptr; }, 5000);
    shoot(QStringLiteral("42-kept-on-logout"));
    ASSERT_TRUE(shown) << "no notice";

    const QString keptFirst = QFileInfo(first).dir().filePath(QStringLiteral("offerta.pdf.p7m"));
    const QString keptSecond = QFileInfo(second).dir().filePath(QStringLiteral("verbale.pdf-1.p7m"));
    LocaleService& l10n = LocaleService::instance();
    const QString told =
        QStringList({l10n.translate(QStringLiteral("code.error.session.expired")),
                     l10n.translateParams(QStringLiteral("logout.kept.signed"), {"offerta.pdf.p7m", keptFirst}),
                     l10n.translateParams(QStringLiteral("logout.kept.signed"), {"verbale.pdf.p7m", keptSecond})})
            .join('\n');
    EXPECT_EQ(notice->text(), told);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "the user's own file");
    expectEnvelopeOf(keptSecond, secondBytes);
    EXPECT_TRUE(QFile::exists(keptFirst));
    EXPECT_TRUE(DocumentsStack::instance().isEmpty());

    // The user comes back a minute later: the notice still says where the files went, and
    // nothing lies over the form's controls.
    clock->advance(60'000);
    settle(500);
    shoot(QStringLiteral("43-kept-a-minute-later"));
    ASSERT_EQ(find<LoginNotice>("loginNotice"), notice);
    EXPECT_EQ(notice->text(), told);
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);
    QWidget* signIn = find("loginButton") ? find("loginButton") : find("actionButton");
    ASSERT_TRUE(signIn);
    for (const char* control : {"userid", "password", "settingsButton"})
        EXPECT_TRUE(uncovered(find(control))) << control << " is covered";
    ASSERT_TRUE(uncovered(signIn)) << "the Sign in button is covered";

    // Signing in again takes the notice away with its page, and a later sign-out tells nothing
    // of it.
    auto* pass = find<QLineEdit>("password");
    ASSERT_TRUE(pass);
    QTest::mouseClick(pass, Qt::LeftButton);
    QTest::keyClicks(pass, QStringLiteral("Password1"));
    click(signIn);
    ASSERT_TRUE(until([&] { return workspace() && workspace()->isVisible(); }, 60000)) << "no workspace";
    globalMenuEntry("menu.logout");
    ASSERT_TRUE(onLoginPage()) << "no login page after the sign-out";
    settle(500);
    shoot(QStringLiteral("44-signed-out-again"));
    EXPECT_EQ(find<LoginNotice>("loginNotice"), nullptr) << "the old notice came back";
}

INSTANTIATE_TEST_SUITE_P(Looks, UnsavedRoad, ::testing::ValuesIn(kRoadLooks), lookName);

}  // namespace
