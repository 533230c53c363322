/*
 * Runs the two confirmation dialogs, with and without an OTP field, against a real workspace bloc
 * on fake services, once for each look. A test adds fields to sign, sends the completion event to
 * open the dialog, then clicks or types and reads back the widgets, the recorded service calls and
 * the shared singletons. Progress of a run is played by writing status and percent into
 * MultidocService, and the session's answer by calling the Signer's session. Time is simulated, so
 * settle() has to follow an action before its effect on the bloc or the dialog can be read.
 * Teardown resets the layout and locale singletons between tests.
 */
#include "../../bloc/omni_bloc_fixture.h"

#include "log_capture.h"
#include "screenshot.h"
#include "test_output.h"
#include "theme_fixture.h"

#include "core/locale_service.h"
#include "core/models/signer.h"
#include "omni/bloc/layout_page.h"
#include "omni/panels/confirm/otp_field.h"
#include "omni/panels/confirm/timestamp_choices_view.h"
#include "omni/panels/confirm/web_authentication.h"
#include "omni/panels/confirm/web_authentication_otp.h"
#include "theme/app_theme.h"
#include "theme/theme_roles.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_button.h"
#include "widgets/my_flex.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QThreadPool>
#include <QValidator>

#include <cmath>
#include <limits>

namespace {

// A workspace page holding a real workspace machine on fake services, with one of the two
// confirmation dialogs over it, in each theme and language.
class ConfirmDialogTest : public OmniBlocTest, public ::testing::WithParamInterface<Look> {
protected:
    // The order matters: look and language are set before any widget exists, the bloc is attached
    // to the page before a dialog is opened on it, and setWindow() needs both page and bloc.
    void SetUp() override {
        OmniBlocTest::SetUp();
        look = std::make_unique<StartUpLook>(GetParam().dark);
        LocaleService::instance().changeNow(GetParam().language);
        page = std::make_unique<QWidget>();
        OmniBloc::provide(page.get(), bloc.get());
        setWindow(1200, 800);
        Signer::instance().perm.tsaMax = QStringLiteral("-1");
        Signer::instance().token.device = QStringLiteral("OTPSMS");
        doc = addRendered(QStringLiteral("contratto.pdf"));
    }
    // The page goes first and takes its dialog with it, while the bloc, the locale and the look
    // they use are still there. The base class is torn down last because it holds the bloc.
    void TearDown() override {
        page.reset();
        LayoutPage::resetInstance();
        LocaleService::resetInstance();
        look.reset();
        OmniBlocTest::TearDown();
    }
    // The page at a window size, with the page layout's frames for it.
    void setWindow(int width, int height) {
        page->resize(width, height);
        LayoutPage::setContext({static_cast<double>(width), static_cast<double>(height)});
        bloc->resizePage(2);
    }
    // The page owns the dialog, so tests keep a plain pointer. Showing the page does not show the
    // dialog: it stays hidden until complete() is called.
    template <typename Dialog>
    Dialog* open() {
        auto* dialog = new Dialog(page.get());
        page->show();
        return dialog;
    }
    static QString tooltip(QWidget* target) { return CustomTooltip::of(target)->text(); }
    // No bar and an empty bar both give an empty string, so a test can check with isEmpty() that
    // no message came.
    QString messageBar() const {
        const SnackBar* bar = SnackBar::current(page.get());
        return bar ? bar->text() : QString();
    }
    // Adds a field to sign on page p1 of the given document, or of the fixture's own when the key
    // is empty. The static counter runs on across tests, so two fields never share an id within
    // one process.
    FieldsService::Handle field(MySignType type, bool tsp = false, const QString& docKey = {}) {
        static int id = 0;
        ++id;
        auto handle = PdfFieldHandle::generic(docKey.isEmpty() ? doc->key : docKey, id, QStringLiteral("p1"), type);
        handle->fieldSettings.tsp = tsp;
        // The service gives its list out as const; the cast lets the test append to that very
        // list, so the dialog and the bloc see the field without a load.
        const_cast<FieldsService::Handles&>(FieldsService::instance().fieldsToSign()).push_back(handle);
        return handle;
    }
    // Three PAdES fields, the first with its own timestamp option on, and one CAdES field with
    // it on, against a quota of 10 of which used are spent.
    void timestampFields(const QString& used) {
        for (int i = 0; i < 3; ++i)
            field(MySignType::pades, i == 0);
        field(MySignType::cades, true);
        Signer::instance().perm.tsaMax = QStringLiteral("10");
        Signer::instance().perm.tsaNumber = used;
    }
    // Lets the machine's handlers and the dialog's refresh run.
    void settle(qint64 ms = 0) {
        for (int i = 0; i < 5; ++i) {
            time.advance(ms);
            ms = 0;
            // A step may wait for a worker (the parse of a PDF before PAdES).
            QThreadPool::globalInstance()->waitForDone();
            QApplication::processEvents();
        }
    }
    // Opens the dialog as the user's Complete does. Sent again after a cancel or a failed run, it
    // opens the same dialog object anew.
    void complete() {
        send(std::make_shared<const AuthenticationEvent>(true));
        settle();
    }
    // Sets what the run would report, then moves the clock by 200 ms so that the timed reading of
    // the progress gets to see it.
    void runReports(SignProgressStatusType status, double percent) {
        MultidocService::instance().signProgress.status = status;
        MultidocService::instance().signProgress.percent = percent;
        settle(200);
    }
    // The OTP dialog after a run with the OTP "111111" that the service refused with a code.
    WebAuthenticationOtp* failedRun(const QString& errorCode) {
        auto* dialog = open<WebAuthenticationOtp>();
        field(MySignType::pades);
        complete();
        QTest::keyClicks(dialog->otpField()->edit(), QStringLiteral("111111"));
        click(button(dialog, "confirm"));
        settle();
        Signer::instance().session.setSessionId(QStringLiteral("S1"));
        Signer::instance().session.callback(errorCode, QStringLiteral("refused"));
        services->running = false;
        runReports(SignProgressStatusType::failed, 0.5);
        return dialog;
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Gives null when the dialog has no button of that name; the name is the widget's object name,
    // not its label.
    static MyButton* button(QWidget* dialog, const char* name) {
        return dialog->findChild<MyButton*>(QString::fromLatin1(name));
    }
    static QString text(QWidget* dialog, const char* name) {
        return dialog->findChild<MyText*>(QString::fromLatin1(name))->text();
    }
    // Asks whether the widget would show if its window did, so a hidden parent counts but the
    // state of the window itself does not. A null widget counts as not shown.
    static bool shown(QWidget* w) { return w && w->isVisibleTo(w->window()); }
    // Counts over statesSeen, which stays empty unless the test connects stateChanged to it first.
    int closings() const {
        return static_cast<int>(std::count_if(statesSeen.begin(), statesSeen.end(),
                                              [](const SigningStatePtr& s) { return isState<SigningCloseState>(s); }));
    }
    // The page with the dialog over it, as the user sees it.
    void screenshot(const QString& name) {
        keepScreenshot(*page, QStringLiteral("confirm-%1-%2.png").arg(name, GetParam().name()));
    }

    // The program's start-up look, made before the dialog.
    std::unique_ptr<StartUpLook> look;
    std::unique_ptr<QWidget> page;
    DocumentsStack::Document doc;
    std::vector<SigningStatePtr> statesSeen;
};

TEST_P(ConfirmDialogTest, HiddenDrawsNothingAndSendsNothing) {
    auto* dialog = open<WebAuthenticationOtp>();
    field(MySignType::pades);
    // An event other than the completion one makes the bloc work with a field present, yet the
    // dialog has to stay hidden and no service may be called.
    send<OnShowDocTabsEvent>();
    settle();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(services->calls.isEmpty());
}

TEST_P(ConfirmDialogTest, TheOtpRoadFromCompleteToSuccess) {
    // Connected before anything is sent, so that closings() later sees the full run of states.
    QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] { statesSeen.push_back(bloc->state()); });
    auto* dialog = open<WebAuthenticationOtp>();
    field(MySignType::pades);
    Signer::instance().session.otpLabel = QStringLiteral("ABC - ");
    complete();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(text(dialog, "header"), LocaleService::instance().translate("form.complete.docs.tosign.title"));
    QLineEdit* otp = dialog->otpField()->edit();
    EXPECT_TRUE(otp->text().isEmpty());
    EXPECT_TRUE(otp->hasFocus());
    EXPECT_EQ(dialog->otpField()->prefix()->text(), QStringLiteral("ABC - "));
    // The letter is refused, 1 to 6 fill the six places of an OTPSMS code, and the 7 finds no
    // room.
    QTest::keyClicks(otp, QStringLiteral("12a34567"));
    EXPECT_EQ(otp->text(), QStringLiteral("123456"));  // letters and a seventh digit change nothing
    settle();                                          // the machine takes each change on its next turn
    EXPECT_EQ(MultidocService::instance().submissionParams.otp, QStringLiteral("123456"));
    screenshot(QStringLiteral("tosign"));

    LogCapture log;
    // A double click, a click and Enter all arrive before the event loop turns. They must end in a
    // single run, so the guard cannot wait for the bloc's next state.
    QTest::mouseDClick(button(dialog, "confirm"), Qt::LeftButton);
    click(button(dialog, "confirm"));
    QTest::keyClick(otp, Qt::Key_Return);
    settle();
    EXPECT_EQ(services->count("processing"), 1);
    EXPECT_EQ(log.find(QStringLiteral("BLC.OMN.PROCESS: |REFUSED")), nullptr);  // one ProcessEvent reached it
    const LogRecord* confirmLine = log.find(QStringLiteral("WEB.OTP.CONFIRM"));
    ASSERT_NE(confirmLine, nullptr);
    EXPECT_EQ(confirmLine->message, QStringLiteral("WEB.OTP.CONFIRM | len=6"));
    // The log may carry the length of the OTP but never its digits, so every captured record is
    // searched, not just the confirm line.
    for (const LogRecord& r : log.records)
        EXPECT_FALSE(r.message.contains(QStringLiteral("123456"))) << r.message.toStdString();

    // Processing: the veil takes the presses and the keyboard; the footer shows the progress.
    Signer::instance().session.setSessionId(QStringLiteral("S1"));
    runReports(SignProgressStatusType::processing, 0.4);
    EXPECT_EQ(text(dialog, "header"), LocaleService::instance().translate("form.complete.docs.signing.title"));
    EXPECT_TRUE(shown(dialog->findChild<QWidget*>(QStringLiteral("waiting"))));
    EXPECT_TRUE(shown(dialog->findChild<QWidget*>(QStringLiteral("progress"))));
    screenshot(QStringLiteral("processing"));
    // The veil is of the card's own colour, so a dark card stays dark under it.
    const QWidget* veil = dialog->findChild<QWidget*>(QStringLiteral("waiting"));
    const QImage held = dialog->window()->grab().toImage();
    const QPoint middle = veil->mapTo(dialog->window(), veil->rect().center());
    // A contrast of 1 means equal colours; staying under 1.5 means the veiled middle is close to
    // the card's own colour.
    EXPECT_LT(ThemeRoles::contrast(held.pixel(middle), AppTheme::theme().cardColor), 1.5);
    // The key goes straight to the edit under the veil; the count staying at 1 shows that Enter is
    // ignored during a run.
    QTest::keyClick(otp, Qt::Key_Return);
    settle();
    EXPECT_EQ(services->count("processing"), 1);

    // Success: one closing, however many states follow.
    services->running = false;
    runReports(SignProgressStatusType::completed, 1.3);
    EXPECT_EQ(closings(), 1);
    // Another second passes so that later states have the chance to close the dialog again; the
    // count must not move.
    settle(1000);
    EXPECT_EQ(closings(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(MultidocService::instance().submissionParams.otp.isEmpty());  // cleared on close
}

TEST_P(ConfirmDialogTest, SuccessTextsForTheOneFrame) {
    auto* dialog = open<WebAuthenticationOtp>();
    field(MySignType::pades);
    complete();
    QTest::keyClicks(dialog->otpField()->edit(), QStringLiteral("123456"));
    click(button(dialog, "confirm"));
    settle();
    Signer::instance().session.setSessionId(QStringLiteral("S1"));
    runReports(SignProgressStatusType::signed_, 1.0);
    settle(200);
    // The reloaded documents with the run's success: the build before the close it schedules.
    Signer::instance().session.completing = CompletingState::success;
    MultidocService::instance().signProgress.percent = 1.3;
    // Called directly because a turn of the event loop would let the scheduled close run, and the
    // success texts would be gone before they could be read.
    dialog->refresh();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(text(dialog, "header"), LocaleService::instance().translate("form.complete.docs.finished.title"));
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("result"))
                    ->text()
                    .contains(LocaleService::instance().translate("form.complete.docs.signed.2")));
    EXPECT_FALSE(shown(button(dialog, "confirm")));
    // The percent of 1.3 is cut to the full bar, so the label says 100 and not 130.
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("progress"))->property("label").toString(),
              QStringLiteral("100 %"));
    screenshot(QStringLiteral("success"));
}

TEST_P(ConfirmDialogTest, FailedKeepsConfirmAndAnErrorLeavesChiudi) {
    auto* dialog = failedRun(QStringLiteral("019"));
    EXPECT_EQ(text(dialog, "header"), LocaleService::instance().translate("form.complete.docs.finished.title"));
    EXPECT_TRUE(dialog->otpField()->error());
    EXPECT_EQ(dialog->otpField()->text(), QStringLiteral("111111"));  // the last OTP stays
    EXPECT_TRUE(text(dialog, "footerError").endsWith(QStringLiteral(" [019]")));
    EXPECT_TRUE(tooltip(dialog->findChild<MyText*>(QStringLiteral("footerError"))).isEmpty());  // whole already
    EXPECT_TRUE(shown(button(dialog, "confirm")));
    EXPECT_FALSE(shown(dialog->findChild<QWidget*>(QStringLiteral("waiting"))));
    screenshot(QStringLiteral("failed"));
    // Confirm's tooltip, while the pointer rests on it, leaves the failure line readable.
    CustomTooltip* tip = CustomTooltip::of(button(dialog, "confirm"));
    tip->showNow();
    ASSERT_TRUE(tip->isVisible());
    const QWidget* line = dialog->findChild<MyText*>(QStringLiteral("footerError"));
    // The line's corner is mapped into the tooltip's parent because geometry() is relative to that
    // parent; only then can the two rectangles be compared.
    EXPECT_FALSE(tip->geometry().intersects(QRect(line->mapTo(tip->parentWidget(), QPoint()), line->size())));
    screenshot(QStringLiteral("failed-confirm-tooltip"));
    tip->hide();
    // A new OTP, a new run.
    dialog->otpField()->edit()->setText(QStringLiteral("222222"));
    click(button(dialog, "confirm"));
    settle();
    // One run comes from failedRun() and one from this second Confirm, so a failed run does not
    // lock the button.
    EXPECT_EQ(services->count("processing"), 2);

    // An error run reloads the documents: only "Chiudi" is left.
    services->running = false;
    runReports(SignProgressStatusType::error, 0.5);
    // The extra 400 ms give the reload after the error time to end; the buttons are checked after
    // it.
    settle(400);
    EXPECT_TRUE(shown(button(dialog, "close")));
    EXPECT_FALSE(shown(button(dialog, "confirm")));
    click(button(dialog, "close"));
    settle();
    EXPECT_FALSE(dialog->isVisible());
}

// The footer's error is one line: a text too long for it is cut with an ellipsis, its code stays whole.
TEST_P(ConfirmDialogTest, TheFooterErrorIsOneLineEndingWithItsCode) {
    auto* dialog = failedRun(QStringLiteral("A.PUTPROC"));
    auto* error = dialog->findChild<MyText*>(QStringLiteral("footerError"));
    ASSERT_TRUE(shown(error));
    const QString whole = confirmErrorLine(QStringLiteral("A.PUTPROC"));
    // A precondition: if the whole line fitted the label, nothing would be cut and the checks
    // below would prove nothing.
    ASSERT_GT(QFontMetricsF(error->style().font()).horizontalAdvance(whole), error->width());  // too long
    EXPECT_EQ(tooltip(error), whole);  // read whole where the line is cut
    CustomTooltip::of(error)->showNow();
    const QStringList lines = error->lines(error->width());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], error->text());  // drawn as it stands, nothing cut after the code
    EXPECT_TRUE(error->text().endsWith(QStringLiteral("\u2026 [A.PUTPROC]"))) << error->text().toStdString();
    // Taking the 13 characters of ellipsis and code off the end must leave a plain beginning of
    // the whole line, so only the middle of the text was dropped.
    EXPECT_TRUE(whole.startsWith(error->text().chopped(QStringLiteral("\u2026 [A.PUTPROC]").size())));
    EXPECT_GE(error->height(), static_cast<int>(std::ceil(error->lineHeight())));
    // Both corners are in card coordinates, so this catches a line that is pushed out below the
    // card's edge.
    EXPECT_LE(error->mapTo(dialog->card(), error->rect().bottomRight()).y(), dialog->card()->height());
    screenshot(QStringLiteral("failed-long"));
}

// Under the veil the dialog shows what the user confirmed: the run's own records (a timestamp
// added to the list) change no count, and the OTP label text the run clears stays in the field.
// Its refreshes keep one validator on the field.
TEST_P(ConfirmDialogTest, UnderTheVeilTheDialogKeepsWhatConfirmSaw) {
    // Together with the fixture's own document this makes two open ones, the count expected below.
    addRendered(QStringLiteral("allegato.pdf"));
    auto* dialog = open<WebAuthenticationOtp>();
    field(MySignType::pades);
    Signer::instance().session.otpLabel = QStringLiteral("ABC - ");
    complete();
    auto* result = dialog->findChild<QLabel*>(QStringLiteral("result"));
    const QString confirmed = result->text();
    // The number is searched between tag brackets, so a digit elsewhere in the rich text cannot
    // match.
    ASSERT_TRUE(confirmed.contains(QStringLiteral(">2<"))) << confirmed.toStdString();  // of the 2 open
    QTest::keyClicks(dialog->otpField()->edit(), QStringLiteral("123456"));
    click(button(dialog, "confirm"));
    settle();
    Signer::instance().session.setSessionId(QStringLiteral("S1"));
    // The third document arrives during the run. Counting again now would give 3, while the text
    // must keep the 2 that was confirmed.
    addRendered(QStringLiteral("allegato.pdf.tsr"), false);
    // Three reports make the dialog refresh several times; if a refresh added a validator without
    // reusing the old one, they would pile up under the edit.
    for (double p : {0.2, 0.4, 0.6})
        runReports(SignProgressStatusType::processing, p);
    ASSERT_TRUE(shown(dialog->findChild<QWidget*>(QStringLiteral("waiting"))));
    EXPECT_EQ(result->text(), confirmed);
    EXPECT_TRUE(shown(dialog->otpField()->prefix()));
    EXPECT_EQ(dialog->otpField()->prefix()->text(), QStringLiteral("ABC - "));
    EXPECT_EQ(dialog->otpField()->edit()->findChildren<QValidator*>().size(), 1);
    screenshot(QStringLiteral("processing-counts"));
    // The run ends: the next Complete counts again.
    Signer::instance().session.callback(QStringLiteral("019"), QStringLiteral("wrong otp"));
    services->running = false;
    runReports(SignProgressStatusType::failed, 0.6);
    complete();
    // The document added during the run is counted now: two from before and the added one make 3.
    EXPECT_TRUE(result->text().contains(QStringLiteral(">3<"))) << result->text().toStdString();
}

// Confirm with no OTP, or Enter with one too short to send, starts no run: the footer asks for
// the OTP (in place of a failed run's line), the field turns red and takes the keys, until a
// digit is typed.
TEST_P(ConfirmDialogTest, AMissingOrShortOtpIsAskedForAndStartsNothing) {
    auto* dialog = open<WebAuthenticationOtp>();
    field(MySignType::pades);
    Signer::instance().session.otpLabel = QStringLiteral("ABC - ");
    complete();
    OtpField* otp = dialog->otpField();
    auto* line = dialog->findChild<MyText*>(QStringLiteral("footerError"));
    const QString missing = LocaleService::instance().translate("form.complete.extauth.required");
    ASSERT_FALSE(missing.isEmpty());
    // The two rows cover both ways to confirm: a click with nothing typed, and Enter with five of
    // the six digits.
    const struct {
        const char* name;
        const char* typed;
        bool enter;
    } rows[] = {{"empty", "", false}, {"short", "12345", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing between the rows keeps the digits of one out of the next. Typing also removes
        // the request, so the second row has to bring it back by itself.
        otp->clear();
        QTest::keyClicks(otp->edit(), QLatin1String(row.typed));
        if (row.enter)
            QTest::keyClick(otp->edit(), Qt::Key_Return);
        else
            click(button(dialog, "confirm"));
        settle();
        EXPECT_EQ(services->count("processing"), 0);
        ASSERT_TRUE(shown(line));
        EXPECT_EQ(line->text(), missing);
        EXPECT_TRUE(otp->error());
        EXPECT_TRUE(otp->edit()->hasFocus());
        EXPECT_LE(line->mapTo(dialog->card(), line->rect().bottomRight()).y(), dialog->card()->height());
        screenshot(QStringLiteral("otp-") + QLatin1String(row.name));
    }
    // The field still holds 12345 from the last row, so this digit completes 123456. It removes
    // the request at once, with no settle(), and the Confirm after it starts the first run.
    QTest::keyClicks(otp->edit(), QStringLiteral("6"));
    EXPECT_FALSE(shown(line));
    EXPECT_FALSE(otp->error());
    click(button(dialog, "confirm"));
    settle();
    EXPECT_EQ(services->count("processing"), 1);

    // After a refused OTP the request for one stands where the refusal's line stood, until typing.
    Signer::instance().session.setSessionId(QStringLiteral("S1"));
    Signer::instance().session.callback(QStringLiteral("019"), QStringLiteral("refused"));
    services->running = false;
    runReports(SignProgressStatusType::failed, 0.5);
    ASSERT_TRUE(shown(line));
    ASSERT_TRUE(line->text().endsWith(QStringLiteral(" [019]")));
    otp->clear();
    click(button(dialog, "confirm"));
    settle();
    // Still the one run from before: the empty Confirm only replaced the text of the line.
    EXPECT_EQ(services->count("processing"), 1);
    EXPECT_EQ(line->text(), missing);
    screenshot(QStringLiteral("otp-empty-after-failure"));
    QTest::keyClicks(otp->edit(), QStringLiteral("1"));
    // Typing withdraws the request, but the last run is still a failed one, so its line comes back
    // and the field stays red.
    EXPECT_TRUE(line->text().endsWith(QStringLiteral(" [019]")));
    EXPECT_TRUE(otp->error());
}

TEST_P(ConfirmDialogTest, OpeningTwiceGivesAnEmptyMaskedField) {
    Signer::instance().token.device = QStringLiteral("AUTO");
    auto* dialog = open<WebAuthenticationOtp>();
    field(MySignType::pades);
    complete();
    OtpField* otp = dialog->otpField();
    QTest::keyClicks(otp->edit(), QStringLiteral("4321"));
    EXPECT_EQ(otp->edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(tooltip(otp->eye()), QStringLiteral("Mostra"));
    // The eye turns the masking off, and its tooltip then names the opposite action.
    click(otp->eye());
    EXPECT_EQ(otp->edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(tooltip(otp->eye()), QStringLiteral("Nascondi"));
    click(button(dialog, "cancel"));
    settle();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(MultidocService::instance().submissionParams.otp.isEmpty());
    // The same dialog opens again; neither the digits typed before nor the revealed state may
    // survive the cancel.
    complete();
    EXPECT_TRUE(otp->text().isEmpty());
    EXPECT_EQ(otp->edit()->echoMode(), QLineEdit::Password);
}

TEST_P(ConfirmDialogTest, DeviceKindsInTheField) {
    auto* dialog = open<WebAuthenticationOtp>();
    field(MySignType::pades);
    // The widest letters leave the hint the least room.
    Signer::instance().session.otpLabel = QStringLiteral("WMN - ");
    // What a device asks of the field: digits is the most it accepts, masked means password echo
    // with an eye to reveal it, and label means the OTP label text stands before the edit.
    struct Case {
        const char* device;
        int digits;
        bool masked;
        bool label;
    };
    // One dialog serves all the devices. Each round sets the device, opens with complete() and
    // ends with Cancel, so the field has to rebuild itself at every opening.
    for (const Case& c :
         {Case{"OTPSMS", 6, false, true}, Case{"OTPEMAIL", 6, false, true}, Case{"OATHMOBILE", 6, false, false},
          Case{"TOATHMOBILE", 6, false, false}, Case{"GOOGLET", 6, false, false}, Case{"AUTOTEMP", 6, true, false},
          Case{"EXTERNALONESPAN", 10, false, false}, Case{"AUTO", 6, true, false}, Case{"OTHER", 6, false, false}}) {
        Signer::instance().token.device = QString::fromLatin1(c.device);
        complete();
        OtpField* otp = dialog->otpField();
        // The empty field's hint is whole, after the OTP label text and before the eye.
        QLabel* hint = otp->hint();
        ASSERT_TRUE(shown(hint)) << c.device;
        EXPECT_EQ(hint->text(), LocaleService::instance().translate("form.complete.extauth.title"));
        EXPECT_LE(hint->fontMetrics().horizontalAdvance(hint->text()), hint->width()) << c.device;
        if (shown(otp->prefix())) {
            // In Qt right() is the last pixel inside a rectangle, so right() + 1 is the first free
            // one after the label.
            EXPECT_GE(hint->geometry().left(), otp->prefix()->geometry().right() + 1) << c.device;
        }
        if (shown(otp->eye())) {
            EXPECT_LE(hint->geometry().right(), otp->eye()->geometry().left() - 1) << c.device;
        }
        if (QLatin1String(c.device) == QLatin1String("OTPSMS"))
            screenshot(QStringLiteral("empty-otp"));
        // As many of any digit as the device takes show whole, in clear: the edit does not scroll
        // them, and they end inside the outline, before the eye.
        QLineEdit* edit = otp->edit();
        // Masked devices are revealed first, since the width of password marks says nothing about
        // the width of the digits.
        otp->setRevealed(true);
        const auto cursorX = [edit] {
            edit->grab();  // the edit places its text when it paints
            return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        };
        // Digits may differ in width depending on the font, so a field wide enough for one digit
        // repeated could still be too narrow for another.
        for (char d = '0'; d <= '9'; ++d) {
            const QString digits(c.digits, QLatin1Char(d));
            edit->setText(digits);
            // setText() leaves the cursor at the end, so this reads where the digits stop;
            // home(false) then moves it to the start without selecting. Had the edit scrolled, the
            // distance between the two would be shorter than the text's own width.
            const int end = cursorX();
            edit->home(false);
            const int start = cursorX();
            EXPECT_EQ(end - start, std::lround(QFontMetricsF(edit->font()).horizontalAdvance(digits)))
                << c.device << " " << d;
            // The digits must also stop more than 16 pixels before the device icon.
            EXPECT_LT(edit->geometry().left() + end, otp->deviceIcon()->geometry().left() - 16) << c.device;
            if (shown(otp->eye())) {
                EXPECT_LT(edit->geometry().left() + end, otp->eye()->geometry().left()) << c.device;
            }
        }
        if (QLatin1String(c.device) == QLatin1String("EXTERNALONESPAN")) {
            edit->setText(QStringLiteral("0000000000"));
            screenshot(QStringLiteral("onespan-otp"));
        }
        otp->clear();
        // Eleven digits and a letter are more than any of these devices takes: a six-digit one
        // keeps 123456, the ten-digit one 1234567890.
        QTest::keyClicks(otp->edit(), QStringLiteral("12345678901x"));
        EXPECT_EQ(otp->text().size(), c.digits) << c.device;
        settle();
        EXPECT_EQ(MultidocService::instance().submissionParams.otp, otp->text()) << c.device;  // digits only
        EXPECT_EQ(otp->edit()->echoMode() == QLineEdit::Password, c.masked) << c.device;
        EXPECT_EQ(shown(otp->eye()), c.masked) << c.device;
        EXPECT_EQ(shown(otp->prefix()), c.label) << c.device;
        EXPECT_FALSE(shown(otp->hint())) << c.device;
        EXPECT_EQ(tooltip(otp->deviceIcon()), LocaleService::instance().translate(otp->kind().tooltipKey));
        EXPECT_FALSE(tooltip(otp->deviceIcon()).isEmpty());
        EXPECT_FALSE(static_cast<QLabel*>(otp->deviceIcon())->pixmap().isNull()) << c.device;
        click(button(dialog, "cancel"));
        settle();
    }
}

TEST_P(ConfirmDialogTest, TimestampBlockAndItsReason) {
    auto* dialog = open<WebAuthenticationOtp>();
    timestampFields(QStringLiteral("8"));
    complete();
    // In all 450, which is 200 more than the 250 the OAuth2 test finds for a card with no OTP
    // field.
    EXPECT_EQ(dialog->card()->height(), 250 + 80 + 120);
    TimestampChoicesView* view = dialog->timestampChoices();
    ASSERT_TRUE(shown(view));
    // One of the three PAdES fields has its timestamp on and two have not, so neither all nor none
    // describes them. The single CAdES field cannot be mixed, and its section does not offer the
    // third choice.
    EXPECT_TRUE(shown(view->section(0).radios[2]));  // mixed PAdES: choose is offered
    EXPECT_TRUE(view->section(0).radios[2]->isChecked());
    EXPECT_FALSE(shown(view->section(1).radios[2]));
    EXPECT_EQ(view->section(1).box->geometry().top(), view->section(0).box->geometry().bottom() + 1 + 22);
    // As set, the fields need two timestamps and two are left (10 - 8), so there is nothing to
    // explain yet.
    EXPECT_FALSE(shown(dialog->findChild<MyText*>(QStringLiteral("reason"))));
    screenshot(QStringLiteral("timestamps"));

    // "all": four timestamps with two left.
    const int before = services->count("prepareAuthentication");
    click(view->section(0).radios[1]);
    settle();
    EXPECT_EQ(services->count("prepareAuthentication"), before + 1);
    EXPECT_EQ(MultidocService::instance().submissionParams.padesTimestamp, ConfirmTimestamp::all);
    EXPECT_TRUE(shown(dialog->findChild<MyText*>(QStringLiteral("reason"))));
    EXPECT_EQ(tooltip(button(dialog, "confirm")), LocaleService::instance().translate("form.complete.submit.not.tsp"));
    EXPECT_EQ(button(dialog, "confirm")->currentBackground(), std::optional<QRgb>(0xFF9A9696));
    click(button(dialog, "confirm"));
    QTest::keyClick(dialog->otpField()->edit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(services->count("processing"), 0);
    screenshot(QStringLiteral("timestamps-short"));
    // The red lock of a quota too short stands out from the card in either theme.
    const QImage shot = page->grab().toImage();
    const QWidget* lock = view->section(0).lock;
    const QRect at(lock->mapTo(page.get(), QPoint()), lock->size());
    // The highest contrast in the lock's rectangle is taken because the rectangle also holds
    // pixels of the card and soft edges, which would drag an average down.
    double strongest = 0;
    for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.left(); x <= at.right(); ++x)
            strongest = std::max(strongest, ThemeRoles::contrast(shot.pixel(x, y), AppTheme::theme().cardColor));
    EXPECT_GE(strongest, ThemeRoles::kLargeContrast);
}

TEST_P(ConfirmDialogTest, OnAShortWindowTheCardScrolls) {
    // The window is made short before the dialog opens, so the card is laid out for this height
    // from the start.
    setWindow(1200, 300);
    auto* dialog = open<WebAuthenticationOtp>();
    field(MySignType::pades);
    field(MySignType::cades);
    complete();
    EXPECT_LE(dialog->card()->geometry().bottom(), 300);
    auto* scroll = dialog->card()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The content being higher than its viewport proves that there is something to scroll and that
    // the card was not simply squeezed.
    EXPECT_GT(scroll->widget()->height(), scroll->viewport()->height());
    screenshot(QStringLiteral("short-window"));
}

TEST_P(ConfirmDialogTest, Oauth2ConfirmIsGuardedByTheVerification) {
    QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] { statesSeen.push_back(bloc->state()); });
    auto* dialog = open<WebAuthentication>();
    field(MySignType::pades);
    complete();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->findChild<OtpField*>());
    EXPECT_EQ(dialog->card()->height(), 250);
    screenshot(QStringLiteral("oauth2-tosign"));

    // A refused prompt: its message, nothing sent, Confirm free again.
    services->verifier.answer = false;
    click(button(dialog, "confirm"));
    settle();
    EXPECT_EQ(services->count("processing"), 0);
    EXPECT_EQ(messageBar(), LocaleService::instance().translate("btm.web.biometric.failed.desktop"));
    screenshot(QStringLiteral("oauth2-refused"));

    // Clicks while the prompt is open ask for one run.
    services->verifier.answer = true;
    services->verifier.answerAfterMs = 500;
    click(button(dialog, "confirm"));
    click(button(dialog, "confirm"));
    // The answer comes after 500 ms, so 600 take the clock past it; both clicks fall before it.
    settle(600);
    EXPECT_EQ(services->count("processing"), 1);
    // One prompt was the refused one and one belongs to the two clicks, so the second click opened
    // none.
    EXPECT_EQ(services->verifier.prompts.size(), 2u);
}

TEST_P(ConfirmDialogTest, Oauth2WithoutVerificationStartsAtOnce) {
    auto* dialog = open<WebAuthentication>();
    field(MySignType::pades);
    complete();
    // Set after the dialog is open and before the click, so support has to be looked up when
    // Confirm is pressed.
    services->verifier.supported = false;
    click(button(dialog, "confirm"));
    settle();
    EXPECT_EQ(services->count("processing"), 1);
    EXPECT_TRUE(services->verifier.prompts.empty());
    EXPECT_TRUE(messageBar().isEmpty());
}

TEST_P(ConfirmDialogTest, Oauth2PageGoneWhilePromptOpen) {
    auto* dialog = open<WebAuthentication>();
    field(MySignType::pades);
    complete();
    services->verifier.answer = false;
    services->verifier.answerAfterMs = 500;
    click(button(dialog, "confirm"));
    // The dialog goes while its prompt is still unanswered; the answer falls due at 500 ms with
    // nobody left to take it. Deleting a child also removes it from the page, so teardown does not
    // delete it twice.
    delete dialog;
    settle(600);
    EXPECT_EQ(services->count("processing"), 0);
}

TEST_P(ConfirmDialogTest, FooterProgressEdges) {
    auto* dialog = open<WebAuthenticationOtp>();
    field(MySignType::pades);
    complete();
    QTest::keyClicks(dialog->otpField()->edit(), QStringLiteral("123456"));
    click(button(dialog, "confirm"));
    settle();
    // Values outside 0 to 1 are held to the nearest end: 1.3 shows as 100 % with fraction 1, and
    // -0.2 as 0 % with fraction 0. NaN has no nearest end, so the bar is hidden.
    for (double p : {1.3, -0.2, std::numeric_limits<double>::quiet_NaN()}) {
        runReports(SignProgressStatusType::processing, p);
        // Looked up again in each round, so the check does not depend on the bar being the same
        // widget after a refresh.
        auto* bar = dialog->findChild<QWidget*>(QStringLiteral("progress"));
        if (std::isnan(p)) {
            EXPECT_FALSE(shown(bar));
        } else {
            EXPECT_TRUE(shown(bar));
            EXPECT_EQ(bar->property("label").toString(), p > 1 ? QStringLiteral("100 %") : QStringLiteral("0 %"));
            EXPECT_DOUBLE_EQ(bar->property("fraction").toDouble(), p > 1 ? 1.0 : 0.0);
        }
    }
}

// Each test above runs once for every entry of kEveryLook, with lookName supplying the name of the
// run.
INSTANTIATE_TEST_SUITE_P(Looks, ConfirmDialogTest, ::testing::ValuesIn(kEveryLook), lookName);

}  // namespace
