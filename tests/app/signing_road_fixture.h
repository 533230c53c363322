#pragma once

// The program's own start-up in a 1200 x 800 window against the simulator, in the look (language
// and theme) of the test's parameter, and the steps a user takes on its screens: QTest clicks, keys, drags and
// drops on widgets found by object name, never a call into the machines. Every step can leave a
// screenshot under test-output/signing-road/<case>/<language>.

#include "app/app.h"
#include "app/startup.h"
#include "core/local_preferences.h"
#include "core/models/pdf_field_pos.h"
#include "documents/documents_stack.h"
#include "documents/multidoc_service.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/panels/right_pane/tabs_component.h"
#include "omni/view/binding/manipulating_draw.h"
#include "omni/view/binding/signing_field.h"
#include "omni/view/omni_drag.h"
#include "omni/view/web_command_button.h"
#include "omni/view/web_frame.h"
#include "omni/view/web_page.h"
#include "platform/single_instance_guard.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_button.h"

#include "fake_file_dialogs.h"
#include "fake_window_service.h"
#include "log_capture.h"
#include "page_view_checks.h"
#include "pdf_samples.h"
#include "run_tool.h"
#include "screenshot.h"
#include "sign_in_support.h"
#include "test_output.h"
#include "theme_fixture.h"
#include "virtual_time.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsEffect>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QThreadPool>

#include <memory>

// Each road in both languages; a few walk it once more in English in the dark theme.
inline constexpr Look kRoadLanguages[] = {{false, LanguageTypes::italiano}, {false, LanguageTypes::english}};
inline constexpr Look kRoadLooks[] = {
    {false, LanguageTypes::italiano}, {false, LanguageTypes::english}, {true, LanguageTypes::english}};

class SigningRoad : public CleanStateTest, public ::testing::WithParamInterface<Look> {
protected:
    using Json = nlohmann::ordered_json;
    // The guided tours would play over the screens of a first start and take its keys.
    static constexpr const char* kToursSeen = R"("show.tutorial": "0", "tutorial.login": true, )"
                                              R"("tutorial.omni.empty": true, "tutorial.omni.doc": true, )"
                                              R"("tutorial.setting": true)";

    SigningRoad() : oldRuntime_(qgetenv("XDG_RUNTIME_DIR")) {
        pointAtSimulator(sim, home);
        // The single-instance guard of this run listens in a folder of its own.
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        SecureStore::setInstance(&secure);
        UrlLauncher::setInstance(&browser);
        out = testOutputPath(QStringLiteral("signing-road/") +
                             QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        QDir(out).removeRecursively();
        QDir().mkpath(out);
    }
    ~SigningRoad() override {
        // What the last step started (a document's analysis asking the service, say) ends before
        // the window goes, so that nothing is left waiting for a reply that can no longer come.
        if (window && workspace())
            workspaceSettled();
        window.reset();
        delete Startup::guard();
        QThreadPool::globalInstance()->waitForDone();
        qputenv("XDG_RUNTIME_DIR", oldRuntime_);
        qunsetenv("QUILLORA_ENVIRONMENT");
    }

    // From here on the program runs on a virtual clock that follows real time while the test
    // waits, so that the test can jump it forward.
    void useVirtualClock() {
        clock = std::make_unique<VirtualTime>(QDateTime::currentMSecsSinceEpoch());
        followed_.start();
    }
    // The virtual clock catches up with the real time passed since the last catch-up.
    void follow() {
        const qint64 passed = followed_.elapsed();
        clock->advance(passed - followedMs_);
        followedMs_ = passed;
    }
    // Processes events until done() holds (a real-time safety limit), the virtual clock following.
    bool until(const std::function<bool()>& done, int limitMs = 30000) {
        if (!clock)
            return spinUntil(done, limitMs);
        return spinUntil(done, limitMs, [this] { follow(); });
    }
    // A few turns of the event loop for the refreshes that follow a state.
    void settle(int ms = 100) {
        until([] { return false; }, ms);
    }

    // The stores of a first start in the test's look: its language, the tours seen (unless
    // toursSeen is cleared) and more settings (JSON members, each followed by a comma) in the
    // settings store, and its theme in the preferences, which the start-up reads.
    void writeStores(const QByteArray& more = {}) {
        const QDir folder(home.file(QStringLiteral(".quillora")));
        QDir().mkpath(folder.path());
        QFile store(folder.filePath(StoreService::storeFileName()));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(R"({"language": ")" + GetParam().code().toLatin1() + "\", " + more +
                    (toursSeen ? kToursSeen : R"("show.tutorial": "1")") + "}");
        store.close();
        if (GetParam().dark) {
            QFile preferences(folder.filePath(LocalPreferences::fileName()));
            ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
            preferences.write(R"({"theme_customizer": "{\"theme\": \"dark\"}"})");
        }
    }
    // The program's start-up into a window of 1200 x 800, in the look of the test, with more
    // settings in the store as writeStores takes them.
    void start(const QByteArray& moreStores = {}) {
        writeStores(moreStores);
        if (HasFatalFailure())
            return;
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        window->show();
        std::function<void()> following;
        if (clock)
            following = [this] { follow(); };
        app = runTask(Startup::run({}, Startup::desktopServices(window.get(), &windowService)), 60000, following);
        ASSERT_NE(app, nullptr);
    }

    // A start of a user who chose anonymous access: the workspace comes up at once.
    void startAnonymous() {
        writeStores(R"("anonymous.access": true, )");
        if (HasFatalFailure())
            return;
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        window->show();
        app = runTask(Startup::run({}, Startup::desktopServices(window.get(), &windowService)));
        ASSERT_NE(app, nullptr);
        ASSERT_TRUE(spinUntil([&] { return workspace() && workspace()->isVisible(); }, 60000)) << "no workspace";
    }

    template <typename W = QWidget>
    W* find(const char* name) const {
        for (W* w : window->findChildren<W*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(window.get()))
                return w;
        return nullptr;
    }
    template <typename W = QWidget>
    W* waitFor(const char* name, int limitMs = 30000) {
        W* found = nullptr;
        until([&] { return (found = find<W>(name)) != nullptr; }, limitMs);
        return found;
    }
    static void click(QWidget* w, QPoint at = {}) {
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }
    // A header command by its key ("upload", "pades", "cades", "xades", "timestamp", "save").
    void command(const char* key) {
        auto* button = find<WebCommandButton>((std::string("command.") + key).c_str());
        ASSERT_TRUE(button) << "no command " << key;
        click(button->button());
        settle(300);
    }
    // The header's menu command opens the global menu, and its entry of that name is tapped once
    // it shows enabled: the rows follow the user's access, which a loaded machine may bring a
    // moment after a sign-in, and a disabled entry takes no tap.
    void globalMenuEntry(const char* entry) {
        auto* command = find<WebCommandButton>("command.setting");
        ASSERT_TRUE(command);
        click(command->button());
        QWidget* row = nullptr;
        const bool enabled = until(
            [&] {
                row = find(entry);
                return row && !row->findChild<QWidget*>(QStringLiteral("menu.disabled"));
            },
            10000);
        ASSERT_TRUE(row) << entry;
        ASSERT_TRUE(enabled) << entry << " stayed disabled";
        click(row);
        settle();
    }
    void shoot(const QString& step) {
        // No tooltip of the pointer's last place in the picture.
        QCursor::setPos(-100, -100);
        for (CustomTooltip* tip : window->findChildren<CustomTooltip*>())
            tip->hide();
        settle();
        const QString path = QDir(out).filePath(step + QStringLiteral(".png"));
        const QImage shot = keepScreenshot(*window, path);
        EXPECT_EQ(shot.size(), QSize(1200, 800)) << step.toStdString();
    }
    // The workspace page shown: one a logout took away may wait a moment for its deletion.
    WebPage* workspace() const {
        const QList<WebPage*> pages = window->findChildren<WebPage*>();
        for (WebPage* page : pages)
            if (page->isVisible())
                return page;
        return pages.value(0);
    }
    // Until the workspace is loading nothing and no new state came for 600 ms (a loading ends
    // with more than one): any later state closes an open details view. meanwhile looks at the
    // screens at every turn.
    bool workspaceSettled(const std::function<void()>& meanwhile = {}) {
        SigningStatePtr last;
        QElapsedTimer since;
        return until(
            [&] {
                if (meanwhile)
                    meanwhile();
                const OmniBloc* bloc = OmniBloc::of(workspace());
                const SigningStatePtr now = bloc ? bloc->state() : nullptr;
                if (now != last) {
                    last = now;
                    since.start();
                }
                return now && now->stateType != OmniStateType::waiting && since.elapsed() >= 600;
            },
            30000);
    }
    // The newest active document of that file name: a file opened again comes after the saved one.
    static DocumentsStack::Document document(const QString& fileName) {
        const auto& documents = DocumentsStack::instance().getDocuments();
        for (auto d = documents.rbegin(); d != documents.rend(); ++d)
            if (!(*d)->isRemoved && (*d)->fileName == fileName)
                return *d;
        return nullptr;
    }
    // The tile of that document in the documents tab.
    PagePicture* tileOf(const DocumentsStack::Document& doc) const {
        for (QWidget* entry : window->findChildren<QWidget*>(QStringLiteral("document.entry")))
            if (entry->property("docKey").toString() == doc->key)
                return entry->findChild<PagePicture*>(QStringLiteral("document.tile"));
        return nullptr;
    }
    // The tile of that document once it shows the document's first page.
    PagePicture* drawnTile(const DocumentsStack::Document& doc) const {
        PagePicture* tile = tileOf(doc);
        return tile && tile->hasPicture() ? tile : nullptr;
    }
    // Nothing is left to sign, so Complete goes; then the document is drawn again.
    void expectAllSignedAndDrawn(const QString& fileName = {}) {
        EXPECT_TRUE(until([&] { return !find("web.complete"); }, 10000)) << "Complete is still offered";
        expectDrawnAgain(fileName);
    }
    // Until the document of that file name (or the selected one) has been read again and drawn:
    // rendered, its tile showing its first page, and the workspace settled after the loading.
    void expectDrawnAgain(const QString& fileName = {}) {
        const auto wanted = [&] {
            if (!fileName.isEmpty())
                return document(fileName);
            const QString key = MultidocService::instance().getDocSelectedKey();
            for (const auto& d : DocumentsStack::instance().getDocuments())
                if (d->key == key && d->index > 0)
                    return d;
            return DocumentsStack::Document();
        };
        const std::string name = fileName.isEmpty() ? std::string("the selected document") : fileName.toStdString();
        ASSERT_TRUE(until(
            [&] {
                const DocumentsStack::Document doc = wanted();
                return doc && doc->isRendered && drawnTile(doc);
            },
            30000))
            << name << " was not drawn again" <<
            [&] {
                std::string out;
                for (const auto& d : DocumentsStack::instance().getDocuments())
                    out += " [" + d->fileName.toStdString() + " key=" + d->key.toStdString() +
                           " rendered=" + std::to_string(d->isRendered) + " removed=" + std::to_string(d->isRemoved) +
                           " tile=" + std::to_string(tileOf(d) != nullptr) +
                           " drawn=" + std::to_string(drawnTile(d) != nullptr) + "]";
                return out;
            }();
        ASSERT_TRUE(workspaceSettled()) << "the workspace did not settle after drawing " << name;
    }
    QWidget* dialog() const { return workspace() ? workspace()->layer(WebPage::authentication) : nullptr; }
    // The newest OTP the simulator "sent" to the user.
    QString lastOtp(const char* user) {
        const Json otps = sim.control("/otps", {{"user", user}})["otps"];
        return otps.empty() ? QString() : QString::fromStdString(otps.back()["otp"].get<std::string>());
    }
    // A new OTP, sent to the user as the device gives the next one.
    QString newOtp(const char* user) {
        sim.control("/otps/send", {{"user", user}});
        return lastOtp(user);
    }

    void signIn(const QString& user, const QString& password) {
        auto* userId = waitFor<QLineEdit>("userid");
        ASSERT_TRUE(userId) << "no login page";
        // The first page fades in.
        until([&] {
            for (QWidget* w = userId; w; w = w->parentWidget())
                if (w->graphicsEffect())
                    return false;
            return true;
        });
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
        ASSERT_TRUE(until([&] { return workspace() && workspace()->isVisible(); }, 60000)) << "no workspace";
        ASSERT_TRUE(waitFor<OmniDrag>("omni.drag")) << "no drop zone";
        shoot(QStringLiteral("03-workspace"));
        // A start and a sign-in of a user the service knows log no failure.
        EXPECT_EQ(log.containing(QString(), LogLevel::SEVERE), QStringList());
    }
    // The program started and "mrossi" signed in.
    void signedIn() {
        start();
        if (HasFatalFailure())
            return;
        signIn(QStringLiteral("mrossi"), QStringLiteral("Password1"));
    }
    // Signed in as "mrossi", one PDF uploaded and a field placed on it.
    void oneFieldPlaced(const QString& source) {
        signedIn();
        if (HasFatalFailure())
            return;
        upload(source, 1, QStringLiteral("04-document"));
        if (HasFatalFailure())
            return;
        placeField();
    }

    // A file of the user's, written where the file dialog will find it; source keeps its bytes.
    QString sourceFile(const QString& name, const QByteArray& bytes) {
        source = bytes;
        QDir().mkpath(out + QStringLiteral("/source"));
        const QString path = QDir(out).filePath(QStringLiteral("source/") + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }
    QString sourcePdf(const QString& name, const std::vector<SamplePage>& pages) {
        const auto bytes = makeSamplePdf(pages);
        return sourceFile(
            name, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    QString sourcePdf(const QString& name, int pages) {
        return sourcePdf(name, std::vector<SamplePage>(static_cast<std::size_t>(pages)));
    }

    // Until the list holds documents files after its placeholder, the last one rendered.
    void waitForDocuments(int documents, const QString& step) {
        ASSERT_TRUE(until(
            [&] {
                const DocumentsStack& docs = DocumentsStack::instance();
                return docs.numActiveDoc() > documents && docs.getDocuments().back()->isRendered &&
                       find("command.pades");
            },
            60000))
            << "the document did not load";
        // The page's chips fade in after the load; a loaded machine draws them late.
        settle(1500);
        expectSelectedInView();
        shoot(step);
    }
    // The documents tab shows the selected document's entry whole.
    void expectSelectedInView() {
        const QString key = MultidocService::instance().getDocSelectedKey();
        for (QWidget* entry : window->findChildren<QWidget*>(QStringLiteral("document.entry"))) {
            if (entry->property("docKey").toString() != key)
                continue;
            QScrollArea* area = scrollAreaOf(entry);
            ASSERT_TRUE(area);
            const QRect at(entry->mapTo(area->viewport(), QPoint()), entry->size());
            EXPECT_TRUE(at.top() >= 0 && at.bottom() < area->viewport()->height())
                << "the selected document's entry lies at " << at.y() << ".." << at.bottom() << " of a list "
                << area->viewport()->height() << " high";
            EXPECT_EQ(area->horizontalScrollBar()->value(), 0) << "the documents tab moved sideways";
            return;
        }
        ADD_FAILURE() << "no entry of the selected document in the documents tab";
    }
    static QScrollArea* scrollAreaOf(QWidget* w) {
        for (; w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w))
                return area;
        return nullptr;
    }
    // The drop zone or the upload command opens the file dialog; the files open one after another.
    void upload(const QStringList& paths, int documents, const QString& step) {
        dialogs.choose(paths);
        if (auto* zone = find<OmniDrag>("omni.drag"))
            click(zone, zone->area().center());
        else
            command("upload");
        if (HasFatalFailure())
            return;
        waitForDocuments(documents, step);
    }
    void upload(const QString& path, int documents, const QString& step) { upload(QStringList{path}, documents, step); }
    // Files dragged from the file manager and dropped on the drop zone.
    void drop(const QStringList& paths, int documents, const QString& step) {
        auto* zone = find<OmniDrag>("omni.drag");
        ASSERT_TRUE(zone) << "no drop zone";
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        const QPoint at = zone->area().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(zone, &enter);
        ASSERT_TRUE(enter.isAccepted()) << "the drop zone refused the drag";
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &move);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &dropped);
        waitForDocuments(documents, step);
    }

    // The PAdES command puts a field on the selected page; the user drags it higher and to the left.
    void placeField(const QString& step = QStringLiteral("05-field")) {
        QSet<QString> before;
        for (SigningField* field : window->findChildren<SigningField*>(QStringLiteral("SigningField")))
            if (field->field())
                before.insert(field->field()->pdfFieldHandle->key);
        command("pades");
        if (HasFatalFailure())
            return;
        // The overlays are built again after the placement: the new field is found by its key.
        const auto newField = [&]() -> ResizebleField* {
            for (SigningField* field : window->findChildren<SigningField*>(QStringLiteral("SigningField")))
                if (field->isVisibleTo(window.get()) && field->field() && field->field()->moveHandle &&
                    !before.contains(field->field()->pdfFieldHandle->key))
                    return field->field();
            return nullptr;
        };
        ASSERT_TRUE(until([&] { return newField() != nullptr; }, 10000)) << "no new field on the page";
        settle(300);
        ResizebleField* box = newField();
        ASSERT_TRUE(box);
        // Drawn where it was placed, not at the page's corner.
        const PdfFieldPos placed = box->pdfFieldHandle->position;
        EXPECT_NEAR(box->left, placed.left * box->pdfFieldHandle->zoomFactor.value_or(1.0), 1);
        EXPECT_NEAR(box->top, placed.top * box->pdfFieldHandle->zoomFactor.value_or(1.0), 1);
        ManipulatingDraw* handle = box->moveHandle;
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
        shoot(step);
    }

    // Complete: the OTP dialog comes up and the simulator sends an OTP, kept in sentOtp.
    void openConfirmation() {
        auto* complete = waitFor<WebHeaderOver>("web.complete");
        ASSERT_TRUE(complete) << "no Complete";
        click(complete->button());
        otpField = waitFor<QLineEdit>("otp");
        ASSERT_TRUE(otpField) << "no OTP field";
        ASSERT_TRUE(until([&] { return !(sentOtp = lastOtp("mrossi")).isEmpty(); }, 10000));
    }
    // Complete and the OTP the simulator sent typed into the dialog; opened is the step of the
    // dialog before the OTP is typed, when it is to be kept.
    void typeSentOtp(const QString& step, const QString& opened = {}) {
        openConfirmation();
        if (HasFatalFailure())
            return;
        if (!opened.isEmpty())
            shoot(opened);
        QTest::keyClicks(otpField, sentOtp);
        shoot(step);
    }
    // While the run goes, the percentages its progress bar shows, in order, each once, until the
    // bar goes; step is the picture taken once the bar shows more than "0 %".
    std::vector<int> watchProgress(const QString& step) {
        std::vector<int> shown;
        const auto read = [&] {
            auto* bar = find("progress");
            if (!bar)
                return false;
            const int percent = bar->property("label").toString().section(QLatin1Char(' '), 0, 0).toInt();
            if (shown.empty() || shown.back() != percent)
                shown.push_back(percent);
            return true;
        };
        EXPECT_TRUE(until([&] { return read() && shown.back() > 0; }, 30000)) << "the progress stays at 0 %";
        shoot(step);
        until([&] { return !read(); }, 60000);
        return shown;
    }
    // The folder, under this test's output, that the save dialog answers with for several files.
    QString saveFolder() const {
        const QString folder = QDir(out).filePath(QStringLiteral("saved"));
        QDir().mkpath(folder);
        return folder;
    }
    // Confirm, with the save dialog answering answer (a file or a folder); the run ends when every
    // file of saved exists and the dialog has gone. whileRunning looks at the screens meanwhile.
    void confirmAndSave(const QString& answer, const QStringList& saved,
                        const std::function<void()>& whileRunning = {}) {
        dialogs.choose(answer);
        auto* confirm = find<MyButton>("confirm");
        ASSERT_TRUE(confirm) << "no Confirm";
        click(confirm);
        if (whileRunning)
            whileRunning();
        ASSERT_TRUE(until(
            [&] {
                for (const QString& file : saved)
                    if (!QFile::exists(file))
                        return false;
                return !dialog()->isVisible();
            },
            60000))
            << "not saved: " << saved.join(' ').toStdString() << "; the folder holds "
            << QDir(QFileInfo(saved.value(0)).path()).entryList(QDir::Files).join(' ').toStdString();
    }

    // In a page view of its own, the saved file shows its one signature as poppler draws it, at
    // the zoom given, over the field's rectangle as the page shows it.
    void expectSignatureShownAsPopplerDrawsIt(const QString& saved, double zoom = 2) {
        const SignedPdf read(saved);
        ASSERT_EQ(read.fields.size(), 1u);
        ASSERT_TRUE(read.fields[0].page);
        const pdf::PdfPage& page = read.pageOf(read.fields[0]);
        const auto view = shownView(read.bytes, QSize(800, 500), {}, QFileInfo(saved).fileName());
        ASSERT_TRUE(view->isReady());
        const QRectF field = shownRect(*view, page, read.fields[0].bounds);
        const PictureDifference d =
            viewAgainstPoppler(*view, saved, page.number, field, zoom,
                               QFileInfo(saved).dir().filePath(QFileInfo(saved).completeBaseName() + "-field"));
        EXPECT_LT(d.mean, 3);
        EXPECT_LT(d.offShare, 0.03);
    }

    // The CAdES envelope verifies against the simulator's CA and holds these bytes as they were.
    void expectEnvelopeOf(const QString& envelope, const QByteArray& bytes) {
        const QString content = QDir(out).filePath(QFileInfo(envelope).fileName() + QStringLiteral("-content"));
        const ToolResult cms = runTool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", envelope,
                                                   "-CAfile", sim.caFile(), "-purpose", "any", "-out", content});
        EXPECT_EQ(cms.exitCode, 0) << cms.output.toStdString();
        QFile unwrapped(content);
        ASSERT_TRUE(unwrapped.open(QIODevice::ReadOnly));
        EXPECT_EQ(unwrapped.readAll(), bytes);
    }

    LogCapture log{LogCapture::Levels::asConfigured};
    bool toursSeen = true;
    std::unique_ptr<VirtualTime> clock;
    std::unique_ptr<QWidget> window;
    App* app = nullptr;
    QString out;
    QByteArray source;
    QLineEdit* otpField = nullptr;
    QString sentOtp;
    TestSimulator sim;
    MemorySecureStore secure;
    FakeBrowser browser;
    FakeFileDialogs dialogs;
    FakeWindowService windowService;

private:
    QElapsedTimer followed_;
    qint64 followedMs_ = 0;
    QTemporaryDir runtime_;
    QByteArray oldRuntime_;
};
