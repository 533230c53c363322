/*
 * Exercises the control that lies over a PDF page for a signature field: moving, resizing,
 * changing its appearance, deleting it, and the boxes for the levels of a nested envelope. The
 * control counts in view units and the field's handle in page units, with the handle's zoom factor
 * between them. Input comes through mouse events or direct calls to the hover and tap handlers.
 * Geometry and appearance are written to the handle, while selecting, removing, extracting and
 * opening details are read from the events the recording bloc keeps without acting on them.
 */
#include "omni_fixture.h"

#include "core/locale_service.h"
#include "core/models/document_signature.h"
#include "core/models/signature_settings.h"
#include "omni/view/binding/manipulating_draw.h"
#include "omni/view/binding/signing_field.h"

#include <QLabel>

namespace {

// A field to sign on page 1 of a 612 x 792 page shown at zoom 1.5.
std::shared_ptr<PdfFieldHandle> fieldAt(double top, double left, double width, double height) {
    DocumentsStack& stack = DocumentsStack::instance();
    auto doc = stack.getByKey(stack.selectedKey);
    // A document that is already selected is reused; one is added if there is none or the
    // selection is the placeholder at index 0.
    if (!doc || doc->index < 1)
        doc = stack.addNativeFile(QStringLiteral("/docs/a.pdf"), QByteArray("x"));
    MultidocService::instance().setDocSelected(doc->index);
    auto handle = FieldsService::instance().addSignPadesHandle();
    handle->position._page = 1;
    handle->position.setLTWH(top, left, width, height);
    // No viewer lays out the page here, so the zoom, page size and rotation are filled in by hand.
    handle->zoomFactor = 1.5;
    handle->pageW = 612;
    handle->pageH = 792;
    handle->pageR = PageRotation::None;
    return handle;
}

void addPreferences(const QStringList& keys) {
    for (const QString& key : keys) {
        auto settings = std::make_shared<SignatureSettings>();
        settings->key = key;
        Signer::instance().signatureSettings.append(settings);
    }
}

}  // namespace

class SigningFieldTest : public ViewerTest {};

TEST_F(SigningFieldTest, MovesWithinThePageAtZoomOneAndAHalf) {
    const auto handle = fieldAt(100, 100, 150, 45);
    ResizebleField f(handle);
    // Page units times 1.5: 100 becomes 150, 150 becomes 225 and 45 becomes 67.5.
    EXPECT_EQ(f.fieldRect(), QRectF(150, 150, 225, 67.5));
    // The page size is passed in page units. At zoom 1.5 the limits in view units are 612 * 1.5 =
    // 918 and 792 * 1.5 = 1188.
    const double pw = 612, ph = 792;

    f.moveBy(0, -147.5, pw, ph);  // top 2.5
    EXPECT_DOUBLE_EQ(f.top, 2.5);
    // A step that would break a limit is dropped whole, not shortened to fit, so the top keeps its
    // last value.
    f.moveBy(0, -0.5, pw, ph);  // would reach 2: stays
    EXPECT_DOUBLE_EQ(f.top, 2.5);

    f.moveBy(-149, 0, pw, ph);  // left 1
    EXPECT_DOUBLE_EQ(f.left, 1);
    f.moveBy(-1, 0, pw, ph);  // left 0 is never reached
    EXPECT_DOUBLE_EQ(f.left, 1);

    f.moveBy(691, 0, pw, ph);  // right edge 917 < 918
    EXPECT_DOUBLE_EQ(f.left, 692);
    f.moveBy(1, 0, pw, ph);  // the right edge would reach the page's width
    EXPECT_DOUBLE_EQ(f.left, 692);

    // The step is 1117.5, which takes the top from 2.5 to 1120 and the bottom to 1120 + 67.5 =
    // 1187.5, half a unit short of 1188.
    f.moveBy(0, 1188 - 67.5 - 2.5 - 0.5, pw, ph);  // bottom 1187.5
    EXPECT_DOUBLE_EQ(f.top, 1120);
    f.moveBy(0, 0.5, pw, ph);  // the bottom would reach the page's
    EXPECT_DOUBLE_EQ(f.top, 1120);

    // Stored in page units, as displayed.
    EXPECT_EQ(handle->position, (PdfFieldPos{1, 1120 / 1.5, 692 / 1.5, 150, 45, -1, -1}));
}

TEST_F(SigningFieldTest, ResizesByTwiceThePointerWithinLimits) {
    const auto handle = fieldAt(100, 100, 150, 45);
    ResizebleField f(handle);
    const double pw = 612, ph = 792;

    // The size changes by twice the step: 225 - 2 * 105 = 15 and 67.5 - 2 * 26.25 = 15, stored as
    // 10 page units.
    f.resizeBy(-105, -26.25, pw, ph);  // 15 x 15 view units: the smallest at zoom 1.5
    EXPECT_DOUBLE_EQ(f.width, 15);
    EXPECT_DOUBLE_EQ(f.height, 15);
    // The axes are tried one at a time, so that the limit of one cannot hide a missing limit of
    // the other. Either step would give 14.5.
    f.resizeBy(-0.25, 0, pw, ph);
    f.resizeBy(0, -0.25, pw, ph);
    EXPECT_DOUBLE_EQ(f.width, 15);
    EXPECT_DOUBLE_EQ(f.height, 15);
    EXPECT_EQ(handle->position, (PdfFieldPos{1, 100, 100, 10, 10, -1, -1}));

    // The bottom may reach the page's bottom, not pass it.
    f.resizeBy(0, (1038 - 15) / 2.0, pw, ph);
    // The top is still at 150, and 150 + 1038 = 1188 is exactly the page's bottom. Resizing
    // accepts that edge, whereas moving refuses to touch it.
    EXPECT_DOUBLE_EQ(f.height, 1038);
    f.resizeBy(0, 0.5, pw, ph);
    EXPECT_DOUBLE_EQ(f.height, 1038);
    EXPECT_DOUBLE_EQ(handle->position.height, 1038 / 1.5);
    // The right edge must stay inside; a wider box waits for the next stored change.
    f.resizeBy((768 - 15) / 2.0 - 0.5, 0, pw, ph);
    // 15 + 2 * 376 = 767 puts the right edge at 150 + 767 = 917, inside 918. One more pointer unit
    // would add 2 and reach 919, so it is refused.
    EXPECT_DOUBLE_EQ(f.width, 767);
    f.resizeBy(1, 0, pw, ph);
    EXPECT_DOUBLE_EQ(f.width, 767);
}

TEST_F(SigningFieldTest, DraggingAnUnselectedFieldSelectsAndMovesIt) {
    const auto handle = fieldAt(100, 100, 150, 45);
    SigningField control(handle, QStringLiteral("k"), host.get());
    host->show();
    control.show();
    ResizebleField* f = control.field();
    ManipulatingDraw* move = f->moveHandle;
    ASSERT_TRUE(move);
    quint64 stamp = 10;
    // The pointer's place on the screen counts, not where the moving handle is.
    const QPointF start = move->mapToGlobal(QPointF(40, 40));
    // Worked out anew for each event, because the handle travels with the field: the same offset
    // must give the same screen point before and after a move.
    auto at = [&](double dx, double dy) { return move->mapFromGlobal(start + QPointF(dx, dy)); };
    sendMouse(move, QEvent::MouseButtonPress, at(0, 0), Qt::LeftButton, ++stamp);
    sendMouse(move, QEvent::MouseMove, at(20, 0), Qt::LeftButton, ++stamp);
    EXPECT_TRUE(MultidocService::instance().fieldManipulating);
    // The first move, not a click, sends the select event for a field that was not selected.
    ASSERT_EQ(bloc.of<OnFieldSelectEvent>().size(), 1u);
    EXPECT_EQ(bloc.of<OnFieldSelectEvent>()[0]->fieldKey, handle->key);
    EXPECT_DOUBLE_EQ(f->left, 170);
    sendMouse(move, QEvent::MouseMove, at(20, -10), Qt::LeftButton, ++stamp);
    // The offset is still 20 from the start, so the left edge must not advance by 20 again; just
    // the top changes, from 150 to 140.
    EXPECT_DOUBLE_EQ(f->left, 170);
    EXPECT_DOUBLE_EQ(f->top, 140);
    sendMouse(move, QEvent::MouseButtonRelease, at(20, -10), Qt::NoButton, ++stamp);
    EXPECT_FALSE(MultidocService::instance().fieldManipulating);
    EXPECT_DOUBLE_EQ(handle->position.left, 170 / 1.5);

    // Selected, it shows the resize handle; a tap on it selects nothing more.
    FieldsService::instance().selectField(*handle);
    // The selection was made directly in the service, so the control is redrawn to pick it up.
    f->redraw();
    EXPECT_TRUE(f->resizeHandle->isVisible());
    bloc.events.clear();
    sendMouse(move, QEvent::MouseButtonPress, QPointF(40, 40), Qt::LeftButton, ++stamp);
    sendMouse(move, QEvent::MouseButtonRelease, QPointF(40, 40), Qt::NoButton, ++stamp);
    // A press and release without a move leaves the flag set, unlike the release after the drag
    // above. The fixture clears it between tests.
    EXPECT_TRUE(MultidocService::instance().fieldManipulating);
    EXPECT_TRUE(bloc.events.empty());
}

TEST_F(SigningFieldTest, AppearanceCyclesThroughTheFiveDefaults) {
    // The last default wraps to the first, and a key that is not among the defaults, such as a
    // custom or empty one, also leads to the first.
    const std::pair<const char*, const char*> cycle[] = {{"def-a", "def-b"}, {"def-b", "def-c"}, {"def-c", "def-d"},
                                                         {"def-d", "def-e"}, {"def-e", "def-a"}, {"custom", "def-a"},
                                                         {"", "def-a"}};
    for (const auto& [from, to] : cycle)
        EXPECT_EQ(ResizebleField::nextPreference(QString::fromLatin1(from)), QString::fromLatin1(to)) << from;

    addPreferences({"def-a", "def-b", "def-c", "def-d", "def-e"});
    const auto handle = fieldAt(100, 100, 150, 45);
    handle->fieldSettings.prefKey = QStringLiteral("def-e");
    SigningField control(handle, QStringLiteral("k"), host.get());
    host->show();
    control.show();
    ResizebleField* f = control.field();
    ASSERT_TRUE(f->appearanceSquare->isVisible());
    // The square reacts to the pointer being over it, so the hover comes before the click.
    f->appearanceSquare->onHover(true);
    ASSERT_TRUE(f->appearanceShown);
    quint64 stamp = 10;
    sendMouse(f->appearanceSquare, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, ++stamp);
    sendMouse(f->appearanceSquare, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::NoButton, ++stamp);
    // The handle starts on the last default, so one tap wraps it to the first. The control changes
    // the handle itself; the event just reports it, as the recording bloc handles nothing.
    EXPECT_EQ(handle->fieldSettings.prefKey, QStringLiteral("def-a"));
    EXPECT_EQ(handle->fieldSettings.preference, Signer::instance().signatureSettings.front()->preference);
    EXPECT_EQ(bloc.of<OnFieldAppearanceChangedEvent>().size(), 1u);
}

TEST_F(SigningFieldTest, SmallFieldsAndASinglePreferenceShowNoButtons) {
    addPreferences({"def-a", "def-b"});
    // In view units the cases are 60 x 30, 50 x 30 and 60 x 25. A width of exactly 50 or a height
    // of exactly 25 is already too small for the buttons.
    struct Case {
        double width, height;  // page units at zoom 1.5
        bool shown;
    } cases[] = {{40, 20, true}, {50 / 1.5, 20, false}, {40, 25 / 1.5, false}};
    for (const Case& c : cases) {
        ResizebleField f(fieldAt(100, 100, c.width, c.height));
        f.deleteStrip->onHover(true);
        f.appearanceSquare->onHover(true);
        EXPECT_EQ(f.deleteShown, c.shown) << c.width;
        EXPECT_EQ(f.appearanceShown, c.shown) << c.width;
    }
    // With one preference left there is nothing to switch to, so the square is hidden even on a
    // large field.
    Signer::instance().signatureSettings.removeLast();
    ResizebleField single(fieldAt(100, 100, 150, 45));
    // The field itself is not shown, so isVisible would be false in any case; isVisibleTo asks
    // whether the square would appear along with its parent.
    EXPECT_FALSE(single.appearanceSquare->isVisibleTo(&single));
}

TEST_F(SigningFieldTest, DeleteStripRemovesOnlyWhenShown) {
    const auto handle = fieldAt(100, 100, 150, 45);
    SigningField control(handle, QStringLiteral("k"), host.get());
    host->show();
    control.show();
    FieldHoverArea* strip = control.field()->deleteStrip;
    quint64 stamp = 10;
    // The same click is sent twice: first without a hover, when it must do nothing, then with one,
    // when it must ask for removal.
    sendMouse(strip, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, ++stamp);
    sendMouse(strip, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::NoButton, ++stamp);
    EXPECT_TRUE(bloc.of<OnFieldRemoveEvent>().empty());
    strip->onHover(true);
    sendMouse(strip, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, ++stamp);
    sendMouse(strip, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::NoButton, ++stamp);
    ASSERT_EQ(bloc.of<OnFieldRemoveEvent>().size(), 1u);
    EXPECT_EQ(bloc.of<OnFieldRemoveEvent>()[0]->fieldKey, handle->key);
}

TEST_F(SigningFieldTest, LevelBoxesOfANestedEnvelope) {
    const auto doc = DocumentsStack::instance().addNativeFile(QStringLiteral("/docs/a.pdf.p7m.p7m"), QByteArray("x"));
    doc->p7mLevels = 2;
    FieldsService& fields = FieldsService::instance();
    std::vector<std::shared_ptr<PdfFieldHandle>> boxes;
    for (int j = 0; j <= 2; ++j)
        boxes.push_back(fields.addCaDESCommandHandle(doc->key, 2, doc->getFileNameLevel(j)));
    auto signature = std::make_shared<DocumentSignature>();
    signature->id = QStringLiteral("Signature1");
    signature->level = 1;
    fields.addSignatureBox(*doc, doc->index, doc->fileName, signature);

    LocaleService& l10n = LocaleService::instance();
    const QString level1 = l10n.translate(QStringLiteral("verify.p7m.preview.level.1"));
    const QString level2 = l10n.translate(QStringLiteral("verify.p7m.preview.level.2"));
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        auto& box = boxes[static_cast<std::size_t>(n - 1)];
        box->zoomFactor = 1;
        SigningField control(box, QStringLiteral("k"), host.get());
        ResizebleField* f = control.field();
        // A document with p7mLevels of 2 gets three boxes, labelled as n of 3. The last one takes
        // up no room on the page, so its label and buttons are not examined.
        if (n == 3) {
            EXPECT_TRUE(f->boundsOnPage().isEmpty());
            EXPECT_FALSE(f->levelChip->isVisibleTo(f));
            continue;
        }
        EXPECT_EQ(f->levelChip->text(), level1 + QString::number(n) + level2 + QStringLiteral("3"));
        // The signature was added at level 1, so it is counted on the first box and not on the
        // second.
        EXPECT_EQ(f->verifyButton->badge, n == 1 ? 1 : 0);
        EXPECT_TRUE(f->verifyButton->toolTip().contains(n == 1 ? QStringLiteral("a.pdf.p7m.p7m")
                                                               : QStringLiteral("a.pdf.p7m")));
        // Emptied on each pass, so the counts of 1 below belong to this box alone.
        bloc.events.clear();
        f->extractButton->onTapUp();
        f->verifyButton->onTapUp();
        ASSERT_EQ(bloc.of<OnP7mExtractEvent>().size(), 1u);
        EXPECT_EQ(bloc.of<OnP7mExtractEvent>()[0]->level, n);
        ASSERT_EQ(bloc.of<OnSignedSelectEvent>().size(), 1u);
        EXPECT_TRUE(bloc.of<OnSignedSelectEvent>()[0]->showDetail);
    }
}
