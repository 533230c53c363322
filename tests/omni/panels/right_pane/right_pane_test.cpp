/*
 * Exercises the right pane's three tabs from the outside: documents, signing fields and
 * thumbnails. A test typically puts documents and fields into the shared services, selects one,
 * sends a state and then reads the widgets by object name or type. Mouse clicks go to those
 * widgets, and the outcome is read from the events the bloc recorded or the calls the fake viewer
 * noted. Pictures are drawn on another thread, so the tests wait for them before they look at
 * pixels. Two tests run their whole body once per theme and language and keep screenshots.
 */
#include "right_pane_fixture.h"
#include "screenshot.h"

#include "log_capture.h"

#include "core/models/signer.h"
#include "documents/page_images.h"
#include "omni/panels/right_pane/field_rows.h"
#include "theme/brand_color.h"
#include "widgets/doc_title_pill.h"
#include "widgets/my_container.h"
#include "widgets/my_icon.h"
#include "widgets/my_scroll_bar.h"
#include "widgets/my_shadow.h"
#include "widgets/my_text.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QThread>

namespace {

MyText* titleText(QWidget* row) { return row->findChild<MyText*>(QStringLiteral("tab.title.text")); }
// A title row without a command gives null, as on the empty documents tab.
QWidget* command(QWidget* row) { return row->findChild<QWidget*>(QStringLiteral("tab.title.command")); }
// Entries are matched by their docKey property, not by place, so a removed document gives null
// whatever the order. The result is good only until the next state, which may rebuild the list.
QWidget* entryOf(WebRight& pane, const QString& key) {
    for (QWidget* entry : pane.list(0)->findChildren<QWidget*>(QStringLiteral("document.entry")))
        if (entry->property("docKey").toString() == key)
            return entry;
    return nullptr;
}

}  // namespace

// With no user document left: grey icons, the empty title without count or command, empty lists.
TEST_F(RightPaneTest, EmptyPaneAndHiddenPane) {
    open();
    DocumentsStack::instance().removeDocument(addPdf(QStringLiteral("gone.pdf"))->key);
    newState();
    WebRight& pane = right();
    // The pane takes the right 200 of the 1200-wide page and starts at 60, which leaves 800 - 60 =
    // 740 for its height.
    EXPECT_EQ(pane.geometry(), QRect(1000, 60, 200, 740));
    for (int i = 0; i < WebRight::kTabs; ++i)
        EXPECT_EQ(pane.tabIcon(i)->drawnColor(), BrandColor::instance().neutral) << i;
    // No string table: keys show as they stand.
    EXPECT_EQ(titleText(pane.titleRow(0))->text(), QStringLiteral("TITLE.DOCUMENTS.EMPTY"));
    EXPECT_EQ(command(pane.titleRow(0)), nullptr);
    EXPECT_TRUE(found(0, "document.entry").isEmpty());
    EXPECT_TRUE(pane.list(1)->findChildren<CustomExpandableTile*>().isEmpty());
    EXPECT_TRUE(pane.list(2)->findChildren<CustomExpandableTile*>().isEmpty());

    // selectTab: only 0..2 and only another tab; the contents slide to it.
    pane.selectTab(3);
    // Tabs run from 0 to 2, so a request for 3 leaves both the selection and the slide alone.
    EXPECT_EQ(pane.selectedTab(), 0);
    EXPECT_FALSE(pane.switching());
    pane.selectTab(2);
    // The selection changes at once while the contents are still on their way, so the two are
    // checked apart.
    EXPECT_EQ(pane.selectedTab(), 2);
    EXPECT_TRUE(pane.switching());
    EXPECT_NE(pane.tabContent(2)->x(), 0);
    EXPECT_TRUE(spinUntil([&] { return !pane.switching(); }, 2000));
    // At rest the content fills its parent from the origin; the others are hidden, not just moved
    // aside.
    EXPECT_EQ(pane.tabContent(2)->geometry(), QRect(QPoint(), pane.tabContent(2)->parentWidget()->size()));
    EXPECT_FALSE(pane.tabContent(0)->isVisible());
    EXPECT_FALSE(pane.tabContent(1)->isVisible());
    pane.selectTab(2);
    EXPECT_EQ(pane.selectedTab(), 2);
    EXPECT_FALSE(pane.switching());
    EXPECT_EQ(WebRight::activeWebRight(), &pane);

    // The flag is copied to the bloc inside newState, so it has to change before the call.
    forceRight = false;
    newState();
    EXPECT_FALSE(pane.findChild<QWidget*>(QStringLiteral("web.right.frame"))->isVisible());
    page.reset();
    // The static pointer must not outlive its pane: it is null once the page is gone.
    EXPECT_EQ(WebRight::activeWebRight(), nullptr);
}

// Tiles, frames and actions of the documents box; the remove-all rule while a document waits
// to be saved.
TEST_F(RightPaneTest, DocumentsBoxTilesFramesAndActions) {
    open();
    auto a = addPdf(QStringLiteral("a.pdf"));
    auto b = addPdf(QStringLiteral("b.pdf"));
    auto loading = addPdf(QStringLiteral("c.pdf"), 1, false);
    auto removed = addPdf(QStringLiteral("d.pdf"));
    // Removal before the state goes out leaves three entries, with the unrendered document among
    // them.
    DocumentsStack::instance().removeDocument(removed->key);
    b->isSignedUnsaved = true;
    fake->toSave = true;
    MultidocService::instance().setDocSelected(a->index);
    newState();
    WebRight& pane = right();
    EXPECT_EQ(pane.tabIcon(0)->drawnColor(), BrandColor::instance().accent);
    EXPECT_EQ(found(0, "document.entry").size(), 3);
    EXPECT_EQ(entryOf(pane, removed->key), nullptr);

    // b is signed and not saved: its remove icon is grey, says why and does nothing.
    const struct {
        DocumentsStack::Document doc;
        QRgb frame;
        const char* action;
        QRgb remove;
        const char* removeTip;
    } tiles[] = {
        {a, 0xFF1E8B3C, "document.folder", 0xFF761805, "cmd.omni.tab.document.remove.tooltip"},
        {b, 0xFF761805, "document.save", 0xFF9A9696, "title.omni.tab.documents.cmd.disable.tooltip"},
    };
    // Document a is selected and gets the green frame and a folder action; b is unsaved, gets the
    // red frame and has a save action where a has the folder.
    for (const auto& t : tiles) {
        SCOPED_TRACE(t.doc->fileName.toStdString());
        QWidget* entry = entryOf(pane, t.doc->key);
        ASSERT_TRUE(entry);
        // 190 x 260 with a 6-pixel margin, narrowed to the list beside a scroll bar.
        EXPECT_EQ(entry->size(), QSize(std::min(202, entry->parentWidget()->width()), 272));
        auto* tile = entry->findChild<PagePicture*>(QStringLiteral("document.tile"));
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->size(), QSize(155, 215));
        EXPECT_EQ(tile->frameColor(), t.frame);
        ASSERT_TRUE(entry->findChild<QWidget*>(QLatin1String(t.action)));
        auto* remove = entry->findChild<QWidget*>(QStringLiteral("document.remove"));
        ASSERT_TRUE(remove);
        EXPECT_EQ(remove->findChild<MyIcon*>()->drawnColor(), t.remove);
        EXPECT_EQ(CustomTooltip::of(remove)->text(), LocaleService::instance().translate(QLatin1String(t.removeTip)));
    }
    // Tried alone before the other clicks, while an empty list of delete events can still prove
    // that b's icon is inert.
    QTest::mouseClick(entryOf(pane, b->key)->findChild<QWidget*>(QStringLiteral("document.remove")), Qt::LeftButton);
    EXPECT_TRUE(bloc->of<OnDeleteDocumentEvent>().empty());
    QTest::mouseClick(entryOf(pane, a->key)->findChild<QWidget*>(QStringLiteral("document.folder")), Qt::LeftButton);
    QTest::mouseClick(entryOf(pane, b->key)->findChild<QWidget*>(QStringLiteral("document.save")), Qt::LeftButton);
    QTest::mouseClick(entryOf(pane, a->key)->findChild<QWidget*>(QStringLiteral("document.remove")), Qt::LeftButton);
    QTest::mouseClick(entryOf(pane, b->key)->findChild<QWidget*>(QStringLiteral("document.tile")), Qt::LeftButton);
    ASSERT_EQ(bloc->of<OnGotoFolderEvent>().size(), 1u);
    EXPECT_EQ(bloc->of<OnGotoFolderEvent>()[0]->docKey, a->key);
    ASSERT_EQ(bloc->of<OnDownloadDocumentEvent>().size(), 1u);
    EXPECT_EQ(bloc->of<OnDownloadDocumentEvent>()[0]->docKey, b->key);
    ASSERT_EQ(bloc->of<OnDeleteDocumentEvent>().size(), 1u);
    // A single select event, expected from b's tile, also shows that the clicks on folder, save
    // and remove did not select their documents. A tile sends page 0, whereas a thumbnail sends
    // its page number counted from 1.
    ASSERT_EQ(bloc->of<OnDocSelectEvent>().size(), 1u);
    EXPECT_EQ(bloc->of<OnDocSelectEvent>()[0]->page, 0);

    // A document still loading: the grey box with its ring, inert actions.
    QWidget* wait = entryOf(pane, loading->key);
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->size(), QSize(std::min(202, wait->parentWidget()->width()), 262));
    ASSERT_TRUE(wait->findChild<QWidget*>(QStringLiteral("document.loading")));
    // The total is compared, not one kind of event, so the clicks on the loading entry may not
    // send anything at all.
    const size_t before = bloc->events.size();
    QTest::mouseClick(wait->findChild<QWidget*>(QStringLiteral("document.folder")), Qt::LeftButton);
    QTest::mouseClick(wait->findChild<QWidget*>(QStringLiteral("document.remove")), Qt::LeftButton);
    EXPECT_EQ(bloc->events.size(), before);

    // Remove-all is grey and does nothing while b waits to be saved.
    QWidget* removeAll = command(pane.titleRow(0));
    ASSERT_TRUE(removeAll);
    EXPECT_EQ(removeAll->findChild<MyIcon*>()->drawnColor(), 0xFF9A9696);
    QTest::mouseClick(removeAll, Qt::LeftButton);
    EXPECT_TRUE(bloc->of<OnDeleteDocumentsEvent>().empty());

    // Saved: the frame and the save icon go at the next state, and remove-all works.
    b->isSignedUnsaved = false;
    fake->toSave = false;
    // Another kind of state than newState sends; it too has to refresh the tiles and the title
    // row.
    bloc->emitNew(updatedState<FieldsUpdableState>());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Frame colour 0 means no frame: b is now saved and is not the selected document.
    EXPECT_EQ(entryOf(pane, b->key)->findChild<PagePicture*>(QStringLiteral("document.tile"))->frameColor(), 0u);
    EXPECT_FALSE(entryOf(pane, b->key)->findChild<QWidget*>(QStringLiteral("document.save")));
    // Looked up again, since the new state may have replaced the button fetched earlier.
    removeAll = command(pane.titleRow(0));
    EXPECT_EQ(removeAll->findChild<MyIcon*>()->drawnColor(), 0xFFA52D35);
    QTest::mouseClick(removeAll, Qt::LeftButton);
    EXPECT_EQ(bloc->of<OnDeleteDocumentsEvent>().size(), 1u);
}

// A file that is not a PDF shows its blank placeholder page: the page edge keeps it apart from the
// white pane. Hovering a tile shows the green title pill with the document's place among the
// open ones.
TEST_F(RightPaneTest, NonPdfTilesAndTheirTitlePill) {
    // Each look opens its own page and adds the same documents to emptied lists, so positions such
    // as 2/4 hold in all four rounds.
    inEveryLook([&](const QString& look) {
        // Tall enough for the four tiles.
        WebPage& p = open({1200, 1250});
        auto pdf = addPdf(QStringLiteral("offerta.pdf"));
        // The length is given for the last one because its second byte is zero, where a plain
        // string would end.
        const DocumentsStack::Document others[] = {
            add(QStringLiteral("allegato.txt"), QByteArray("testo"), 1),
            add(QStringLiteral("fattura.xml"), QByteArray("<a/>"), 1),
            add(QStringLiteral("offerta.pdf.tsd"), QByteArray("\x30\x00", 2), 1),
        };
        MultidocService::instance().setDocSelected(pdf->index);
        newState();
        for (const auto& d : others) {
            SCOPED_TRACE(d->fileName.toStdString());
            auto* tile = entryOf(right(), d->key)->findChild<PagePicture*>(QStringLiteral("document.tile"));
            ASSERT_TRUE(tile);
            // The picture arrives later from another thread; a grab before that would test an
            // undrawn tile.
            ASSERT_TRUE(spinUntil([&] { return tile->hasPicture(); }, 5000));
            EXPECT_EQ(tile->frameColor(), 0u);
            const QImage drawn = tile->grab().toImage();
            // The page's top and bottom edges, and white inside.
            EXPECT_EQ(drawn.pixel(tile->width() / 2, 0), 0xFFB6B9BCu);
            EXPECT_EQ(drawn.pixel(tile->width() / 2, tile->height() - 1), 0xFFB6B9BCu);
            EXPECT_EQ(drawn.pixel(tile->width() / 2, tile->height() / 2), 0xFFFFFFFFu);
        }
        shoot(p, QStringLiteral("right_pane_non_pdf_tiles_") + look);

        // The second document's pill: its name and 2/4, green, 150 to the right.
        auto* tile = entryOf(right(), others[0]->key)->findChild<QWidget*>(QStringLiteral("document.tile"));
        CustomTooltip* tip = CustomTooltip::of(tile);
        ASSERT_TRUE(tip);
        auto* pill = qobject_cast<DocTitlePill*>(tip->content());
        ASSERT_TRUE(pill);
        EXPECT_EQ(pill->name(), QStringLiteral("allegato.txt"));
        // The PDF was added first, so others[0] stands second of four.
        EXPECT_EQ(DocTitlePill::counterText(pill->position(), pill->total()), QStringLiteral("2/4"));
        EXPECT_EQ(tip->margin().left(), 150);
        tip->showNow();
        ASSERT_TRUE(tip->isVisible());
        // The tooltip's width includes room for its shadow, which is why kFloatingRoom is added to
        // the pill's limit.
        EXPECT_LE(tip->width(), DocTitlePill::kMaxWidth + ShadowPainter::kFloatingRoom);
        const QImage shown = tip->grab().toImage();
        // A point near the pill's left end at half its height. Green has to lead red by more than
        // 40 and alpha has to pass 100, which leaves room for blending at the edge.
        const QRgb end = shown.pixel(8, pill->sizeHint().height() / 2);
        EXPECT_GT(qGreen(end), qRed(end) + 40) << std::hex << end;
        EXPECT_GT(qAlpha(end), 100) << std::hex << end;
        // Kept directly, because shoot would hide the pill first.
        keepScreenshot(p, QStringLiteral("right_pane_tile_pill_%1.png").arg(look));
        tip->hide();
    });
}

// Rows of existing signatures and of fields to sign, per document; the remove-all rule.
TEST_F(RightPaneTest, SigningFieldsBoxRowsAndEvents) {
    Signer::instance().perm.tsaMax = QStringLiteral("-1");
    open();
    auto pdf = addPdf(QStringLiteral("contract.pdf"), 2);
    auto p7m = add(QStringLiteral("deed.pdf.p7m"), QByteArray("envelope"), 1);
    auto xml = add(QStringLiteral("invoice.xml"), QByteArray("<a/>"), 1);
    auto plain = addPdf(QStringLiteral("nothing.pdf"));
    FieldsService& fields = FieldsService::instance();
    auto signedBox = fields.addSignatureBox(*pdf, pdf->index, pdf->fileName,
                                            signature(QStringLiteral("Signature1"), QStringLiteral("Mario Rossi"),
                                                      QStringLiteral("PASSED"), QStringLiteral("GOOD")));
    // The adders take no document: each field goes to the one selected at that moment, so every
    // selection has to come before its adds.
    MultidocService::instance().setDocSelected(pdf->index);
    auto pades = fields.addSignPadesHandle();
    auto cadesPdf = fields.addSignCadesHandle();
    auto timestamp = fields.addSignTimestampHandle();
    MultidocService::instance().setDocSelected(p7m->index);
    auto cadesP7m = fields.addSignCadesHandle();
    MultidocService::instance().setDocSelected(xml->index);
    auto xades = fields.addSignXadesHandle();
    // The table below reads through these handles, so a null one has to stop the test here.
    ASSERT_TRUE(signedBox && pades && cadesPdf && timestamp && cadesP7m && xades);
    newState();
    WebRight& pane = right();
    EXPECT_EQ(pane.list(1)->findChildren<CustomExpandableTile*>().size(), 3);  // not nothing.pdf
    (void)plain;

    auto row = [&](const QString& key) -> ToSignItem* {
        for (ToSignItem* r : pane.list(1)->findChildren<ToSignItem*>()) {
            if (r->field()->key == key)
                return r;
        }
        return nullptr;
    };
    const struct {
        FieldsService::Handle field;
        int iconSize;
        bool tspSwitch;
        bool settings;
    } rows[] = {
        {pades, 30, true, false},   {cadesPdf, 30, true, false}, {timestamp, 22, false, true},
        {cadesP7m, 30, true, true}, {xades, 30, false, false},
    };
    // The same CAdES type differs by document: settings show for the .p7m and not for the PDF.
    // Timestamp is the odd row, with the smaller icon, settings and no switch; XAdES has neither
    // switch nor settings.
    for (const auto& r : rows) {
        SCOPED_TRACE(toText(r.field->type).toStdString());
        ToSignItem* item = row(r.field->key);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->height(), 45);
        EXPECT_EQ(item->icon()->sizeHint().width(), r.iconSize);
        EXPECT_EQ(item->tspSwitch() != nullptr, r.tspSwitch);
        EXPECT_EQ(item->hasSettings(), r.settings);
    }
    auto signedRows = pane.list(1)->findChildren<SignedItem*>();
    ASSERT_EQ(signedRows.size(), 1);
    EXPECT_EQ(signedRows[0]->size(), QSize(190, 35));
    EXPECT_EQ(signedRows[0]->icon()->drawnColor(), 0xFF1E8B3C);

    QTest::mouseClick(row(pades->key), Qt::LeftButton);
    QTest::mouseClick(signedRows[0], Qt::LeftButton);
    // A single event of each kind shows that neither row type sends the other's event.
    ASSERT_EQ(bloc->of<OnFieldSelectEvent>().size(), 1u);
    EXPECT_EQ(bloc->of<OnFieldSelectEvent>()[0]->fieldKey, pades->key);
    ASSERT_EQ(bloc->of<OnSignedSelectEvent>().size(), 1u);
    EXPECT_FALSE(bloc->of<OnSignedSelectEvent>()[0]->showDetail);
    // The switch turns the option over through the machine.
    ToSignItem* padesRow = row(pades->key);
    QTest::mouseClick(padesRow->tspSwitch(), Qt::LeftButton);
    ASSERT_EQ(bloc->of<OnFieldTspChangeEvent>().size(), 1u);
    EXPECT_EQ(bloc->of<OnFieldTspChangeEvent>()[0]->fieldKey, pades->key);

    // Only signed fields left: the count shows, the command is grey and sends nothing.
    fields.removeToSignFields();
    newState();
    QWidget* removeAll = command(pane.titleRow(1));
    ASSERT_TRUE(removeAll);
    EXPECT_EQ(removeAll->findChild<MyIcon*>()->drawnColor(), 0xFF9A9696);
    QTest::mouseClick(removeAll, Qt::LeftButton);
    EXPECT_TRUE(bloc->of<OnFieldRemoveAllEvent>().empty());
}

// No timestamp left: the light grey switch that never acts; disabled timestamps: no switch.
TEST_F(RightPaneTest, TimestampSwitchByAccount) {
    open();
    auto pdf = addPdf(QStringLiteral("a.pdf"));
    MultidocService::instance().setDocSelected(pdf->index);
    auto field = FieldsService::instance().addSignPadesHandle();
    // Used equals maximum, 3 of 3, so no timestamp is left and the switch stays visible but dead.
    Signer::instance().perm.tsaMax = QStringLiteral("3");
    Signer::instance().perm.tsaNumber = QStringLiteral("3");
    newState();
    auto rows = right().list(1)->findChildren<ToSignItem*>();
    ASSERT_EQ(rows.size(), 1);
    ASSERT_TRUE(rows[0]->tspSwitch());
    EXPECT_EQ(rows[0]->tspSwitch()->drawnColor(), 0xFFBFBDBD);
    QTest::mouseClick(rows[0]->tspSwitch(), Qt::LeftButton);
    EXPECT_TRUE(bloc->of<OnFieldTspChangeEvent>().empty());
    EXPECT_EQ(bloc->of<OnFieldSelectEvent>().size(), 1u);  // a tap on the row instead

    Signer::instance().perm.timestamp = QStringLiteral("disabled");
    newState();
    // Rows are fetched again after the state; the old list may hold deleted widgets.
    rows = right().list(1)->findChildren<ToSignItem*>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->tspSwitch(), nullptr);
    (void)field;
}

// One "FIELD.TOSIGN" line per field to sign and group, and only at FINEST.
TEST_F(RightPaneTest, FieldToSignLinesOnlyAtFinest) {
    open();
    auto a = addPdf(QStringLiteral("a.pdf"));
    auto b = addPdf(QStringLiteral("b.pdf"));
    // One field in each document gives two fields and two groups, hence four lines later on.
    for (const auto& d : {a, b}) {
        MultidocService::instance().setDocSelected(d->index);
        FieldsService::instance().addSignPadesHandle();
    }
    {
        // The inner block ends this capture before the next one starts with its default levels,
        // under which the lines do appear.
        LogCapture fine(LogCapture::Levels::asConfigured);
        newState();
        EXPECT_EQ(fine.find(QStringLiteral("FIELD.TOSIGN: ")), nullptr);
    }
    LogCapture all;
    FieldsService::instance().fieldsToSign()[0]->fieldSettings.tsp = true;
    newState();
    int lines = 0;
    // A match counts as 1 and a miss as 0. The logger name is compared whole, trailing blanks
    // included.
    for (const LogRecord& r : all.records)
        lines +=
            r.message.startsWith(QStringLiteral("FIELD.TOSIGN: ")) && r.loggerName == QStringLiteral("TabsComponent  ");
    EXPECT_EQ(lines, 4);  // two fields, two groups
    const LogRecord* first = all.find(QStringLiteral("FIELD.TOSIGN: "));
    ASSERT_TRUE(first);
    // One arg call fills both %1 marks, so the document's key is expected twice.
    EXPECT_EQ(first->message, QStringLiteral("FIELD.TOSIGN: 1|true|false   |   a.pdf|%1|%1").arg(a->key));
}

// Thumbnails: only rendered PDFs, collapsed at first; pictures drawn off the user-interface
// thread; a tap on the selected document moves its viewer, on another one selects it.
TEST_F(RightPaneTest, ThumbnailsTapsAndRenderThread) {
    open();
    auto a = addPdf(QStringLiteral("a.pdf"), 2);
    auto b = addPdf(QStringLiteral("b.pdf"), 3);
    // The XML is marked by hand; with it and the .p7m left out, two tiles remain.
    add(QStringLiteral("x.xml"), QByteArray("<a/>"), 1)->isPdf = false;
    add(QStringLiteral("y.pdf.p7m"), QByteArray("env"), 1);
    MultidocService::instance().setDocSelected(a->index);
    newState();
    WebRight& pane = right();
    showTab(2);
    auto tiles = pane.list(2)->findChildren<CustomExpandableTile*>();
    ASSERT_EQ(tiles.size(), 2);
    for (auto* tile : tiles)
        EXPECT_FALSE(tile->expanded());

    // Atomic because the observer runs on the drawing thread while the test reads on its own.
    std::atomic<int> drawn = 0;
    std::atomic<bool> onUiThread = false;
    QThread* ui = QThread::currentThread();
    // Installed before the tiles open, since opening them is what starts the drawing.
    PageImages::setDrawObserver([&](int) {
        ++drawn;
        if (QThread::currentThread() == ui)
            onUiThread = true;
    });
    // Declared after the counters, so it is destroyed before them: the observer, which refers to
    // both, is taken out first, even when an assertion ends the test early.
    const auto reset = qScopeGuard([] { PageImages::setDrawObserver({}); });
    for (auto* tile : tiles)
        tile->toggle();
    QCoreApplication::processEvents();
    auto thumbs = pane.list(2)->findChildren<PagePicture*>(QStringLiteral("thumbnail"));
    // Two pages plus three give five, in document order, so b.pdf starts at index 2 and index 4 is
    // its third page.
    ASSERT_EQ(thumbs.size(), 5);
    EXPECT_TRUE(spinUntil([&] { return thumbs[0]->hasPicture(); }));
    EXPECT_GT(drawn.load(), 0);
    EXPECT_FALSE(onUiThread.load());

    QTest::mouseClick(thumbs[1], Qt::LeftButton);  // a.pdf page 2, selected
    EXPECT_TRUE(fake->fakeViewer.calls.contains(QStringLiteral("goToPage 2 top")));
    // The selected document needs no new selection, so the viewer alone is called.
    EXPECT_TRUE(bloc->of<OnDocSelectEvent>().empty());
    QTest::mouseClick(thumbs[4], Qt::LeftButton);  // b.pdf page 3
    ASSERT_EQ(bloc->of<OnDocSelectEvent>().size(), 1u);
    EXPECT_EQ(bloc->of<OnDocSelectEvent>()[0]->docKey, b->key);
    EXPECT_EQ(bloc->of<OnDocSelectEvent>()[0]->page, 3);
}

// A file name is text, never markup.
TEST_F(RightPaneTest, OutsideNamesArePlainText) {
    LocaleService::instance().changeNow(LanguageTypes::english);
    open();
    // The name holds both tags and a character entity; rendered as markup, the tags would vanish
    // and the entity would become an ampersand.
    auto doc = addPdf(QStringLiteral("<b>x<b>&amp;.pdf"));
    MultidocService::instance().setDocSelected(doc->index);
    FieldsService::instance().addSignPadesHandle();
    newState();
    auto* name = right().list(1)->findChild<CustomExpandableTile*>()->findChild<MyText*>();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("<b>x<b>&amp;.pdf"));
    CustomTooltip* tip = CustomTooltip::of(right().list(0)->findChild<QWidget*>(QStringLiteral("document.tile")));
    ASSERT_TRUE(tip);
    auto* pill = qobject_cast<DocTitlePill*>(tip->content());
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->name(), QStringLiteral("<b>x<b>&amp;.pdf"));
}

// The three tabs as a person sees them, in both languages and both themes: two PDFs (one with
// a signature, one signed and not saved), a .p7m with a CAdES field and an XML.
TEST_F(RightPaneTest, Screenshots) {
    Signer::instance().perm.tsaMax = QStringLiteral("-1");
    inEveryLook([&](const QString& look) {
        WebPage& p = open();
        auto a = addPdf(QStringLiteral("Contratto di fornitura 2026.pdf"), 2);
        auto b = addPdf(QStringLiteral("Allegato tecnico.pdf"), 1);
        auto p7m = add(QStringLiteral("Procura.pdf.p7m"), samplePdfBytes(1), 1);
        auto xml = add(QStringLiteral("Fattura.xml"), samplePdfBytes(1), 1);
        // Their bytes are a sample PDF, so the type has to be set by hand to keep them out of the
        // thumbnails.
        xml->isPdf = p7m->isPdf = false;
        b->isSignedUnsaved = true;
        fake->toSave = true;
        FieldsService& fields = FieldsService::instance();
        // A signer name longer than its row fades out at its end.
        fields.addSignatureBox(*a, a->index, a->fileName,
                               signature(QStringLiteral("Signature1"), QStringLiteral("Maria Antonietta Bianchi"),
                                         QStringLiteral("PASSED"), QStringLiteral("GOOD")));
        MultidocService::instance().setDocSelected(p7m->index);
        fields.addSignCadesHandle();
        // Selected last, so this PDF stays the current document in every picture.
        MultidocService::instance().setDocSelected(a->index);
        auto pades = fields.addSignPadesHandle();
        fields.addSignTimestampHandle();
        pades->fieldSettings.tsp = true;
        newState();
        WebRight& pane = right();
        for (int tab = 0; tab < WebRight::kTabs; ++tab) {
            showTab(tab);
            if (tab == 2) {
                // Thumbnail groups start collapsed; the check on expanded keeps the call from
                // closing one that is open.
                for (auto* tile : pane.list(2)->findChildren<CustomExpandableTile*>())
                    if (!tile->expanded())
                        tile->toggle();
            }
            QCoreApplication::processEvents();
            // Hidden pictures are passed over, as each could hold the wait for its full five
            // seconds. The result is not checked: a slow picture gives a poorer image, not a
            // failure.
            for (auto* picture : pane.findChildren<PagePicture*>()) {
                if (picture->isVisible())
                    spinUntil([&] { return picture->hasPicture(); }, 5000);
            }
            if (tab == 0) {
                // Four documents scroll, on a thin bar whose track is the pane's own white in
                // either theme, with no arrows.
                auto* scroll = qobject_cast<QScrollArea*>(pane.list(0)->parentWidget()->parentWidget());
                // The scroll area's content sits in a viewport, which sits in the area, hence two
                // parents up.
                ASSERT_NE(scroll, nullptr);
                QScrollBar* bar = scroll->verticalScrollBar();
                ASSERT_TRUE(bar->isVisible());
                EXPECT_LE(bar->width(), MyScrollBar::kWidth);
                const QImage drawn = pane.grab().toImage();
                // Two pixels above the bar's lower end: with the list at its top the handle is
                // away from there, and a down arrow would be hit if there were one.
                const QPoint track = bar->mapTo(&pane, QPoint(bar->width() / 2, bar->height() - 2));
                EXPECT_EQ(drawn.pixelColor(track).rgb(), QColor(Qt::white).rgb());
                // Beside the bar every entry keeps its tile and both actions whole.
                for (QWidget* entry : pane.list(0)->findChildren<QWidget*>(QStringLiteral("document.entry"))) {
                    // QRect's right is x + width - 1, the last pixel inside, hence the limit of
                    // width - 1.
                    EXPECT_LE(entry->geometry().right(), scroll->viewport()->width() - 1);
                    for (const char* part : {"document.tile", "document.remove"}) {
                        if (QWidget* w = entry->findChild<QWidget*>(QLatin1String(part))) {
                            // Here the point is one past the part's right edge, so the limit is
                            // the full width.
                            EXPECT_LE(w->mapTo(scroll->viewport(), QPoint(w->width(), 0)).x(),
                                      scroll->viewport()->width())
                                << part;
                        }
                    }
                }
            }
            shoot(p, QStringLiteral("right_pane_tab%1_%2").arg(tab).arg(look));
        }
        // The timestamp field's popup beside its row.
        showTab(1);
        QCoreApplication::processEvents();
        for (ToSignItem* r : pane.list(1)->findChildren<ToSignItem*>())
            if (r->field()->type == MySignType::timestamp)
                QTest::mouseClick(r, Qt::LeftButton);
        // A failed assertion returns from the lambda only, so the other looks still run.
        ASSERT_TRUE(FieldSettingsPopup::open());
        // Every description shows all its lines.
        for (const MyText* text : FieldSettingsPopup::open()->findChildren<MyText*>())
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
        shoot(p, QStringLiteral("field_popup_") + look);
        // Closed before the next round, which starts by destroying the page.
        FieldSettingsPopup::open()->close();
    });
}
