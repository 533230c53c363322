/*
 * Checks the card shown in place of a document that has no preview. The first test is a table of
 * file names against the icon and tile colour chosen for them, with no page open. The second
 * drives a whole page: it selects a PDF and then a non-PDF, sends a state after each, and follows
 * the button's click to the recorded event. The third builds the card alone on a grey host for
 * each mix of theme, language and file kind, and compares colours before it keeps a picture.
 */
#include "../right_pane/right_pane_fixture.h"

#include "omni/panels/preview_card/doc_preview_unavailable_card.h"
#include "omni/view/web_body.h"
#include "theme/brand_image.h"
#include "widgets/my_button.h"
#include "widgets/my_card.h"
#include "widgets/my_text.h"

TEST(DocPreviewUnavailableCard, IconByExtension) {
    const AbstractImage& images = BrandImage::instance();
    const struct {
        const char* name;
        const char* icon;
        QRgb tile;
    } cases[] = {
        {"report.DOCX", images.fileText.name, 0xFFE6F1FB}, {"sheet.xls", images.fileSpreadsheet.name, 0xFFEAF3DE},
        {"photo.JPEG", images.image.name, 0xFFFAECE7},     {"mail.msg", images.mail.name, 0xFFEEEDFE},
        {"data.xml", images.file.name, 0xFFF1EFE8},        {"backup.tar.gz", images.file.name, 0xFFF1EFE8},
        {"README", images.file.name, 0xFFF1EFE8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MultidocDocument doc;
        // The extension goes through the document's own path handling, so upper case
        // (report.DOCX), a double extension (backup.tar.gz) and none at all (README) are tested
        // from the full path on. The last two fall to the plain file icon.
        doc.setFilePath(QStringLiteral("/docs/") + QLatin1String(c.name));
        const _IconStyle style = DocPreviewUnavailableCard::_iconStyleFor(doc.fileExt());
        EXPECT_STREQ(style.icon.name, c.icon);
        EXPECT_EQ(style.tileColor, c.tile);
    }
}

// Centred, at most 280 wide; a long name stays on one line; the button sends the save.
TEST_F(RightPaneTest, PreviewCardInTheBody) {
    open();
    auto pdf = addPdf(QStringLiteral("a.pdf"), 1, false);
    auto xml =
        add(QStringLiteral("Una fattura elettronica dal nome davvero molto lungo.xml"), samplePdfBytes(1), 1, false);
    // Set by hand before the state goes out, because the bytes are those of a sample PDF and the
    // card is wanted for this document.
    xml->isPdf = false;
    runTask(MultidocViewers::instance().createPdfHandles());  // the viewers of documents not yet rendered
    MultidocService::instance().setDocSelected(pdf->index);
    newState();
    EXPECT_EQ(page->webBody()->previewCard(), nullptr);
    MultidocService::instance().setDocSelected(xml->index);
    newState();
    DocPreviewUnavailableCard* card = page->webBody()->previewCard();
    ASSERT_TRUE(card);
    const QRectF box = card->card()->boxRect().translated(card->card()->pos());
    EXPECT_EQ(box.width(), 280);
    EXPECT_NEAR(box.center().x(), card->width() / 2.0, 1);
    auto* name = card->findChild<MyText*>(QStringLiteral("preview.name"));
    ASSERT_TRUE(name);
    const QStringList lines = name->lines(name->width());
    ASSERT_EQ(lines.size(), 1);
    // The ending ellipsis proves that the name was cut to fit and did not merely happen to be
    // short enough.
    EXPECT_TRUE(lines[0].endsWith(QChar(0x2026)));
    QTest::mouseClick(card->findChild<MyButton*>(QStringLiteral("preview.download")), Qt::LeftButton);
    ASSERT_EQ(bloc->of<OnDownloadDocumentEvent>().size(), 1u);
    EXPECT_EQ(bloc->of<OnDownloadDocumentEvent>()[0]->docKey, xml->key);
}

// The card takes the program's content colours, light or dark, not the toolkit theme's.
TEST_F(RightPaneTest, PreviewCardScreenshots) {
    for (const bool dark : {false, true}) {
        const auto restore = theme(dark);
        struct Colours {
            QRgb card, border, text, shadow;
        };
        // The shadow is listed opaque and gets its alpha in the check: 15 % of 255 is 38, so the
        // dark 0xFF01030E is expected as 0x2601030E.
        const Colours want = dark ? Colours{0xFF37404A, 0xFF464F5B, 0xFFF1F1F2, 0xFF01030E}
                                  : Colours{0xFFFFFFFF, 0xFFE8ECF1, 0xFF313A46, 0xFF9AA1AB};
        for (const auto& [language, code] :
             {std::pair{LanguageTypes::italiano, "it"}, std::pair{LanguageTypes::english, "en"}}) {
            LocaleService::instance().changeNow(language);
            for (const char* name : {"Relazione.docx", "Bilancio.xlsx", "Foto.png", "Messaggio.eml", "Fattura.xml"}) {
                // Over the viewer's grey, as in the body.
                QWidget host;
                host.resize(600, 400);
                QPalette p = host.palette();
                p.setColor(QPalette::Window, QColor::fromRgba(0xFFE1E3E5));
                host.setPalette(p);
                host.setAutoFillBackground(true);
                // The host owns the card and deletes it at the end of each round. The extension is
                // passed with its dot and in lower case, .docx for Relazione.docx.
                auto* card = new DocPreviewUnavailableCard(
                    QLatin1String(name), QLatin1String(strrchr(name, '.')).toString().toLower(), [] {}, &host);
                card->setGeometry(host.rect());
                host.show();
                QCoreApplication::processEvents();
                SCOPED_TRACE(dark ? "dark" : "light");
                const QImage drawn = host.grab().toImage();
                const QRect box = card->card()->boxRect().translated(card->card()->pos()).toAlignedRect();
                const int middle = box.center().y();
                // At half height the box's left edge is a straight border, clear of the corners;
                // eight pixels further in lies the plain fill.
                EXPECT_EQ(drawn.pixel(box.left(), middle), want.border);
                EXPECT_EQ(drawn.pixel(box.left() + 8, middle), want.card);
                for (const char* text : {"preview.name", "preview.text"})
                    EXPECT_EQ(card->findChild<MyText*>(QLatin1String(text))->style().color, want.text) << text;
                // At 15 % opacity.
                EXPECT_EQ(card->card()->shadow().paintColor().rgba(), (want.shadow & 0xFFFFFF) | (38u << 24));
                shoot(host, QStringLiteral("preview_card_%1_%2_%3")
                                .arg(QLatin1String(strrchr(name, '.') + 1), QLatin1String(code),
                                     QLatin1String(dark ? "dark" : "light")));
            }
        }
    }
}
