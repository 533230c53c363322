#include "omni_fixture.h"

#include "core/locale_service.h"
#include "core/models/signature_settings.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/web_menus.h"
#include "omni/panels/anonymous/anonymous_login_modal_controller.h"
#include "omni/panels/right_pane/tab_title.h"
#include "omni/panels/right_pane/tabs_component.h"
#include "omni/view/doc_title_overlay.h"
#include "omni/view/loading_center.h"
#include "omni/view/omni_drag.h"
#include "omni/view/web_body.h"
#include "omni/view/web_command_button.h"
#include "omni/view/web_frame.h"
#include "omni/view/web_page.h"
#include "platform/window_service.h"
#include "screenshot.h"
#include "sett/view/settings_modal.h"
#include "test_output.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme_fixture.h"
#include "virtual_time.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_button.h"
#include "widgets/my_container.h"
#include "widgets/my_text.h"
#include "widgets/ql_html_ring.h"
#include "widgets/snack_bar.h"
#include "widgets/web_overlay_animated.h"

#include <QGraphicsOpacityEffect>
#include <QTest>
#include <QUrl>

#include <algorithm>

namespace {

class WebPageTest : public WebPageFixture {
protected:
    void SetUp() override {
        WebPageFixture::SetUp();
        clearFlags();
    }
    void TearDown() override {
        page.reset();
        clearFlags();
        LocaleService::resetInstance();
        WebPageFixture::TearDown();
    }
    void clearFlags() {
        LayoutPage::resetInstance();
        WebMenus::resetInstance();
        bloc.presetFlags().rightPanelForced = false;
        bloc.presetFlags().completeButtonVisible = false;
        SelectedKinds& selected = MultidocService::instance().selected;
        selected.isXml = selected.hasCades = selected.hasXades = selected.hasTimestamp = false;
    }

    // Two PDFs, the first selected with a field to sign, as after a drop.
    void twoPdfsAndAField() {
        auto settings = std::make_shared<SignatureSettings>();
        settings->key = QStringLiteral("def-a");
        settings->preference->ratio = 1.0 / 3;
        Signer::instance().signatureSettings = {settings};
        addPdf(QStringLiteral("Contratto di fornitura 2026.pdf"), 2);
        addPdf(QStringLiteral("Allegato tecnico.pdf"));
        runTask(MultidocViewers::instance().createPdfHandles());
        MultidocService::instance().setDocSelected(1);
        field = FieldsService::instance().addSignPadesHandle();
        ASSERT_TRUE(field);
        bloc.presetFlags().completeButtonVisible = true;
        bloc.presetFlags().rightPanelForced = true;
    }

    // As the loading pass shows them: each document until its viewer is ready and drawn, then the
    // first one again; every pass sends a new state, which builds the documents tab afresh. Then
    // the ready zoom, the field in the middle of the page as a user would have placed it, the
    // title overlay slid in and each tile showing its document's first page.
    void settleTwoPdfs(WebPage& p, VirtualTime& time) {
        for (int index : {1, 2, 1}) {
            MultidocService::instance().setDocSelected(index);
            newState();
            auto binding = MultidocViewers::instance().getHandle(index);
            ASSERT_TRUE(binding && binding->_viewer);
            ASSERT_TRUE(spinUntil([&] { return binding->_viewer->isReady() && binding->_viewer->hasPicture(1); }));
            time.advance(MultidocViewers::kReadyZoomDelayMs);
        }
        PdfPageView& viewer = *MultidocViewers::instance().getHandle(1)->_viewer;
        EXPECT_EQ(p.webBody()->findChild<PdfPageView*>(), &viewer);
        // Four fifths of the width-filling zoom, unless that shows less than the whole page.
        EXPECT_DOUBLE_EQ(viewer.zoom(),
                         std::max(MultidocViewers::kReadyZoomFactor * viewer.fitWidthZoom(), viewer.minZoom()));
        field->position.setLTWH(200, 300, 225, 75);
        viewer.invalidate();
        EXPECT_EQ(viewer.pageOverlays(1).size(), 1u);
        time.advance(FadeSlide::kAnimationMs);  // the title slides in, the viewer has faded in
        EXPECT_TRUE(p.webBody()->titleOverlay()->isShown());
        EXPECT_FALSE(viewer.graphicsEffect());
        ASSERT_TRUE(spinUntil([&] {
            const auto tiles = p.findChildren<PagePicture*>(QStringLiteral("document.tile"));
            return tiles.size() == 2 &&
                   std::all_of(tiles.begin(), tiles.end(), [](auto* t) { return t->hasPicture(); });
        })) << "the documents tab does not show both first pages";
        EXPECT_FALSE(p.findChild<QWidget*>(QStringLiteral("document.loading")));
    }

    void shoot(const QString& name) {
        // No tooltip of an earlier click in the picture.
        for (CustomTooltip* tip : page->findChildren<CustomTooltip*>())
            tip->hide();
        QCoreApplication::processEvents();
        keepScreenshot(*page, name + QStringLiteral(".png"));
    }

    FieldsService::Handle field;
};

}  // namespace

// The layers lie where the geometry says and are stacked in their fixed order.
TEST_F(WebPageTest, LayerGeometryAndStackingAt1200x800) {
    VirtualTime time;
    WebPage& p = open({1200, 800});
    addPdf(QStringLiteral("a.pdf"));
    bloc.presetFlags().rightPanelForced = true;
    bloc.presetFlags().completeButtonVisible = true;
    newState();
    const struct {
        WebPage::Layer layer;
        QRect rect;
    } expected[] = {
        {WebPage::header, {0, 0, 1200, 60}},          {WebPage::left, {0, 60, 0, 740}},
        {WebPage::body, {0, 60, 1000, 740}},          {WebPage::right, {1000, 60, 200, 740}},
        {WebPage::footer, {0, 800, 1200, 0}},         {WebPage::globalPref, {0, 0, 1200, 800}},
        {WebPage::settingsModal, {0, 0, 1200, 800}},  {WebPage::loading, {0, 60, 1000, 740}},
        {WebPage::authentication, {0, 0, 1200, 800}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(static_cast<int>(e.layer));
        EXPECT_EQ(p.layer(e.layer)->geometry(), e.rect);
    }
    // Children are painted in list order: each layer lies above the one before.
    const QObjectList& children = p.children();
    int last = -1;
    for (int i = 0; i < WebPage::layerCount; ++i) {
        const int at = static_cast<int>(children.indexOf(p.layer(static_cast<WebPage::Layer>(i))));
        EXPECT_GT(at, last) << "layer " << i;
        last = at;
    }
    // The Complete button's box at (860, 6), 190 x 48; the kit's shadow room lies around it.
    const int room = MyButton::kShadowRoom;
    EXPECT_EQ(p.layer(WebPage::complete)->geometry().marginsRemoved(QMargins(room, room, room, room)),
              QRect(860, 6, 190, 48));
    EXPECT_TRUE(p.layer(WebPage::complete)->isVisible());
    EXPECT_FALSE(p.layer(WebPage::left)->isVisible());
    EXPECT_FALSE(p.layer(WebPage::footer)->isVisible());
    // The loading view lets the pointer through while nothing loads.
    EXPECT_TRUE(p.layer(WebPage::loading)->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The header casts its shadow on the page surface, just below its border line; the later
    // layers lie above it.
    for (int i = 1; i < WebPage::layerCount; ++i)
        p.layer(static_cast<WebPage::Layer>(i))->hide();
    const QImage below = p.grab(QRect(0, 58, 1200, 6)).toImage();
    const QRgb backdrop = BrandColor::instance().backdrop;
    EXPECT_EQ(below.pixel(600, 0), BrandColor::instance().neutral);  // the border line
    EXPECT_LT(qGray(below.pixel(600, 2)), qGray(backdrop));
    EXPECT_EQ(below.pixel(600, 5), backdrop);
}

// The global menu's settings entry shows the settings dialog over the workspace, below the later
// layers; its close sends the workspace's closing event once, and the hidden state takes it away.
TEST_F(WebPageTest, SettingsDialogFollowsTheState) {
    VirtualTime time;
    inEachLook([&](const Look& look) {
        page.reset();
        bloc.events.clear();
        bloc.emitNew();
        WebPage& p = open({1200, 800});
        auto* modal = qobject_cast<SettingsModal*>(p.layer(WebPage::settingsModal));
        ASSERT_TRUE(modal);
        EXPECT_FALSE(modal->isVisible());
        bloc.emitNew(updatedState<omni::AuthStateShowSettings>());
        QCoreApplication::processEvents();
        ASSERT_TRUE(modal->isVisible());
        EXPECT_EQ(modal->card()->geometry(), QRect(300, 150, 600, 500));
        ASSERT_TRUE(modal->page());
        const QObjectList& children = p.children();
        EXPECT_LT(children.indexOf(modal), children.indexOf(p.layer(WebPage::loading)));
        EXPECT_LT(children.indexOf(modal), children.indexOf(p.layer(WebPage::authentication)));
        shoot(QStringLiteral("workspace_settings_%1_1200x800%2")
                  .arg(look.code(), QLatin1String(look.dark ? "_dark" : "")));

        QTest::mouseClick(modal->closeButton(), Qt::LeftButton);
        EXPECT_EQ(bloc.of<OnOmniSettingsClosingEvent>().size(), 1u);
        bloc.emitNew(updatedState<omni::AuthStateSettingsHiddenState>());
        QCoreApplication::processEvents();
        EXPECT_FALSE(modal->isVisible());
    });
}

// The body sends OnInitEvent once, after its first layout, whatever follows.
TEST_F(WebPageTest, OneInitEventAcrossStatesAndResizes) {
    VirtualTime time;
    WebPage& p = open({1200, 800});
    for (int i = 0; i < 5; ++i) {
        bloc.emitNew();
        p.resize(900 + i * 10, 600);
        QCoreApplication::processEvents();
    }
    p.hide();
    p.show();
    QCoreApplication::processEvents();
    const auto inits = bloc.of<OnInitEvent>();
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0]->uploadStatus, UploadingStatusType::waiting);
    EXPECT_TRUE(p.webBody()->dropZone()->isVisible());
}

TEST_F(WebPageTest, DropOfThreeFilesSendsOneEventAndAClickUploads) {
    VirtualTime time;
    WebPage& p = open({1200, 800});
    OmniDrag* zone = p.webBody()->dropZone();
    zone->dropUrls({QUrl::fromLocalFile(QStringLiteral("/docs/a.pdf")),
                    QUrl::fromLocalFile(QStringLiteral("/docs/b.xml")),
                    QUrl::fromLocalFile(QStringLiteral("/docs/c.p7m"))});
    const auto drops = bloc.of<OnDragEvent>();
    ASSERT_EQ(drops.size(), 1u);
    ASSERT_EQ(drops[0]->dropDetails.size(), 3u);
    EXPECT_EQ(drops[0]->dropDetails[1].path, QStringLiteral("/docs/b.xml"));
    QTest::mouseClick(zone, Qt::LeftButton, {}, QPoint(10, 10));  // outside the box
    EXPECT_TRUE(bloc.of<OnUploadEvent>().empty());
    QTest::mouseClick(zone, Qt::LeftButton, {}, zone->area().center());
    EXPECT_EQ(bloc.of<OnUploadEvent>().size(), 1u);
}

// A click on an enabled command sends its event; a disabled one sends nothing.
TEST_F(WebPageTest, CommandClickSendsItsEventOnlyWhenEnabled) {
    VirtualTime time;
    WebPage& p = open({1200, 800});
    addPdf(QStringLiteral("a.pdf"));
    MultidocService::instance().selected.isPdf = true;
    newState();
    auto* pades = p.findChild<WebCommandButton*>(QStringLiteral("command.pades"));
    auto* xades = p.findChild<WebCommandButton*>(QStringLiteral("command.xades"));
    ASSERT_TRUE(pades && xades);
    EXPECT_TRUE(pades->isVisible());
    QTest::mouseClick(xades->button(), Qt::LeftButton);
    EXPECT_TRUE(bloc.of<OnFieldAddEvent>().empty());
    QTest::mouseClick(pades->button(), Qt::LeftButton);
    ASSERT_EQ(bloc.of<OnFieldAddEvent>().size(), 1u);
    EXPECT_EQ(bloc.of<OnFieldAddEvent>()[0]->signType, MySignType::pades);

    auto* complete = static_cast<WebHeaderOver*>(p.layer(WebPage::complete));
    EXPECT_FALSE(complete->isVisible());
    // A waiting or editing state leaves the button as it was; a completed one shows it.
    bloc.presetFlags().completeButtonVisible = true;
    bloc.emitNew(updatedState<LoadingState>());
    QCoreApplication::processEvents();
    bloc.emitNew(updatedState<SigningCloseState>());
    QCoreApplication::processEvents();
    EXPECT_FALSE(complete->isVisible());
    // As the field handler emits: a completed state, then in the same turn one of no kind.
    bloc.emitNew(updatedState<FieldsUpdableState>());
    bloc.emitNew(updatedState<FieldSettingState>());
    QCoreApplication::processEvents();
    ASSERT_TRUE(complete->isVisible());
    QTest::mouseClick(complete->button(), Qt::LeftButton);
    ASSERT_EQ(bloc.of<AuthenticationEvent>().size(), 1u);
    EXPECT_TRUE(bloc.of<AuthenticationEvent>()[0]->resetTimestamps);
}

// The settings modal's close sends its event once per close; the global menu's login entry
// hides the panel before the anonymous login modal opens.
TEST_F(WebPageTest, SettingsCloseAndAnonymousLogin) {
    VirtualTime time;
    WebPage& p = open({1200, 800});
    p.closeSettings();
    EXPECT_EQ(bloc.of<OnOmniSettingsClosingEvent>().size(), 1u);
    bool hiddenFirst = false;
    QObject::connect(&AnonymousLoginModalController::instance(), &AnonymousLoginModalController::visibleChanged, &p,
                     [&] { hiddenFirst = !bloc.of<OnHideGlobalPreferenceEvent>().empty(); });
    p.openAnonymousLogin();
    EXPECT_TRUE(hiddenFirst);
    EXPECT_TRUE(AnonymousLoginModalController::instance().visible());
    AnonymousLoginModalController::instance().setVisible(false);
}

// Moving to another document fades its viewer in over 220 ms; the first viewer simply shows.
TEST_F(WebPageTest, AnotherDocumentsViewerFadesIn) {
    WebPage& p = open({1200, 800});
    twoPdfsAndAField();
    if (HasFatalFailure())
        return;
    VirtualTime time;
    newState();
    WebBody* body = p.webBody();
    ASSERT_TRUE(body->viewer());
    EXPECT_FALSE(body->isFading());
    MultidocService::instance().setDocSelected(2);
    newState();
    ASSERT_TRUE(body->isFading());
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(body->viewer()->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_LT(effect->opacity(), 0.1);
    time.advance(112);
    EXPECT_NEAR(effect->opacity(), 0.5, 0.1);
    time.advance(120);
    EXPECT_FALSE(body->isFading());
    EXPECT_EQ(body->viewer()->graphicsEffect(), nullptr);
}

// The swipe hint's pill, not its shadow, stands 16 above the body's bottom edge.
TEST_F(WebPageTest, TheSwipeHintStandsSixteenAboveTheBottom) {
    WebPage& p = open({1200, 800});
    twoPdfsAndAField();
    if (HasFatalFailure())
        return;
    newState();
    WebBody* body = p.webBody();
    const auto* swipe = body->findChild<WebOverlayAnimated*>();
    ASSERT_TRUE(swipe);
    EXPECT_EQ(swipe->y() + qRound(swipe->pillRect().height()), body->height() - 16);
}

// The loading view covers the body only while the latest state is a waiting loading state,
// with the counter and the selected document's name; any other state removes it at once.
TEST_F(WebPageTest, LoadingViewFollowsTheLatestState) {
    VirtualTime time;
    LocaleService::instance().changeNow(LanguageTypes::italiano);
    WebPage& p = open({1200, 800});
    addPdf(QStringLiteral("Contratto di fornitura 2026.pdf"));
    addPdf(QStringLiteral("Allegato tecnico.pdf"));
    addPdf(QStringLiteral("Note.pdf"));
    auto* loading = static_cast<LoadingCenter*>(p.layer(WebPage::loading));
    bloc.emitNew(updatedState<LoadingState>());
    QCoreApplication::processEvents();
    ASSERT_TRUE(loading->isLoading());
    EXPECT_EQ(loading->counter(), QStringLiteral("0 / 3"));
    EXPECT_EQ(loading->name(), QStringLiteral("Contratto di fornitura 2026.pdf"));
    EXPECT_FALSE(loading->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(loading->geometry(), QRect(0, 60, 1200, 740));
    // The counter reads inside the ring: the middle of the ring holds its digits alone.
    const QWidget* drawnRing = loading->findChild<QlHtmlRing*>();
    ASSERT_NE(drawnRing, nullptr);
    const auto counter = contrast::measure(loading->grab().toImage(), drawnRing->geometry().adjusted(16, 20, -16, -20));
    ASSERT_TRUE(counter);
    EXPECT_GE(counter->ratio, 4.5) << std::hex << counter->ink << " on " << counter->background;
    // The next poll's loading state changes the counter only: ring and bar run on.
    QlHtmlRing* ring = loading->ring();
    QlHtmlProgressBar* bar = loading->bar();
    time.advance(700);
    DocumentsStack::instance().get(2)->isRendered = true;
    bloc.emitNew(updatedState<LoadingState>());
    QCoreApplication::processEvents();
    EXPECT_EQ(loading->counter(), QStringLiteral("1 / 3"));
    EXPECT_EQ(loading->ring(), ring);
    EXPECT_EQ(loading->bar(), bar);
    EXPECT_NEAR(loading->bar()->value(), 0.5, 1e-9);
    newState();
    EXPECT_FALSE(loading->isLoading());
    EXPECT_TRUE(loading->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A new loading period starts the bar from its beginning.
    bloc.emitNew(updatedState<LoadingState>());
    QCoreApplication::processEvents();
    ASSERT_TRUE(loading->isLoading());
    EXPECT_DOUBLE_EQ(loading->bar()->value(), 0);
}

// count -1 shows the title alone, 0 the empty text, above 0 the count and a command that taps.
TEST(TabTitle, TextsCountAndCommandByCount) {
    LocaleService::instance().changeNow(LanguageTypes::english);
    const struct {
        int count;
        const char* key;
        bool extras;
    } cases[] = {{-1, "menu.web.global.support", false},
                 {0, "menu.web.global.info", false},
                 {3, "menu.web.global.support", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        int taps = 0;
        std::unique_ptr<QWidget> row(tabTitle(QStringLiteral("menu.web.global.info"),
                                              QStringLiteral("menu.web.global.support"), QString(), QString(), c.count,
                                              BrandImage::instance().remove, std::nullopt, [&] { ++taps; }));
        auto* title = row->findChild<MyText*>(QStringLiteral("tab.title.text"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), LocaleService::instance().translate(QString::fromLatin1(c.key)).toUpper());
        auto* counter = row->findChild<MyText*>(QStringLiteral("tab.title.count"));
        auto* command = row->findChild<MyContainer*>(QStringLiteral("tab.title.command"));
        EXPECT_EQ(counter != nullptr, c.extras);
        EXPECT_EQ(command != nullptr, c.extras);
        if (!c.extras)
            continue;
        EXPECT_EQ(counter->text(), QStringLiteral("(3)"));
        row->resize(300, 30);
        row->show();
        QTest::mouseClick(command, Qt::LeftButton);
        EXPECT_EQ(taps, 1);
    }
    LocaleService::resetInstance();
}

TEST(LoadingCenter, CounterText) {
    const struct {
        int rendered, active, selected;
        const char* text;
    } cases[] = {
        {0, 2, 1, "0 / 1"},                  // the first of one document, not rendered yet
        {1, 2, 1, "1"},                      // rendered: the selected index
        {1, 4, 2, "1 / 3"},                  // three user documents, one rendered
        {3, 4, 3, "3"},     {0, 1, 0, "0"},  // only the placeholder
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadingCenter::counterText(c.rendered, c.active, c.selected), QString::fromLatin1(c.text));
}

// Qt counts angles counter-clockwise in sixteenths: clockwise starts become negative, and each
// quarter sweeps -90 degrees. The bar's curve is the CSS ease-in-out, not Qt's InOutCubic.
TEST(LoadingCenter, RingAnglesAndBarCurve) {
    const auto arcs = QlHtmlRing::arcAngles();
    ASSERT_EQ(arcs.size(), 4);
    EXPECT_EQ(arcs[0], std::make_pair(-45 * 16, -90 * 16));
    EXPECT_EQ(arcs[1], std::make_pair(-135 * 16, -90 * 16));
    EXPECT_EQ(arcs[2], std::make_pair(-225 * 16, -90 * 16));
    EXPECT_EQ(arcs[3], std::make_pair(45 * 16, -90 * 16));

    const QEasingCurve& curve = QlHtmlProgressBar::curve();
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
    EXPECT_NEAR(curve.valueForProgress(0.5), 0.5, 1e-6);
    EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-6);
    // Values of cubic-bezier(0.42, 0, 0.58, 1); InOutCubic gives 0.0625 and 0.0040 here.
    EXPECT_NEAR(curve.valueForProgress(0.25), 0.1291, 2e-3);
    EXPECT_NEAR(curve.valueForProgress(0.1), 0.0198, 2e-3);
    EXPECT_GT(std::abs(curve.valueForProgress(0.25) - QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(0.25)),
              0.05);
    VirtualTime time;
    QlHtmlProgressBar bar(200, 2);
    EXPECT_DOUBLE_EQ(bar.segmentLeft(0), -80);
    EXPECT_NEAR(bar.segmentLeft(1), 200, 1e-6);
    time.advance(700);
    EXPECT_NEAR(bar.value(), 0.5, 1e-9);
    time.advance(700);
    EXPECT_NEAR(bar.value(), 0, 1e-9);  // restarts at 0
}

// An announcement shows the title for 2,200 ms; a new document restarts the stay; the same
// position and name show nothing again; a change of total alone neither.
TEST(DocTitleOverlay, RetriggerRule) {
    VirtualTime time;
    auto overlay = std::make_unique<DocTitleOverlay>();
    overlay->setSettings(0, 2, QStringLiteral("a.pdf"));
    EXPECT_FALSE(overlay->isShown());
    time.advance(0);
    EXPECT_TRUE(overlay->isShown());
    time.advance(2000);
    overlay->setSettings(1, 2, QStringLiteral("b.pdf"));
    time.advance(0);
    time.advance(2199);
    EXPECT_TRUE(overlay->isShown());
    EXPECT_EQ(overlay->counterText(), QStringLiteral("2/2"));
    time.advance(1);
    EXPECT_FALSE(overlay->isShown());
    overlay->setSettings(1, 3, QStringLiteral("b.pdf"));
    time.advance(0);
    EXPECT_FALSE(overlay->isShown());
    EXPECT_EQ(overlay->counterText(), QStringLiteral("2/3"));
    time.advance(350);
    EXPECT_DOUBLE_EQ(overlay->progress(), 0);

    // Closing the workspace while the title shows cancels its timer.
    overlay->setSettings(2, 3, QStringLiteral("c.pdf"));
    time.advance(0);
    EXPECT_TRUE(overlay->isShown());
    overlay.reset();
    time.advance(5000);
    EXPECT_EQ(time.pending(), 0u);
}

// A viewer whose document is loaded before the body shows it takes its first zoom from the body's
// frame beside the right pane, not from the size it had before it was placed.
TEST_F(WebPageTest, ViewerLoadedBeforeItShowsZoomsToTheBodysWidth) {
    VirtualTime time;
    open({1200, 800});
    twoPdfsAndAField();
    ASSERT_FALSE(HasFatalFailure());
    PdfPageView& viewer = *MultidocViewers::instance().getHandle(1)->_viewer;
    ASSERT_TRUE(spinUntil([&] { return viewer.isLoaded(); }));
    newState();
    ASSERT_TRUE(viewer.isReady());
    EXPECT_EQ(viewer.size(), QSize(1000, 740));
    const double fitWidth = 1000.0 / (612 + 2 * 8);
    EXPECT_DOUBLE_EQ(viewer.zoom(), fitWidth);
    time.advance(MultidocViewers::kReadyZoomDelayMs);
    EXPECT_DOUBLE_EQ(viewer.zoom(), MultidocViewers::kReadyZoomFactor * fitWidth);
}

// The files intake refused are named with their reasons over the workspace, which stays as it was.
TEST_F(WebPageTest, RefusedFilesAreNamedWithTheirReasons) {
    inEachLook([&](const Look& look) {
        page.reset();
        WebPage& p = open();
        auto refused = std::make_shared<DocRefusedState>();
        refused->refused = {{QStringLiteral("Contratto firmato.pdf"), RefusedFile::kUnreadable}};
        refused->update();
        bloc.emitNew(refused);
        QCoreApplication::processEvents();
        SnackBar* bar = SnackBar::current(&p);
        ASSERT_TRUE(bar);
        const QString unreadable = LocaleService::instance().translateParams(
            QString::fromLatin1(RefusedFile::kUnreadable), {QStringLiteral("Contratto firmato.pdf")});
        EXPECT_TRUE(unreadable.contains(QStringLiteral("Contratto firmato.pdf")));
        EXPECT_EQ(bar->text(), unreadable);
        EXPECT_EQ(bar->durationMs(), WebPage::kRefusedMessageMs);
        EXPECT_TRUE(p.webBody()->findChild<OmniDrag*>()) << "the empty workspace stays";
        shoot(QStringLiteral("workspace_refused_unreadable_%1_1200x800%2")
                  .arg(look.code(), QLatin1String(look.dark ? "_dark" : "")));

        // Several files: one line each, in order.
        refused = std::make_shared<DocRefusedState>();
        refused->refused = {{QStringLiteral("a.pdf"), RefusedFile::kPassword},
                            {QStringLiteral("b.pdf"), RefusedFile::kEmpty}};
        refused->update();
        bloc.emitNew(refused);
        QCoreApplication::processEvents();
        ASSERT_TRUE(SnackBar::current(&p));
        EXPECT_EQ(SnackBar::current(&p)->text().split(QLatin1Char('\n')).size(), 2);
        SnackBar::current(&p)->dismiss();
    });
}

// At the window's smallest size each command of the header, and the Complete button over it,
// keeps a place of its own, in both languages, in the start-up's fonts; the pictures show it in
// both themes.
TEST_F(WebPageTest, NoHeaderCommandOverlapsAnotherAtTheSmallestWindow) {
    VirtualTime time;
    const QSize smallest(WindowService::kMinimumWidth, WindowService::kMinimumHeight);
    inEachLook([&](const Look& look) {
        page.reset();
        clearFlags();
        WebPage& p = open(smallest);
        twoPdfsAndAField();
        if (HasFatalFailure())
            return;
        MultidocService::instance().selected.isPdf = true;
        newState();
        time.advance(FadeSlide::kAnimationMs);  // the title in, not caught in its fade
        QCoreApplication::processEvents();

        QList<QRect> boxes;
        QStringList names;
        for (WebCommandButton* b : p.layer(WebPage::header)->findChildren<WebCommandButton*>()) {
            if (b->isVisibleTo(&p)) {
                boxes << QRect(b->mapTo(&p, QPoint()), b->size());
                names << b->item().key;
            }
        }
        ASSERT_FALSE(boxes.isEmpty());
        const MyButton* complete = static_cast<WebHeaderOver*>(p.layer(WebPage::complete))->button();
        ASSERT_TRUE(complete && complete->isVisibleTo(&p));
        boxes << QRect(complete->mapTo(&p, QPoint()), complete->size());
        names << QStringLiteral("complete");
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(p.rect().contains(boxes[i])) << names[i].toStdString();
            for (qsizetype j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i].intersects(boxes[j]))
                    << names[i].toStdString() << " and " << names[j].toStdString();
        }
        shoot(QStringLiteral("workspace_header_smallest_%1_%2x%3%4")
                  .arg(look.code())
                  .arg(smallest.width())
                  .arg(smallest.height())
                  .arg(QLatin1String(look.dark ? "_dark" : "")));
    });
}

// The empty workspace, two PDFs with a field and the loading view, in both languages, light
// and dark, at the window sizes of the layout (the loading view at the larger one).
TEST_F(WebPageTest, Screenshots) {
    VirtualTime time;
    enum class Scene { empty, twoPdfs, loading };
    const struct {
        Scene scene;
        const char* name;
    } scenes[] = {{Scene::empty, "workspace_empty"},
                  {Scene::twoPdfs, "workspace_two_pdfs"},
                  {Scene::loading, "workspace_loading"}};
    const struct {
        LanguageTypes language;
        const char* code;
    } languages[] = {{LanguageTypes::italiano, "it"}, {LanguageTypes::english, "en"}};
    const QSize sizes[] = {{1200, 800}, {WindowService::kMinimumWidth, WindowService::kMinimumHeight}};
    for (const bool dark : {false, true}) {
        const StartUpLook look(dark);
        for (const auto& s : scenes) {
            for (const auto& l : languages) {
                LocaleService::instance().changeNow(l.language);
                for (QSize size : sizes) {
                    if (s.scene == Scene::loading && size.width() != 1200)
                        continue;
                    const QString name = QStringLiteral("%1_%2_%3x%4%5")
                                             .arg(QLatin1String(s.name), QLatin1String(l.code))
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(QLatin1String(dark ? "_dark" : ""));
                    SCOPED_TRACE(name.toStdString());
                    page.reset();
                    clearFlags();
                    bloc.emitNew();  // no loading state left from the scene before
                    WebPage& p = open(size);
                    if (s.scene == Scene::twoPdfs) {
                        twoPdfsAndAField();
                        if (HasFatalFailure())
                            return;
                        bloc.presetFlags().swipeHintPending = true;  // more than one document
                        settleTwoPdfs(p, time);
                        if (HasFatalFailure())
                            return;
                    } else if (s.scene == Scene::loading) {
                        addPdf(QStringLiteral("Contratto di fornitura 2026.pdf"));
                        addPdf(QStringLiteral("Allegato tecnico.pdf"));
                        addPdf(QStringLiteral("Note.pdf"));
                        // Two polls into the period: the bar is part-way across.
                        for (int poll = 0; poll < 2; ++poll) {
                            bloc.emitNew(updatedState<LoadingState>());
                            QCoreApplication::processEvents();
                            time.advance(300);
                        }
                        EXPECT_TRUE(static_cast<LoadingCenter*>(p.layer(WebPage::loading))->isLoading());
                    }
                    shoot(name);
                }
            }
        }
    }
}
