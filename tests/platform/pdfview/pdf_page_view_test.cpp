#include "platform/pdfview/pdf_page_view.h"
#include "platform/pdfview/pdf_viewer_controller.h"
#include "signatures/analysis/document_pades.h"

#include "../../signatures/analysis/analysis_fixtures.h"
#include "../../signatures/analysis/crafted_updates.h"
#include "page_view_checks.h"
#include "pdf_samples.h"
#include "run_loop.h"
#include "signed_samples.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

namespace {

QByteArray samplePdf(const std::vector<SamplePage>& pages) {
    const auto bytes = makeSamplePdf(pages);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QByteArray samplePdf(int pageCount) { return samplePdf(std::vector<SamplePage>(static_cast<std::size_t>(pageCount))); }

// Every render the render threads run while it lives: the page and the thread.
class RenderLog {
public:
    RenderLog() {
        PdfPageRenderer::setRenderObserver([this](const PdfRenderRequest& r) {
            std::lock_guard lock(mutex_);
            renders_.emplace_back(r.page + 1, QThread::currentThread());
        });
    }
    ~RenderLog() { PdfPageRenderer::setRenderObserver(nullptr); }
    std::vector<std::pair<int, QThread*>> renders() {
        std::lock_guard lock(mutex_);
        return renders_;
    }
    std::set<int> pages() {
        std::set<int> s;
        for (const auto& [page, thread] : renders())
            s.insert(page);
        return s;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int, QThread*>> renders_;
};

// Pages that meet the visible area grown by one view on each side.
std::set<int> pagesNear(const PdfPageView& view) {
    const QRectF v = view.visibleRect();
    const QRectF ahead = v.adjusted(-v.width(), -v.height(), v.width(), v.height());
    std::set<int> pages;
    for (int n = 1; n <= static_cast<int>(view.pages().size()); ++n) {
        if (view.pageRect(n).intersects(ahead))
            pages.insert(n);
    }
    return pages;
}

bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

// Whether the view comes to show red at a point of page 1, in points from the page's top-left corner.
bool showsRedAt(PdfPageView& view, QPointF onPage, int limitMs = 10000) {
    const QPointF at = (view.pageRect(1).topLeft() + onPage - view.visibleRect().topLeft()) * view.zoom();
    return spinUntil([&] { return isRed(view.grab().toImage().pixelColor(at.toPoint())); }, limitMs);
}

// Holds every render on the render thread until release().
class RenderGate {
public:
    RenderGate() {
        PdfPageRenderer::setRenderObserver([this](const PdfRenderRequest&) {
            std::unique_lock lock(mutex_);
            entered_ = true;
            released_.wait(lock, [this] { return release_; });
        });
    }
    ~RenderGate() {
        release();
        PdfPageRenderer::setRenderObserver(nullptr);
    }
    bool waitUntilEntered() {
        return spinUntil([this] {
            std::lock_guard lock(mutex_);
            return entered_;
        });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool entered_ = false;
    bool release_ = false;
};

}  // namespace

TEST(PdfPageView, LaysOutPagesWithTheirShownSizeAndRotation) {
    const auto view = shownView(samplePdf({{612, 792, 0, {}},
                                           {612, 792, 90, {}},
                                           {300, 400, 180, {}},
                                           {612, 792, 270, {}},
                                           {612, 792, 270, "[10 20 500 700]"}}),
                                QSize(404, 300));
    using R = QPdfDocumentRenderOptions::Rotation;
    const auto& pages = view->pages();
    ASSERT_EQ(pages.size(), 5u);
    const struct {
        double w, h;
        R rotation;
    } expected[] = {{612, 792, R::None},
                    {792, 612, R::Clockwise90},
                    {300, 400, R::Clockwise180},
                    {792, 612, R::Clockwise270},
                    {680, 490, R::Clockwise270}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pages[i].number, static_cast<int>(i) + 1);
        EXPECT_DOUBLE_EQ(pages[i].width, expected[i].w);
        EXPECT_DOUBLE_EQ(pages[i].height, expected[i].h);
        EXPECT_EQ(pages[i].rotation, expected[i].rotation);
    }
    // Margin 8 around and between; narrower pages centred on the widest.
    EXPECT_EQ(view->pageRect(1), QRectF(8 + 90, 8, 612, 792));
    EXPECT_EQ(view->pageRect(2), QRectF(8, 808, 792, 612));
    EXPECT_EQ(view->pageRect(3), QRectF(8 + 246, 1428, 300, 400));
    EXPECT_EQ(view->pageRect(4), QRectF(8, 1836, 792, 612));
    // Only the crop box shows.
    EXPECT_EQ(view->pageRect(5), QRectF(8 + 56, 2456, 680, 490));
    EXPECT_TRUE(view->pageRect(6).isEmpty());
    EXPECT_EQ(view->documentSize(), QSizeF(808, 2954));
    // Fit to width at first: half scale, the top of the document in view.
    EXPECT_DOUBLE_EQ(view->zoom(), 0.5);
    EXPECT_EQ(view->visibleRect(), QRectF(0, 0, 808, 600));
    // The PDF rectangle with every edge at 1 sits 1 from the left and 1 above the page's bottom.
    EXPECT_EQ(view->rectInsidePage(2, 1, 1, 1, 1), QRectF(9, 808 + 611, 0, 0));
}

TEST(PdfPageView, ZoomsAboutACentreWithinItsLimits) {
    const auto view = shownView(samplePdf(2), QSize(600, 400));
    const double fitPage = 400.0 / (792 + 16);  // the whole page in view
    EXPECT_DOUBLE_EQ(view->minZoom(), fitPage);
    EXPECT_DOUBLE_EQ(view->zoom(), 600.0 / 628);

    view->setZoom(2, QPointF(300, 500));
    EXPECT_DOUBLE_EQ(view->zoom(), 2);
    EXPECT_NEAR(view->centerPosition().x(), 300, 1e-9);
    EXPECT_NEAR(view->centerPosition().y(), 500, 1e-9);
    EXPECT_NEAR(view->visibleRect().width(), 300, 1e-9);

    view->setZoom(100, QPointF(300, 500));
    EXPECT_DOUBLE_EQ(view->zoom(), 8);
    view->setZoom(0.01, QPointF(300, 500));
    EXPECT_DOUBLE_EQ(view->zoom(), fitPage);
    // Smaller than the view: centred across.
    EXPECT_NEAR(view->visibleRect().center().x(), 628 / 2.0, 1e-9);

    EXPECT_EQ(view->zoomSteps(), (std::vector<double>{fitPage, 1, 1.5, 2, 4, 8}));
    EXPECT_DOUBLE_EQ(view->nextZoomStep(), 1);
    view->setZoom(1.7, view->centerPosition());
    EXPECT_DOUBLE_EQ(view->nextZoomStep(), 2);
    view->setZoom(8, view->centerPosition());
    EXPECT_DOUBLE_EQ(view->nextZoomStep(), fitPage);
}

TEST(PdfPageView, BuildsOverlaysForTheShownPagesOnly) {
    std::vector<std::pair<int, QRectF>> built;
    PdfViewerParams params;
    params.pageOverlaysBuilder = [&](const QRectF& rect, const PdfViewPage& page) {
        built.emplace_back(page.number, rect);
        auto* label = new QLabel(QStringLiteral("page %1").arg(page.number));
        label->move(10, 10);
        return std::vector<QWidget*>{label};
    };
    const auto view = shownView(samplePdf(3), QSize(600, 400), params);
    const double z = view->zoom();
    ASSERT_EQ(view->overlaidPages(), std::vector<int>{1});
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].first, 1);
    EXPECT_NEAR(built[0].second.width(), 612 * z, 1e-9);
    EXPECT_NEAR(built[0].second.height(), 792 * z, 1e-9);
    // The host sits on the page: its corner is the page's in view units.
    const QRect host = view->overlayHostGeometry(1);
    EXPECT_EQ(host.topLeft(), QPointF(8 * z, 8 * z).toPoint());
    ASSERT_EQ(view->pageOverlays(1).size(), 1u);
    EXPECT_EQ(view->pageOverlays(1)[0]->parentWidget()->geometry(), host);

    built.clear();
    view->goToPage(2);
    EXPECT_EQ(view->currentPage(), 2);
    EXPECT_EQ(view->visibleRect().top(), view->pageRect(2).top() - 8);
    const auto pages = view->overlaidPages();
    EXPECT_NE(std::find(pages.begin(), pages.end(), 2), pages.end());
    EXPECT_EQ(std::find(pages.begin(), pages.end(), 3), pages.end());
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(built.back().first, 2);

    // A new zoom and an invalidation build every shown page again.
    built.clear();
    view->invalidate();
    EXPECT_EQ(built.size(), view->overlaidPages().size());
    built.clear();
    view->setZoom(1.5, view->centerPosition());
    EXPECT_EQ(built.size(), view->overlaidPages().size());
    EXPECT_NEAR(built.back().second.width(), 612 * 1.5, 1e-9);
}

TEST(PdfPageView, RendersOnItsOwnThreadAndShowsRotatedPagesTurned) {
    RenderLog log;
    // The red square is in the top-left corner of the unrotated page; turned 90 degrees it is top right.
    const auto view = shownView(samplePdf({{612, 792, 90, {}}}), QSize(400, 300));
    const QRectF page = view->pageRect(1);
    view->setZoom(1, page.topLeft() + QPointF(792 - 35, 150));
    EXPECT_TRUE(showsRedAt(*view, QPointF(792 - 35, 35)));
    // Above the one-pass threshold the visible part is rendered apart.
    view->setZoom(4, page.topLeft() + QPointF(792 - 35, 35));
    EXPECT_TRUE(showsRedAt(*view, QPointF(792 - 35, 35)));
    EXPECT_FALSE(isRed(view->grab().toImage().pixelColor(2, 2)));

    const auto renders = log.renders();
    ASSERT_FALSE(renders.empty());
    for (const auto& [pageNumber, thread] : renders) {
        EXPECT_NE(thread, QCoreApplication::instance()->thread()) << "page " << pageNumber;
        EXPECT_NE(thread, nullptr);
    }
}

TEST(PdfPageView, RendersNothingWhileHiddenAndOnlyNearTheViewWhenShown) {
    RenderLog log;
    const QByteArray bytes = samplePdf(200);
    PdfPageView hidden(PdfViewerParams{});
    hidden.resize(600, 400);
    hidden.openData(bytes, QStringLiteral("hidden.pdf"));
    ASSERT_TRUE(spinUntil([&] { return hidden.isLoaded(); }));
    EXPECT_FALSE(hidden.isReady());

    const auto view = shownView(bytes, QSize(600, 400));
    ASSERT_EQ(view->pages().size(), 200u);
    std::set<int> allowed = pagesNear(*view);
    ASSERT_TRUE(spinUntil(
        [&] { return std::all_of(allowed.begin(), allowed.end(), [&](int n) { return view->hasPicture(n); }); }));
    for (int n : log.pages())
        EXPECT_TRUE(allowed.count(n)) << "page " << n << " rendered far from the view";

    // Scrolling through the middle renders only where the view stops.
    for (int target : {50, 100, 150}) {
        view->goToPage(target);
        const std::set<int> near = pagesNear(*view);
        allowed.insert(near.begin(), near.end());
        ASSERT_TRUE(spinUntil(
            [&] { return std::all_of(near.begin(), near.end(), [&](int n) { return view->hasPicture(n); }); }));
    }
    // Passing pages whose renders were replaced before they ran are fine; far ones are not.
    for (int n : log.pages())
        EXPECT_TRUE(allowed.count(n)) << "page " << n << " rendered far from the view";
    EXPECT_LT(log.pages().size(), 20u);
    EXPECT_FALSE(hidden.hasPicture(1));
}

TEST(PdfPageView, GoesToAPageByItsAnchorAndTellsTheCurrentPage) {
    const auto view = shownView(samplePdf(3), QSize(600, 400));
    PdfViewerController controller;
    controller.attach(view.get());
    controller.goToPage(2, Qt::AlignVCenter);
    EXPECT_NEAR(view->visibleRect().center().y(), view->pageRect(2).center().y(), 1e-6);
    EXPECT_EQ(controller.currentPage(), 2);
    controller.goToPage(3, Qt::AlignTop | Qt::AlignHCenter);
    EXPECT_NEAR(view->visibleRect().top(), view->pageRect(3).top() - 8, 1e-6);
    EXPECT_EQ(controller.currentPage(), 3);
    EXPECT_EQ(PdfViewerController().currentPage(), std::nullopt);
}

TEST(PdfPageView, GesturesComeFromItsOwnWidgetsOnly) {
    int downs = 0;
    PdfViewerParams params;
    params.onPointerDown = [&](QPointF) { ++downs; };
    params.pageOverlaysBuilder = [](const QRectF&, const PdfViewPage&) {
        return std::vector<QWidget*>{new QLabel(QStringLiteral("field"))};
    };
    const auto view = shownView(samplePdf(1), QSize(600, 400), params);
    QWidget elsewhere;
    elsewhere.resize(100, 100);
    elsewhere.show();
    const auto press = [](QWidget* target, quint64 stamp) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        event.setTimestamp(stamp);
        QCoreApplication::sendEvent(target, &event);
    };
    press(&elsewhere, 1);
    EXPECT_EQ(downs, 0);
    press(view.get(), 2);
    EXPECT_EQ(downs, 1);
    // An overlay made after the view was built is one of its own.
    ASSERT_EQ(view->pageOverlays(1).size(), 1u);
    press(view->pageOverlays(1)[0], 3);
    EXPECT_EQ(downs, 2);
}

TEST(PdfPageView, DestroyingTheViewDoesNotWaitForTheRenderUnderWay) {
    auto gate = std::make_unique<RenderGate>();
    auto view = std::make_unique<PdfPageView>(PdfViewerParams{});
    view->resize(400, 300);
    view->show();
    view->openData(samplePdf(2), QStringLiteral("sample.pdf"));
    ASSERT_TRUE(gate->waitUntilEntered());

    QElapsedTimer timer;
    timer.start();
    view.reset();
    EXPECT_LT(timer.elapsed(), 100);

    gate.reset();
    // The late render reaches no one.
    spinUntil([] { return false; }, 200);
}

TEST(PdfPageView, ShowsNoPageOfTheDocumentBeforeOnceAnotherOpens) {
    // The same page size, so the same render requests: red top left, then turned to the bottom right.
    const QByteArray upright = samplePdf({{300, 200, 0, {}}});
    const QByteArray turned = samplePdf({{300, 200, 180, {}}});
    PdfPageView view(PdfViewerParams{});
    view.resize(400, 300);
    view.show();
    {
        RenderGate gate;
        view.openData(upright, QStringLiteral("upright.pdf"));
        ASSERT_TRUE(gate.waitUntilEntered());
        // The render under way ends after the next document is asked for.
        view.openData(turned, QStringLiteral("turned.pdf"));
    }
    ASSERT_TRUE(spinUntil([&] { return view.isReady(); }));
    ASSERT_EQ(view.pages().size(), 1u);
    EXPECT_EQ(view.pages()[0].rotation, QPdfDocumentRenderOptions::Rotation::Clockwise180);
    EXPECT_TRUE(showsRedAt(view, QPointF(300 - 35, 200 - 35)));
    EXPECT_FALSE(showsRedAt(view, QPointF(35, 35), 0));
}

// A visibly signed file shows its signatures in the view as poppler draws them at the same
// resolution, upright on a turned page too, in a whole-page picture and in a sharp visible part.
// At zoom 2 the signature's picture lands pixel for pixel: pdftoppm softens it there, pdftocairo
// draws it as the view does.
TEST(PdfPageView, ShowsSignedFieldsAsPopplerDrawsThem) {
    const std::vector<SamplePage> pages{{612, 792, 0, {}}, {612, 792, 90, {}}};
    const std::vector<ShownField> fields{{1, 60, 80, 150, 45}, {2, 420, 300, 150, 45}};
    const QByteArray bytes = visiblySignedPdf(pages, fields);
    const QString path = keepTestOutput(QStringLiteral("page-view-signed.pdf"), bytes);
    const auto view = shownView(bytes, QSize(700, 400));
    for (const ShownField& f : fields) {
        for (const double zoom : {2.0, 4.0}) {
            SCOPED_TRACE(testing::Message() << "page " << f.page << " at " << zoom);
            const QRectF field(view->pageRect(f.page).topLeft() + QPointF(f.x, f.y), QSizeF(f.width, f.height));
            const PictureDifference d =
                viewAgainstPoppler(*view, path, f.page, field, zoom,
                                   QStringLiteral("page-view-signed-p%1-x%2").arg(f.page).arg(zoom), 3, "pdftocairo");
            // A box left blank differs by about 30 on average: the pale yellow ground alone.
            EXPECT_LT(d.mean, 3);
            EXPECT_LT(d.offShare, 0.03);
        }
    }
}

// A file signed visibly by another program: poppler signs it and draws the appearance its own way
// (a frame and two texts in a font of the file), once on an upright page and once on a turned one.
// pdftocairo smooths the texts' edges as the view does; pdftoppm does it otherwise.
TEST(PdfPageView, ShowsSignaturesAnotherProgramDrewAsPopplerDoes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString nss = QStringLiteral("sql:") + dir.filePath(QStringLiteral("nss"));
    QDir().mkpath(dir.filePath(QStringLiteral("nss")));
    const auto run = [&](const QString& tool, const QStringList& arguments) {
        ToolOptions options;
        options.workingDirectory = dir.path();
        const ToolResult r = runTool(tool, arguments, options);
        EXPECT_EQ(r.exitCode, 0) << tool.toStdString() << ": " << r.output.toStdString();
        return r.exitCode == 0;
    };
    ASSERT_TRUE(run("certutil", {"-N", "-d", nss, "--empty-password"}));
    ASSERT_TRUE(run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                                "cert.pem", "-days", "2", "-subj", "/CN=Anna Bianchi"}));
    ASSERT_TRUE(run("openssl", {"pkcs12", "-export", "-inkey", "key.pem", "-in", "cert.pem", "-out", "anna.p12",
                                "-passout", "pass:x", "-name", "anna"}));
    ASSERT_TRUE(run("pk12util", {"-i", "anna.p12", "-d", nss, "-W", "x"}));

    const QString source = keepTestOutput(QStringLiteral("page-view-other-source.pdf"),
                                          samplePdf({{612, 792, 0, {}}, {612, 792, 90, {}}}));
    const QString once = dir.filePath(QStringLiteral("once.pdf"));
    const QString path = testOutputPath(QStringLiteral("page-view-other-signed.pdf"));
    QFile::remove(path);
    ASSERT_TRUE(run(QUILLORA_POPPLER_SIGN_PATH, {source, once, nss, "anna", "1", "0.1", "0.1", "0.45", "0.08",
                                                 "Approvato da Anna Bianchi", "Anna Bianchi"}));
    ASSERT_TRUE(run(QUILLORA_POPPLER_SIGN_PATH, {once, path, nss, "anna", "2", "0.5", "0.6", "0.4", "0.12",
                                                 "Visto da Anna Bianchi", "A. Bianchi"}));
    ASSERT_EQ(pdfsig(path).signatures, 2);

    const SignedPdf read(path);
    ASSERT_EQ(read.fields.size(), 2u);
    const auto view = shownView(read.bytes, QSize(700, 400));
    for (const pdf::PdfFormField& f : read.fields) {
        ASSERT_TRUE(f.page);
        SCOPED_TRACE(testing::Message() << "page " << *f.page);
        const pdf::PdfPage& page = read.pageOf(f);
        // poppler marks its signatures not to turn with the page.
        const QRectF field = shownRect(*view, page, f.bounds, true);
        const PictureDifference d =
            viewAgainstPoppler(*view, path, page.number, field, 2,
                               QStringLiteral("page-view-other-signed-p%1").arg(page.number), 3, "pdftocairo");
        EXPECT_LT(d.mean, 3);
        EXPECT_LT(d.offShare, 0.03);
    }
}

// Shadow attacks: each update lies about the overlay's cross-reference entry. Where the view
// (PDFium) loses the overlay it shows the red square under it; where it repairs the file as qpdf
// does it shows the signed page. The analysis cannot vouch for either: every case reads changed
// after signing and says the file is damaged, which the details show beside the verdict.
TEST(PdfPageView, ShowsWhatAShadowAttackLeavesWhileTheAnalysisSaysTheFileIsDamaged) {
    const TestCmsSigner signer("Anna Bianchi");
    const auto signedOnce = signWithWriter(pdfWithOverlay(), visibleField("Signature1", 1, 300, 500), signer);
    const QPointF redSquare(35, 35);
    const auto before = shownView(asQByteArray(signedOnce), QSize(400, 300));
    before->setZoom(1, before->pageRect(1).topLeft() + redSquare);
    EXPECT_FALSE(showsRedAt(*before, redSquare, 2000));
    const struct {
        CraftedXref how;
        const char* name;
        bool overlayLost;  // by this QtPdf's PDFium and by poppler alike
    } cases[] = {{CraftedXref::OtherObject, "entry-at-another-object", false},
                 {CraftedXref::IntoAnObject, "entry-into-an-object", false},
                 {CraftedXref::Unparsable, "unparsable-section", false},
                 {CraftedXref::LyingObjectStream, "lying-object-stream", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto attack = withCraftedXref(signedOnce, c.how);
        const QString name = QStringLiteral("page-view-shadow-%1").arg(QLatin1String(c.name));
        const QString path = keepTestOutput(name + QStringLiteral(".pdf"), asQByteArray(attack));
        const auto view = shownView(asQByteArray(attack), QSize(400, 300));
        view->setZoom(1, view->pageRect(1).topLeft() + redSquare);
        EXPECT_EQ(showsRedAt(*view, redSquare, c.overlayLost ? 10000 : 2000), c.overlayLost);
        view->grab().save(testOutputPath(name + QStringLiteral(".png")));
        const QImage poppler = popplerPage(path, 1, 72, testOutputPath(name + QStringLiteral("-pdftoppm")));
        ASSERT_FALSE(poppler.isNull());
        EXPECT_EQ(isRed(poppler.pixelColor(redSquare.toPoint())), c.overlayLost);

        auto [analysed, records] = parseAndValidatePadesInIsolate(attack, LogLevel::ALL.value());
        ASSERT_EQ(analysed.signatures.size(), 1u);
        EXPECT_TRUE(analysed.signatures[0].valid);
        EXPECT_TRUE(analysed.signatures[0].changedAfterSigning);
        EXPECT_TRUE(analysed.damage.has_value());
    }
}
