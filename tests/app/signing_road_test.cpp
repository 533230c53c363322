// The road of one signing request through the program's own screens, as a user walks it,
// against the simulator: the program starts, the user signs in with a user id and password,
// uploads a PDF, places a visible field with the PAdES command and drags it on the page, presses
// Complete, types the OTP the simulator sent, confirms, watches the progress and saves the signed
// file, which pdfsig and qpdf then check. Every step leaves a screenshot at 1200 x 800.

#include "app/app.h"
#include "app/app_view.h"
#include "app/startup.h"
#include "core/locale_service.h"
#include "documents/documents_stack.h"
#include "documents/pdf_field_pos.h"
#include "omni/panels/confirm/otp_field.h"
#include "omni/view/manipulating_draw.h"
#include "omni/view/omni_drag.h"
#include "omni/view/signing_field.h"
#include "omni/view/web_command_button.h"
#include "omni/view/web_frame.h"
#include "omni/view/web_page.h"
#include "platform/single_instance_guard.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_button.h"
#include "widgets/my_text.h"

#include "fake_file_dialogs.h"
#include "fake_window_service.h"
#include "pdf_checks.h"
#include "pdf_samples.h"
#include "sign_in_support.h"
#include "test_output.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>

using Json = nlohmann::ordered_json;

namespace {

class SigningRoad : public CleanStateTest, public ::testing::WithParamInterface<const char*> {
protected:
    SigningRoad() : oldRuntime_(qgetenv("XDG_RUNTIME_DIR")) {
        pointAtSimulator(sim, home);
        // The single-instance guard of this run listens in a folder of its own.
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        SecureStore::setInstance(&secure);
        UrlLauncher::setInstance(&browser);
        // One folder per case: signing-road/<case>/<language>.
        out = testOutputPath(QStringLiteral("signing-road/") +
                             QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        QDir(out).removeRecursively();
        QDir().mkpath(out);
    }
    ~SigningRoad() override {
        window.reset();
        delete Startup::guard();
        QThreadPool::globalInstance()->waitForDone();
        qputenv("XDG_RUNTIME_DIR", oldRuntime_);
        qunsetenv("QUILLORA_ENVIRONMENT");
    }

    // The program's start-up into a window of 1200 x 800, in the language of the test.
    void start() {
        QDir().mkpath(home.file(QStringLiteral(".quillora")));
        QFile store(home.file(QStringLiteral(".quillora/") + StoreService::storeFileName()));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(QByteArray(R"({"language": ")") + GetParam() + "\"}");
        store.close();
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        window->show();
        app = runTask(Startup::run({}, Startup::desktopServices(window.get(), &windowService)));
        ASSERT_NE(app, nullptr);
    }

    template <typename W = QWidget>
    W* find(const char* name) const {
        for (W* w : window->findChildren<W*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(window.get()))
                return w;
        return nullptr;
    }
    template <typename W = QWidget>
    W* waitFor(const char* name, int limitMs = 30000) const {
        W* found = nullptr;
        spinUntil([&] { return (found = find<W>(name)) != nullptr; }, limitMs);
        return found;
    }
    static void click(QWidget* w, QPoint at = {}) {
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }
    // A few turns of the event loop for the refreshes that follow a state.
    static void settle(int ms = 100) {
        spinUntil([] { return false; }, ms);
    }
    void shoot(const QString& step) {
        // No tooltip of the pointer's last place in the picture.
        QCursor::setPos(-100, -100);
        for (CustomTooltip* tip : window->findChildren<CustomTooltip*>())
            tip->hide();
        settle();
        const QString path = QDir(out).filePath(step + QStringLiteral(".png"));
        const QImage shot = window->grab().toImage();
        EXPECT_EQ(shot.size(), QSize(1200, 800)) << step.toStdString();
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
    }
    WebPage* workspace() const { return window->findChild<WebPage*>(); }
    QWidget* dialog() const { return workspace() ? workspace()->layer(WebPage::authentication) : nullptr; }
    // The newest OTP the simulator "sent" to the user.
    QString lastOtp(const char* user) {
        const Json otps = sim.control("/otps", {{"user", user}})["otps"];
        return otps.empty() ? QString() : QString::fromStdString(otps.back()["otp"].get<std::string>());
    }

    // Complete: the OTP dialog comes up and the simulator sends an OTP.
    void openConfirmation(QLineEdit*& otp, QString& code) {
        auto* complete = waitFor<WebHeaderOver>("web.complete");
        ASSERT_TRUE(complete) << "no Complete";
        click(complete->button());
        otp = waitFor<QLineEdit>("otp");
        ASSERT_TRUE(otp) << "no OTP field";
        ASSERT_TRUE(spinUntil([&] { return !(code = lastOtp("mrossi")).isEmpty(); }, 10000));
    }
    // Signed in as "mrossi", one PDF uploaded and a field placed on it.
    void oneFieldPlaced(const QString& source) {
        start();
        if (HasFatalFailure())
            return;
        signIn(QStringLiteral("mrossi"), QStringLiteral("Password1"));
        if (HasFatalFailure())
            return;
        upload(source, 1, QStringLiteral("04-document"));
        if (HasFatalFailure())
            return;
        placeField();
    }

    void signIn(const QString& user, const QString& password) {
        auto* userId = waitFor<QLineEdit>("userid");
        ASSERT_TRUE(userId) << "no login page";
        shoot(QStringLiteral("01-login"));
        QTest::mouseClick(userId, Qt::LeftButton);
        QTest::keyClicks(userId, user);
        auto* pass = find<QLineEdit>("password");
        ASSERT_TRUE(pass);
        QTest::mouseClick(pass, Qt::LeftButton);
        QTest::keyClicks(pass, password);
        shoot(QStringLiteral("02-credentials"));
        // The sign-in button of the form's single row, or of the realm row when that one shows.
        QWidget* signInButton = find("loginButton") ? find("loginButton") : find("actionButton");
        ASSERT_TRUE(signInButton);
        click(signInButton);
        ASSERT_TRUE(spinUntil([&] { return workspace() && workspace()->isVisible(); }, 60000)) << "no workspace";
        ASSERT_TRUE(waitFor<OmniDrag>("omni.drag")) << "no drop zone";
        shoot(QStringLiteral("03-workspace"));
    }

    // A source PDF of the user's, written where the file dialog will find it.
    QString sourcePdf(const QString& name, int pages) {
        const auto bytes = makeSamplePdf(std::vector<SamplePage>(static_cast<std::size_t>(pages)));
        source = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        QDir().mkpath(out + QStringLiteral("/source"));
        const QString path = QDir(out).filePath(QStringLiteral("source/") + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(source) == source.size());
        return path;
    }

    // The drop zone or the upload command opens the file dialog; the documents open one after another.
    void upload(const QString& path, int documents, const QString& step) {
        dialogs.choose(path);
        QWidget* opener = find<OmniDrag>("omni.drag");
        if (opener) {
            click(opener, static_cast<OmniDrag*>(opener)->area().center());
        } else {
            auto* command = find<WebCommandButton>("command.upload");
            ASSERT_TRUE(command);
            click(command->button());
        }
        ASSERT_TRUE(spinUntil(
            [&] {
                const DocumentsStack& docs = DocumentsStack::instance();
                return docs.numActiveDoc() > documents && docs.getDocuments().back()->isRendered &&
                       find("command.pades");
            },
            60000))
            << "the document did not load";
        settle(500);
        shoot(step);
    }

    // The PAdES command puts a field on the page; the user drags it higher and to the left.
    void placeField() {
        auto* pades = find<WebCommandButton>("command.pades");
        ASSERT_TRUE(pades);
        click(pades->button());
        SigningField* field = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (field = find<SigningField>("SigningField")) != nullptr; }, 10000))
            << "no field on the page";
        settle(300);
        field = find<SigningField>("SigningField");
        ASSERT_TRUE(field);
        // Drawn where it was placed, not at the page's corner.
        ResizebleField* box = field->field();
        const PdfFieldPos placed = box->pdfFieldHandle->position;
        EXPECT_NEAR(box->left, placed.left * box->pdfFieldHandle->zoomFactor.value_or(1.0), 1);
        EXPECT_NEAR(box->top, placed.top * box->pdfFieldHandle->zoomFactor.value_or(1.0), 1);
        ManipulatingDraw* handle = box->moveHandle;
        ASSERT_TRUE(handle);
        const QPoint from = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(handle, from + QPoint(-12 * step, -25 * step));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(-120, -250));
        settle(300);
        // Stored in page units: the page is shown below its natural size, so it moved further.
        const PdfFieldPos moved = box->pdfFieldHandle->position;
        EXPECT_LT(moved.left, placed.left - 100);
        EXPECT_LT(moved.top, placed.top - 200);
        shoot(QStringLiteral("05-field"));
    }

    std::unique_ptr<QWidget> window;
    App* app = nullptr;
    QString out;
    QByteArray source;
    TestSimulator sim;
    MemorySecureStore secure;
    FakeBrowser browser;
    FakeFileDialogs dialogs;
    FakeWindowService windowService;

private:
    QTemporaryDir runtime_;
    QByteArray oldRuntime_;
};

TEST_P(SigningRoad, CredentialsUploadFieldOtpAndSave) {
    const QString sourcePath = sourcePdf(QStringLiteral("contratto.pdf"), 2);
    oneFieldPlaced(sourcePath);
    if (HasFatalFailure())
        return;
    QLineEdit* otp = nullptr;
    QString code;
    openConfirmation(otp, code);
    if (HasFatalFailure())
        return;
    QTest::keyClicks(otp, code);
    shoot(QStringLiteral("06-otp"));

    // Confirm: the run shows its progress (the service takes its time over the signature), then
    // asks where to save.
    const QString target = QDir(out).filePath(QStringLiteral("contratto-signed.pdf"));
    dialogs.choose(target);
    sim.injectFault({{"path", "/svc/QUILLORA/v1/sign/signature/signCADES"}, {"delayMs", 1500}, {"times", 1}});
    click(find<MyButton>("confirm"));
    QWidget* progress = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (progress = find("progress")) != nullptr; }, 10000)) << "no progress";
    shoot(QStringLiteral("07-progress"));
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(target) && !dialog()->isVisible(); }, 60000)) << "nothing saved";
    // The signed document is read again; nothing is left to sign, so Complete goes.
    EXPECT_TRUE(spinUntil([&] { return !find("web.complete"); }, 10000)) << "Complete is still offered";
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
}

// A CAdES envelope of one PDF and a timestamp of another, saved together into a folder.
TEST_P(SigningRoad, CadesEnvelopeAndTimestampIntoAFolder) {
    start();
    if (HasFatalFailure())
        return;
    signIn(QStringLiteral("mrossi"), QStringLiteral("Password1"));
    if (HasFatalFailure())
        return;
    const QString first = sourcePdf(QStringLiteral("offerta.pdf"), 1);
    const QByteArray firstBytes = source;
    upload(first, 1, QStringLiteral("10-first"));
    if (HasFatalFailure())
        return;
    click(find<WebCommandButton>("command.cades")->button());
    settle(300);
    const QString second = sourcePdf(QStringLiteral("verbale.pdf"), 1);
    upload(second, 2, QStringLiteral("11-second"));
    if (HasFatalFailure())
        return;
    ASSERT_EQ(DocumentsStack::instance().selectedIndex, 2);
    click(find<WebCommandButton>("command.timestamp")->button());
    settle(300);
    shoot(QStringLiteral("12-cades-timestamp"));

    QLineEdit* otp = nullptr;
    QString code;
    openConfirmation(otp, code);
    if (HasFatalFailure())
        return;
    QTest::keyClicks(otp, code);
    shoot(QStringLiteral("13-otp"));

    // Two documents: the program asks for a folder.
    const QString folder = QDir(out).filePath(QStringLiteral("saved"));
    QDir().mkpath(folder);
    dialogs.choose(folder);
    click(find<MyButton>("confirm"));
    const QString envelope = QDir(folder).filePath(QStringLiteral("offerta.pdf.p7m"));
    const QString stamped = QDir(folder).filePath(QStringLiteral("verbale.pdf.tsd"));
    ASSERT_TRUE(
        spinUntil([&] { return QFile::exists(envelope) && QFile::exists(stamped) && !dialog()->isVisible(); }, 60000))
        << QDir(folder).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_TRUE(spinUntil([&] { return !find("web.complete"); }, 10000)) << "Complete is still offered";
    shoot(QStringLiteral("14-saved"));
    EXPECT_EQ(dialogs.calls.back().kind, QStringLiteral("chooseFolder"));

    const QString content = QDir(out).filePath(QStringLiteral("offerta-unwrapped.pdf"));
    const ToolResult cms = runTool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", envelope,
                                               "-CAfile", sim.caFile(), "-purpose", "any", "-out", content});
    EXPECT_EQ(cms.exitCode, 0) << cms.output.toStdString();
    QFile unwrapped(content);
    ASSERT_TRUE(unwrapped.open(QIODevice::ReadOnly));
    EXPECT_EQ(unwrapped.readAll(), firstBytes);
    const ToolResult tsd = runTool("openssl", {"asn1parse", "-inform", "DER", "-in", stamped});
    EXPECT_EQ(tsd.exitCode, 0) << tsd.output.toStdString();
    EXPECT_TRUE(tsd.output.contains("timestampedData") || tsd.output.contains("1.2.840.113549.1.9.16.1.31"))
        << tsd.output.left(400).toStdString();
}

// A wrong OTP: the service's "019" shows in the footer, the field turns red, and the right OTP
// typed over it signs.
TEST_P(SigningRoad, AWrongOtpThenTheRightOne) {
    oneFieldPlaced(sourcePdf(QStringLiteral("contratto.pdf"), 1));
    if (HasFatalFailure())
        return;
    QLineEdit* otp = nullptr;
    QString code;
    openConfirmation(otp, code);
    if (HasFatalFailure())
        return;
    QTest::keyClicks(otp, code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    click(find<MyButton>("confirm"));
    MyText* error = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (error = find<MyText>("footerError")) != nullptr; }, 30000)) << "no error";
    EXPECT_TRUE(error->text().endsWith(QStringLiteral(" [019]"))) << error->text().toStdString();
    shoot(QStringLiteral("20-wrong-otp"));

    const QString target = QDir(out).filePath(QStringLiteral("contratto-signed.pdf"));
    dialogs.choose(target);
    otp->selectAll();
    QTest::keyClicks(otp, code);
    click(find<MyButton>("confirm"));
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(target) && !dialog()->isVisible(); }, 60000)) << "nothing saved";
    const PdfsigReport report = pdfsig(target);
    EXPECT_EQ(report.valid, 1) << report.text.toStdString();
}

// A cancelled save writes nothing; the signed document waits, and its save is still offered.
TEST_P(SigningRoad, ACancelledSaveWritesNothing) {
    oneFieldPlaced(sourcePdf(QStringLiteral("contratto.pdf"), 1));
    if (HasFatalFailure())
        return;
    QLineEdit* otp = nullptr;
    QString code;
    openConfirmation(otp, code);
    if (HasFatalFailure())
        return;
    QTest::keyClicks(otp, code);
    dialogs.cancel();
    click(find<MyButton>("confirm"));
    ASSERT_TRUE(spinUntil([&] { return !dialogs.calls.empty() && dialogs.answers.empty(); }, 60000))
        << "no save dialog";
    settle(3000);
    shoot(QStringLiteral("30-save-cancelled"));
    EXPECT_EQ(QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files), QStringList()) << "something was written";
    auto* save = find<WebCommandButton>("command.save");
    ASSERT_TRUE(save);
    EXPECT_TRUE(save->item().enabled);
    EXPECT_TRUE(DocumentsStack::instance().getDocuments().back()->isSignedUnsaved);
}

INSTANTIATE_TEST_SUITE_P(Languages, SigningRoad, ::testing::Values("it", "en"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
