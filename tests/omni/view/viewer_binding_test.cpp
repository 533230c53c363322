/*
 * Runs the binding between the document services and the page viewer on small generated PDFs. Most
 * tests add a document and call show, which creates the bindings, selects the document and waits
 * until its viewer is ready. They then act through the controller or mouse events and read back
 * the zoom, the field controls laid over the pages or the events kept by the bloc. Virtual time
 * makes delays and swipe speeds exact. The services are shared singletons, so their flags carry
 * over between steps until something resets them.
 */
#include "omni_fixture.h"

#include "core/models/document_signature.h"
#include "omni/view/binding/signing_field.h"
#include "virtual_time.h"

#include <QTest>

namespace {

std::shared_ptr<MultidocDocument> addPdf(const QString& name, const QByteArray& bytes) {
    return DocumentsStack::instance().addNativeFile(QStringLiteral("/docs/") + name, bytes);
}

// Skips overlay widgets of other kinds and keeps the overlay order, on which callers rely when
// they pick a control by its position.
std::vector<SigningField*> fieldsOn(const PdfPageView& view, int page) {
    std::vector<SigningField*> found;
    for (QWidget* w : view.pageOverlays(page)) {
        if (auto* f = dynamic_cast<SigningField*>(w))
            found.push_back(f);
    }
    return found;
}

}  // namespace

TEST_F(ViewerTest, ReadyMarksRenderedThenZoomsOutAboutTheCentre) {
    VirtualTime time;
    const auto doc = addPdf(QStringLiteral("three.pdf"), samplePdfBytes(3));
    const auto binding = show(doc->index);
    ASSERT_TRUE(binding && binding->_viewer);
    EXPECT_TRUE(doc->isRendered);
    ASSERT_TRUE(binding->_viewerDocumentRef);
    EXPECT_EQ(binding->_viewerDocumentRef->size(), 3u);

    PdfViewerController& controller = *binding->_viewerController;
    controller.goToPage(2);
    MultidocService::instance().currentPage = 2;
    const auto field = FieldsService::instance().addSignPadesHandle();
    ASSERT_TRUE(field);
    controller.invalidate();
    const double before = controller.zoom();
    // Noted before the clock moves, since the delayed zoom must leave this point where it is.
    const QPointF centre = controller.centerPosition();
    // One millisecond short of the delay: the zoom is untouched at 99 ms and drops to 0.8 of its
    // value at 100 ms.
    time.advance(99);
    EXPECT_DOUBLE_EQ(controller.zoom(), before);
    time.advance(1);
    EXPECT_DOUBLE_EQ(controller.zoom(), 0.8 * before);
    EXPECT_NEAR(controller.centerPosition().x(), centre.x(), 1e-9);
    EXPECT_NEAR(controller.centerPosition().y(), centre.y(), 1e-9);
    // The overlays were built again at the new zoom.
    EXPECT_DOUBLE_EQ(field->zoomFactor.value_or(0), 0.8 * before);
}

TEST_F(ViewerTest, BuildsOneFieldControlPerFieldOnEachShownPage) {
    VirtualTime time;
    const auto doc = addPdf(QStringLiteral("rotated.pdf"), samplePdfBytes({{612, 792, 90, {}}, {612, 792, 0, {}}}));
    runTask(MultidocViewers::instance().createPdfHandles());
    MultidocService::instance().setDocSelected(doc->index);
    FieldsService& fields = FieldsService::instance();
    const auto toSign = fields.addSignPadesHandle();
    auto signature = std::make_shared<DocumentSignature>();
    signature->id = QStringLiteral("Signature1");
    signature->appearance.squares.push_back({1, 100, 50, 300, 90});
    const auto box = fields.addSignatureBox(*doc, doc->index, doc->fileName, signature);
    ASSERT_TRUE(toSign && box);
    // Selected before the viewer is shown, so that the first page builds already send their hide
    // events.
    fields.selectField(*toSign);

    const auto binding = show(doc->index);
    ASSERT_TRUE(binding && binding->_viewer);
    const PdfPageView& view = *binding->_viewer;
    const auto controls = fieldsOn(view, 1);
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0]->field()->pdfFieldHandle, toSign);
    EXPECT_EQ(controls[1]->field()->pdfFieldHandle, box);
    EXPECT_NE(controls[0]->key, controls[1]->key);
    // The page and the box learn the page as shown: turned, 842 wide... here 792.
    const auto page = fields.getPdfPageHandle(PdfPageHandle::buildKey(doc->index, doc->fileName, 1));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->_rotation, PageRotation::Clockwise90);
    EXPECT_EQ(box->pageR, PageRotation::Clockwise90);
    // A quarter turn swaps the sides, so a page of 612 x 792 is 792 wide as shown.
    EXPECT_DOUBLE_EQ(box->pageW.value_or(0), 792);
    const double z = view.zoom();
    // The square runs from 100 to 300 along one axis and from 50 to 90 along the other. After the
    // turn its top is 100 and its left is 792 - 90 = 702, and its sides swap to 90 - 50 = 40 wide
    // and 300 - 100 = 200 high, all times the zoom.
    EXPECT_EQ(controls[1]->field()->fieldToView, (PdfFieldToView{100 * z, (792 - 90) * z, 40 * z, 200 * z}));
    // One hide event for each page build while a field to sign is selected.
    const std::size_t builds = view.overlaidPages().size();
    EXPECT_EQ(bloc.of<OnFieldHidePreferenceEvent>().size(), builds);
    // Copied before invalidating, because that builds new controls and the pointers held in
    // controls may not outlive it. Afterwards the controls are looked up again.
    const QString firstKey = controls[0]->key;
    binding->invalidate();
    EXPECT_EQ(bloc.of<OnFieldHidePreferenceEvent>().size(), 2 * builds);
    EXPECT_NE(fieldsOn(view, 1)[0]->key, firstKey);
    // With nothing selected, the next rebuild adds no hide event, so the count stays at twice the
    // builds.
    fields.unselectField();
    binding->invalidate();
    EXPECT_EQ(bloc.of<OnFieldHidePreferenceEvent>().size(), 2 * builds);
}

TEST_F(ViewerTest, SwipeJumpsOnceOnlyWhenWideFastAndFarEnough) {
    VirtualTime time;
    const auto first = addPdf(QStringLiteral("a.pdf"), samplePdfBytes(1));
    const auto binding = show(first->index);
    ASSERT_TRUE(binding && binding->_viewer);
    PdfPageView* view = binding->_viewer;

    struct Case {
        // Moves are steps added to the previous position. A swipe to the left expects a jump of 1,
        // one to the right a jump of -1.
        const char* name;
        std::vector<QPointF> moves;
        qint64 afterMs;
        bool manipulating;
        double zoom;  // 0: as shown
        std::vector<int> jumps;
    };
    // A jump needs at least 80 across, a width to height ratio above 1.3 and a speed of about 0.8
    // per ms. So 80 in 99 ms (0.81) passes, 85 in 107 ms (0.79) is too slow, 130 by 100 is exactly
    // 1.3 and fails, and zero elapsed time gives no jump either.
    const Case cases[] = {
        {"left fast", {{-40, 4}, {-45, 6}}, 50, false, 0, {1}},
        {"right fast", {{85, 10}}, 99, false, 0, {-1}},
        {"exactly 80 in 99 ms", {{-80, 0}}, 99, false, 0, {1}},
        {"more moves after the jump", {{-85, 0}, {-90, 0}, {-200, 0}}, 20, false, 0, {1}},
        {"ratio exactly 1.3", {{130, 100}}, 10, false, 0, {}},
        {"79 wide", {{-79, 0}}, 10, false, 0, {}},
        {"slower than 0.8 per ms", {{-85, 0}}, 107, false, 0, {}},
        {"no time passed", {{-85, 0}}, 0, false, 0, {}},
        {"field being dragged", {{-85, 0}}, 50, true, 0, {}},
        {"zoomed wider than the view", {{-85, 0}}, 50, false, 4, {}},
    };
    quint64 stamp = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bloc.events.clear();
        // Sets the zoom afresh, since an earlier case may have left the view enlarged.
        view->setZoom(c.zoom > 0 ? c.zoom : view->fitWidthZoom(), view->centerPosition());
        MultidocService::instance().fieldManipulating = c.manipulating;
        QPointF at(300, 200);
        sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, ++stamp);
        // The whole wait falls between the press and the first move. Speed follows this clock, not
        // the event timestamps, which rise by 1 per event whatever the case.
        time.advance(c.afterMs);
        for (const QPointF& move : c.moves) {
            at += move;
            sendMouse(view, QEvent::MouseMove, at, Qt::LeftButton, ++stamp);
        }
        std::vector<int> jumps;
        for (const auto* jump : bloc.of<OnDocJumpEvent>())
            jumps.push_back(jump->delta);
        EXPECT_EQ(jumps, c.jumps);
        sendMouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton, ++stamp);
        // The release clears both the mark that a jump was sent and the start time, so the next
        // press begins a new swipe.
        EXPECT_FALSE(MultidocService::instance().swipeFired);
        EXPECT_FALSE(MultidocService::instance().swipeStartMs);
        MultidocService::instance().fieldManipulating = false;
    }
}

TEST_F(ViewerTest, DoubleTapStepsThroughTheZoomsOfAPdfOnly) {
    VirtualTime time;
    const auto doc = addPdf(QStringLiteral("a.pdf"), samplePdfBytes(2));
    const auto binding = show(doc->index);
    ASSERT_TRUE(binding && binding->_viewer);
    PdfPageView* view = binding->_viewer;
    const double fit = view->minZoom();
    view->setZoom(fit, view->centerPosition());
    std::vector<double> seen;
    for (int i = 0; i < 7; ++i) {
        // Raised before each double tap to show that the tap clears it.
        MultidocService::instance().fieldManipulating = true;
        QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(300, 200));
        EXPECT_FALSE(MultidocService::instance().fieldManipulating);
        seen.push_back(view->zoom());
    }
    // Starting from the fitted zoom, the steps climb to 8, return to the fitted zoom and begin
    // again at 1, which is where the seventh tap ends.
    EXPECT_EQ(seen, (std::vector<double>{1, 1.5, 2, 4, 8, fit, 1}));

    // For a document not marked as a PDF the same tap must leave the zoom at 1 instead of stepping
    // on to 1.5.
    MultidocService::instance().selected.isPdf = false;
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_DOUBLE_EQ(view->zoom(), 1);
}

TEST_F(ViewerTest, BindingsAndLookups) {
    LogCapture log;
    const auto pdf = addPdf(QStringLiteral("a.pdf"), samplePdfBytes(1));
    // The three documents cover the cases of loading: readable bytes, no bytes at all, and bytes
    // that are not a PDF.
    const auto empty = DocumentsStack::instance().addNativeFile(QStringLiteral("/docs/b.pdf"), QByteArray());
    const auto bad = DocumentsStack::instance().addNativeFile(QStringLiteral("/docs/c.pdf"), QByteArray("no PDF"));
    runTask(MultidocViewers::instance().createPdfHandles());
    // Loading stops waiting for what the engine refuses; the binding tells its index.
    EXPECT_TRUE(spinUntil([&] { return bad->isRenderFailed; }));
    EXPECT_FALSE(pdf->isRenderFailed);
    EXPECT_EQ(MultidocViewers::instance().bindingIndex(pdf->key), pdf->index);
    EXPECT_EQ(MultidocViewers::instance().bindingIndex(QStringLiteral("nope")), std::nullopt);
    MultidocViewers& viewers = MultidocViewers::instance();
    const auto binding = viewers.getHandle(pdf->index);
    ASSERT_TRUE(binding);
    EXPECT_TRUE(binding->hasViewer());
    EXPECT_EQ(binding->_key, pdf->key);
    EXPECT_EQ(binding->_index, pdf->index);
    EXPECT_EQ(viewers.getHandleByKey(pdf->key), binding);
    // The placeholder has its binding too; a document with no bytes has one without a viewer.
    EXPECT_TRUE(viewers.getHandle(0));
    ASSERT_TRUE(viewers.getHandle(empty->index));
    EXPECT_FALSE(viewers.getHandle(empty->index)->hasViewer());

    // An unknown index or key gives an empty handle and a log entry; the two lookups log under
    // different tags.
    EXPECT_FALSE(viewers.getHandle(42));
    EXPECT_TRUE(log.find(QStringLiteral("SRV.MULTIDOC.GETHANDLE1: 42|NOT.FOUND")));
    EXPECT_FALSE(viewers.getHandleByKey(QStringLiteral("nope")));
    EXPECT_TRUE(log.find(QStringLiteral("SRV.MULTIDOC.GETHANDLE2: nope|NOT.FOUND")));

    MultidocService::instance().setDocSelected(pdf->index);
    EXPECT_TRUE(MultidocService::instance().selected.isPdf);
    EXPECT_EQ(viewers.getViewerSelectedHandle(), binding);
    EXPECT_EQ(viewers.getViewerSelectedController(), binding->_viewerController);

    // A rendered document keeps its binding when handles are made again.
    pdf->isRendered = true;
    // The flag was set by hand because this test does not show the viewer. Getting the same object
    // back proves that the binding was kept, not replaced by an equal one.
    runTask(viewers.createPdfHandles());
    EXPECT_EQ(viewers.getHandle(pdf->index), binding);
}
