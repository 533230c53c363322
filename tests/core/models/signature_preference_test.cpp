/*
 * Checks how a signature preference turns its template, date, fonts, colours and picture into
 * lines of text and into finished image bytes. Most tests take the preference built by mario(),
 * change a few fields, run the drawing task to its end through render() or runTask(), and measure
 * the decoded pixels by size, ink box and sample colour. Expected sizes are worked out from Qt
 * font metrics at run time instead of being compared with stored pictures. Tests whose template
 * prints a date hold a VirtualTime while they draw. The font registry, the interface language and
 * the log listeners are shared by the whole process, so a test that changes one of them has to put
 * it back.
 */
#include "core/models/signature_preference.h"
#include "core/logger.h"
#include "core/models/date_pattern.h"
#include "core/models/signature_fonts.h"
#include "core/models/signer_settings.h"

#include "run_loop.h"
#include "test_output.h"
#include "test_pictures.h"
#include "virtual_time.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <optional>

namespace {

// 2026-03-05 10:20:30 local time, whatever the machine's time zone.
qint64 fixedNow() { return QDateTime(QDate(2026, 3, 5), QTime(10, 20, 30)).toMSecsSinceEpoch(); }

// The common starting point. No picture and no colour are set, so drawing uses the name picture
// and the default colours until a test sets its own. The missing stored name makes the signer name
// come from the two parts, "Mario Rossi".
SignaturePreference mario() {
    SignaturePreference p;
    p.setLayout(QStringLiteral("LEFT"));
    p.setSignerName(std::nullopt, QStringLiteral("Mario"), QStringLiteral("Rossi"));
    p.text = QStringLiteral("Firmato da %n %s il %d");
    p.date = QStringLiteral("dd-MM-yyyy");
    p.reasonText = QStringLiteral("Approvazione del contratto");
    p.fontFamily = QStringLiteral("Dancing");
    p.fontSize = 12;
    return p;
}

// Bytes that do not decode leave the image null, and converting a null image gives a null image
// again, so callers test isNull(). The fixed pixel format lets images from PNG, JPEG and the
// raster path be compared with == and read with the same pixel calls.
QImage decoded(const QByteArray& png) {
    QImage image;
    image.loadFromData(png);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The argument picks the layout, so one preference can be drawn in all of them while its own
// layout field stays as it was. The reference is not const because drawing can write back: FULL
// without an upload replaces builtImage.
QByteArray render(SignaturePreference& p, SignatureLayout layout) {
    return runTask(p.createCompleteSignatureImage(layout));
}

// The smallest box holding every pixel with visible ink in the given columns and rows.
QRect inkBox(const QImage& image, QRect area = {}) {
    // A default QRect is null and stands for the whole image. A given area must lie inside the
    // image, since it is not clipped before pixel() is called.
    if (area.isNull())
        area = image.rect();
    // The minimums start at the top and the maximums below zero, so the first inked pixel sets all
    // four. Alpha of 8 or less counts as empty, which keeps the faintest smoothed edges from
    // widening the box.
    int minX = INT_MAX, minY = INT_MAX, maxX = -1, maxY = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 8) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    // maxX still at -1 means that no pixel passed, and the result is then a null rectangle. Both
    // corners are inclusive: one inked pixel at (5, 7) gives a box 1 wide and 1 high.
    return maxX < 0 ? QRect() : QRect(QPoint(minX, minY), QPoint(maxX, maxY));
}

}  // namespace

TEST(SignatureFonts, EveryOfferedFontIsShippedUnderItsFamily) {
    // The short name is what a preference stores, the family is what Qt knows the font by. They
    // can differ by a single letter, as in Italiano and Italianno, so the two must not be used for
    // each other.
    const struct {
        const char* name;
        const char* family;
    } cases[] = {
        {"Salonica", "Great Vibes"},  {"Nanum", "Nanum Pen Script"}, {"Dancing", "Dancing Script"},
        {"Yellowtail", "Yellowtail"}, {"Italiano", "Italianno"},     {"Caveat", "Caveat"},
    };
    auto& fonts = SignatureFonts::instance();
    // Together with the contains() check on six different names, the count proves that the list
    // holds these fonts and nothing else.
    ASSERT_EQ(SignatureFonts::names().size(), 6);
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_TRUE(SignatureFonts::names().contains(name)) << c.name;
        EXPECT_TRUE(fonts.isLoaded(name)) << c.name;
        EXPECT_EQ(fonts.family(name), QString::fromLatin1(c.family)) << c.name;
        // Qt resolves the family to that very font, not to a fallback.
        EXPECT_EQ(QFontInfo(QFont(fonts.family(name))).family(), QString::fromLatin1(c.family)) << c.name;
    }
    EXPECT_EQ(fonts.textFamily(), QStringLiteral("Open Sans"));
    EXPECT_EQ(QFontInfo(QFont(fonts.textFamily())).family(), QStringLiteral("Open Sans"));
    // A name outside the list is passed through unchanged as a family name.
    EXPECT_EQ(fonts.family(QStringLiteral("Arial")), QStringLiteral("Arial"));
}

TEST(SignaturePreference, KeepsOnePictureOfEachLayoutForALook) {
    // The templates below print the date, so the clock is held still to give the same kept
    // pictures on each run.
    VirtualTime time(fixedNow());
    // Every layout in one font, and each font in the two layouts that show the name best.
    for (const QString& font : SignatureFonts::names()) {
        SignaturePreference p = mario();
        p.fontFamily = font;
        p.text = QStringLiteral("Firmato da %n %s il %d%bMotivo: %r");
        for (SignatureLayout layout : kDrawnLayouts) {
            if (font != QLatin1String("Dancing") && layout != SignatureLayout::FULL && layout != SignatureLayout::TOP)
                continue;
            // The kept files are meant to be looked at. The test itself only demands that each
            // drawing succeeds and decodes.
            const QByteArray png = render(p, layout);
            ASSERT_FALSE(decoded(png).isNull());
            keepTestOutput(QStringLiteral("signature_%1_%2.png").arg(font, signatureLayoutName(layout)), png);
        }
    }
    // A long single line wraps onto two lines beside the picture, a third is cut; the "empty"
    // marker leaves the reason out.
    SignaturePreference p = mario();
    p.text = QStringLiteral(
        "Firmato digitalmente da %n %s in qualità di legale rappresentante della società "
        "Esempio S.p.A. con sede in Milano, il giorno %d, per approvazione");
    keepTestOutput(QStringLiteral("signature_wrapped_LEFT.png"), render(p, SignatureLayout::LEFT));
    p.text = QStringLiteral("%n %s%bMotivo: %r%b%d");
    // The marker is recognised with spaces around it. The middle line then ends after "Motivo: ",
    // and the line itself is still drawn.
    p.reasonText = QStringLiteral(" empty ");
    keepTestOutput(QStringLiteral("signature_reason_empty_TOP.png"), render(p, SignatureLayout::TOP));
}

TEST(SignaturePreference, TextLinesFillThePlaceholders) {
    VirtualTime time(fixedNow());
    // Each row gives a template and the lines it must split into. The carriage return and line
    // feed pair counts as one break and a line end at the very end adds no line, so
    // "a\r\nb\rc\nd\n" gives four lines, not five or six. A lone %b gives one empty line, while an
    // empty template gives no line at all. An empty reason shows the placeholder text, but the
    // "empty" marker shows nothing.
    const struct {
        const char* name;
        const char* text;
        const char* reason;
        const char* date;
        QStringList lines;
    } cases[] = {
        {"default template", "Firmato da %n %s il %d", "x", "dd-MM-yyyy", {"Firmato da Mario Rossi il 05-03-2026"}},
        {"reason empty marker", "[%r]", "  empty ", "dd-MM-yyyy", {"[]"}},
        {"reason given", "%r", "Approvo", "dd-MM-yyyy", {"Approvo"}},
        {"no reason in Italian", "%r", "", "dd-MM-yyyy", {"<motivo della firma>"}},
        {"two breaks", "%n%b%s%b%d", "x", "d/M/yy", {"Mario", "Rossi", "5/3/26"}},
        {"line ends of every kind", "a\r\nb\rc\nd\n", "x", "", {"a", "b", "c", "d"}},
        {"only a break", "%b", "x", "", {""}},
        {"empty template", "", "x", "", {}},
        {"date with words and time",
         "%d",
         "x",
         "EEEE d MMMM yyyy 'ore' HH:mm:ss",
         {"giovedì 5 marzo 2026 ore 10:20:30"}},
    };
    for (const auto& c : cases) {
        SignaturePreference p = mario();
        p.text = QString::fromUtf8(c.text);
        p.reasonText = QString::fromUtf8(c.reason);
        p.date = QString::fromUtf8(c.date);
        // The Italian placeholder and weekday in the table need the interface language to be
        // Italian when this runs, as the test does not set it itself.
        EXPECT_EQ(p.parseWetSignatureTextAndSplit(), c.lines) << c.name;
    }
}

TEST(SignaturePreference, PlaceholderReasonFollowsTheInterfaceLanguage) {
    VirtualTime time(fixedNow());
    SignaturePreference p = mario();
    p.text = QStringLiteral("%r %d");
    p.reasonText.clear();
    p.date = QStringLiteral("d MMMM");
    // The same preference is split twice with only the language changed between, so the language
    // must be looked up at each split and not kept in the preference. It rules both the
    // placeholder reason and the month name.
    SignerSettings::instance().setLanguage(QStringLiteral("en"));
    EXPECT_EQ(p.parseWetSignatureTextAndSplit(), QStringList{QStringLiteral("<reason for signing> 5 March")});
    // Ending on Italian matters beyond this check: the setting outlives the test, and other tests
    // here expect Italian texts.
    SignerSettings::instance().setLanguage(QStringLiteral("it"));
    EXPECT_EQ(p.parseWetSignatureTextAndSplit(), QStringList{QStringLiteral("<motivo della firma> 5 marzo")});
}

TEST(SignaturePreference, DatePatternsUseTheCommonLetters) {
    // An evening hour with one-digit minutes and seconds, so that twelve-hour and twenty-four-hour
    // letters differ and zero padding shows.
    const QDateTime t(QDate(2026, 3, 5), QTime(21, 7, 9, 45));
    const QLocale en(QLocale::English);
    // At 21:07:09.045, "hh" gives 09 and "HH" gives 21, while "k K" gives "21 9". A single "y" is
    // the full year but "yy" is its last two digits. Text in single quotes is copied as it stands,
    // and two quotes inside it become one apostrophe. The locale is passed in, so the interface
    // language has no say here.
    const struct {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"dd-MM-yyyy", "05-03-2026"},
        {"d/M/yy", "5/3/26"},
        {"y", "2026"},
        {"MMM EEE", "Mar Thu"},
        {"hh:mm a", "09:07 PM"},
        {"H:m:s.SSS", "21:7:9.045"},
        {"k K", "21 9"},
        {"'at' HH 'o''clock'", "at 21 o'clock"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDatePattern(t, QString::fromLatin1(c.pattern), en), QString::fromUtf8(c.text)) << c.pattern;
}

TEST(SignaturePreference, LayoutNamesColoursAndSignerName) {
    // Layout names match exactly and in capitals: "top", an unknown name and a missing one all end
    // up as LEFT with its ratio. The ratio is height over width, so 0.25 fits a box 200 wide and
    // 50 high. It is a starting value that initImage() later replaces with the measured one.
    const struct {
        std::optional<QString> name;
        SignatureLayout layout;
        double ratio;
    } layouts[] = {
        {QStringLiteral("LEFT"), SignatureLayout::LEFT, 0.25},
        {QStringLiteral("RIGHT"), SignatureLayout::RIGHT, 0.25},
        {QStringLiteral("TOP"), SignatureLayout::TOP, 1.0 / 6},
        {QStringLiteral("BOTTOM"), SignatureLayout::BOTTOM, 1.0 / 6},
        {QStringLiteral("FULL"), SignatureLayout::FULL, 0.25},
        {QStringLiteral("TEXT"), SignatureLayout::TEXT, 0.125},
        {QStringLiteral("EMPTY"), SignatureLayout::LEFT, 0.25},
        {QStringLiteral("top"), SignatureLayout::LEFT, 0.25},
        {std::nullopt, SignatureLayout::LEFT, 0.25},
    };
    for (const auto& c : layouts) {
        SignaturePreference p;
        p.setLayout(c.name);
        EXPECT_EQ(p.layout, c.layout) << c.name.value_or("none").toStdString();
        EXPECT_DOUBLE_EQ(p.ratio, c.ratio) << c.name.value_or("none").toStdString();
    }
    EXPECT_EQ(toString(SignatureLayout::BOTTOM), QStringLiteral("SignatureLayout.BOTTOM"));

    // Colours are read as decimal or 0x numbers and cut to their low 32 bits. So 4294967296, which
    // is 2^32, becomes 0, and 18446744073709551617, which is 2^64 + 1, becomes 1 even though it
    // does not fit in 64 bits. Negative numbers wrap: -16777216 is 0xFF000000. Outer spaces are
    // dropped, and an empty or missing text gives the default colour.
    const struct {
        std::optional<QString> text;
        quint32 color;
    } colours[] = {
        {QStringLiteral("4278190080"), 0xFF000000u},
        {QStringLiteral("0xFF0000FF"), 0xFF0000FFu},
        {QStringLiteral("0XFF0000FF"), 0xFF0000FFu},
        {QStringLiteral(""), 0xFF1F1F1Fu},
        {std::nullopt, 0xFF1F1F1Fu},
        {QStringLiteral("-1"), 0xFFFFFFFFu},
        {QStringLiteral("-16777216"), 0xFF000000u},
        {QStringLiteral("4294967296"), 0u},
        {QStringLiteral("0x1FF0000FF"), 0xFF0000FFu},
        {QStringLiteral("18446744073709551617"), 1u},
        {QStringLiteral(" 255 "), 255u},
    };
    for (const auto& c : colours) {
        SignaturePreference p;
        p.setColor(c.text, c.text);
        EXPECT_EQ(p.textColor, c.color) << c.text.value_or("none").toStdString();
        EXPECT_EQ(p.graphicColor, c.color) << c.text.value_or("none").toStdString();
    }
    SignaturePreference p;
    // Two different values fix the order of the arguments: text colour first, graphic colour
    // second.
    p.setColor(QStringLiteral("4278190080"), QStringLiteral("0xFF0000FF"));
    EXPECT_EQ(p.textColor, 0xFF000000u);
    EXPECT_EQ(p.graphicColor, 0xFF0000FFu);
    for (const char* bad : {"abc", "12.5", "0x", "-", "0xFG", "1e3"}) {
        // The first argument is valid and only the second is bad. If the first were stored before
        // the second is parsed, textColor would now be 1, so both have to be parsed before either
        // is assigned.
        EXPECT_THROW(p.setColor(QStringLiteral("1"), QString::fromLatin1(bad)), std::invalid_argument) << bad;
        EXPECT_EQ(p.textColor, 0xFF000000u) << "a failed setColor changes nothing";
    }

    // A stored name that is not empty wins. Otherwise the name is given name, space, surname, with
    // a missing part taken as empty, and the space is not trimmed: with both parts missing the
    // result is a single space, not an empty string.
    const struct {
        std::optional<QString> stored, given, surname;
        const char* signerName;
    } names[] = {
        {QStringLiteral("M. Rossi"), QStringLiteral("Mario"), QStringLiteral("Rossi"), "M. Rossi"},
        {QStringLiteral(""), QStringLiteral("Mario"), QStringLiteral("Rossi"), "Mario Rossi"},
        {std::nullopt, std::nullopt, QStringLiteral("Rossi"), " Rossi"},
        {std::nullopt, std::nullopt, std::nullopt, " "},
    };
    for (const auto& c : names) {
        SignaturePreference n;
        n.setSignerName(c.stored, c.given, c.surname);
        EXPECT_EQ(n.signerName, QString::fromLatin1(c.signerName));
        // The two parts are kept as given even when the stored name is the one in use.
        EXPECT_EQ(n.name, c.given.value_or(QString()));
        EXPECT_EQ(n.surname, c.surname.value_or(QString()));
    }
}

namespace {

// Must match the font set-up of the drawing code, or the measured widths drift from the drawn
// ones. Callers pass ten times the preference's font size for lines beside a picture (12 gives
// 120) and five times for lines above or below one (12 gives 60).
QFont textFont(int pixelSize) {
    QFont f(SignatureFonts::instance().textFamily());
    f.setPixelSize(pixelSize);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Image sizes are whole pixels while font metrics are fractions, so one pixel of difference is
// allowed.
bool near(qreal a, qreal b) { return std::abs(a - b) <= 1.0; }

// Recognises the fixture picture by its opaque colour. Text and empty background must not match,
// which is what lets one sample pixel tell where the picture lies.
bool isBlue(QRgb px) { return qAlpha(px) == 255 && qBlue(px) == 200 && qRed(px) == 20; }

}  // namespace

// Sizes follow the layout formulas, measured against Qt's own font metrics of the shipped sans
// font; the picture sits where the layout puts it and the text ink stays on its side.
TEST(SignaturePreference, EachLayoutPlacesPictureAndLines) {
    VirtualTime time(fixedNow());
    SignaturePreference p = mario();
    p.text = QStringLiteral("Firmato da %n %s");
    p.image = solidPicture(300, 100);
    const QString line = QStringLiteral("Firmato da Mario Rossi");
    const QFontMetricsF side(textFont(120));
    const QFontMetricsF stacked(textFont(60));
    const qreal sideW = side.horizontalAdvance(line), sideH = side.height();
    const qreal stackW = stacked.horizontalAdvance(line), stackH = stacked.height();
    // The samples below depend on these two conditions. With text 160 high, a picture 100 high is
    // centred on rows 30 to 129, so row 2 above it is free. With a line no taller than the
    // picture, that row would be blue and the check would fail for no good reason. The width
    // condition does the same for column 2 in the TOP layout.
    ASSERT_GT(sideH, 100) << "the fixture wants the text taller than the picture";
    ASSERT_GT(stackW, 300) << "the fixture wants the text wider than the picture";

    {
        const QImage left = decoded(render(p, SignatureLayout::LEFT));
        EXPECT_TRUE(near(left.width(), 300 + sideW)) << left.width();
        EXPECT_TRUE(near(left.height(), sideH)) << left.height();
        EXPECT_TRUE(isBlue(left.pixel(150, left.height() / 2)));  // picture centred on the text
        EXPECT_FALSE(isBlue(left.pixel(150, 2)));
        // The box starts at column 300, just past the picture, so that only text counts as ink.
        const QRect ink = inkBox(left, QRect(300, 0, left.width() - 300, left.height()));
        EXPECT_FALSE(ink.isNull());
        // Ink close to the right edge shows that the line was drawn in full and that no spare
        // width was added after it.
        EXPECT_GT(ink.right(), left.width() - 12);
        keepTestOutput(QStringLiteral("layout_picture_LEFT.png"), encodedPicture(left, "PNG"));
    }
    {
        const QImage right = decoded(render(p, SignatureLayout::RIGHT));
        EXPECT_TRUE(near(right.width(), 300 + sideW));
        EXPECT_TRUE(near(right.height(), sideH));
        EXPECT_TRUE(isBlue(right.pixel(right.width() - 150, right.height() / 2)));
        // The mirrored sample: the place the picture has in LEFT must hold text or background
        // here.
        EXPECT_FALSE(isBlue(right.pixel(150, right.height() / 2)));
        keepTestOutput(QStringLiteral("layout_picture_RIGHT.png"), encodedPicture(right, "PNG"));
    }
    {
        const QImage top = decoded(render(p, SignatureLayout::TOP));
        EXPECT_TRUE(near(top.width(), stackW));
        EXPECT_TRUE(near(top.height(), 100 + stackH));
        EXPECT_TRUE(isBlue(top.pixel(top.width() / 2, 50)));  // centred above the line
        EXPECT_FALSE(isBlue(top.pixel(2, 50)));
        // The search starts at row 101, so the comparison really asks whether there is any ink
        // under the picture: without it the box would be null, with its top at 0.
        EXPECT_GE(inkBox(top, QRect(0, 101, top.width(), top.height() - 101)).top(), 101);
        keepTestOutput(QStringLiteral("layout_picture_TOP.png"), encodedPicture(top, "PNG"));
    }
    {
        const QImage bottom = decoded(render(p, SignatureLayout::BOTTOM));
        EXPECT_TRUE(near(bottom.width(), stackW));
        EXPECT_TRUE(near(bottom.height(), 100 + stackH));
        EXPECT_TRUE(isBlue(bottom.pixel(bottom.width() / 2, bottom.height() - 50)));
        EXPECT_FALSE(isBlue(bottom.pixel(bottom.width() / 2, 10)));
        keepTestOutput(QStringLiteral("layout_picture_BOTTOM.png"), encodedPicture(bottom, "PNG"));
    }
    {
        const QImage text = decoded(render(p, SignatureLayout::TEXT));
        EXPECT_TRUE(near(text.width(), stackW));
        EXPECT_TRUE(near(text.height(), 1 + stackH));  // under the 1x1 blank picture
        const QRect ink = inkBox(text);
        // An empty box has its left at 0 and would pass this line, but its right is -1 and fails
        // the next one, so the pair also proves that there is text.
        EXPECT_LE(ink.left(), 12);
        EXPECT_GE(ink.right(), text.width() - 12);
        keepTestOutput(QStringLiteral("layout_picture_TEXT.png"), encodedPicture(text, "PNG"));
    }
    // FULL leaves the template and the layout out altogether and hands back the uploaded bytes.
    EXPECT_EQ(render(p, SignatureLayout::FULL), p.image);

    // A picture wider than the text: the lines are centred under it.
    p.image = solidPicture(1500, 100);
    // Here the picture sets the width, not the text. The middle of 1500 columns is 750, and the
    // ink on both sides of it must balance to within a pixel.
    const QImage wide = decoded(render(p, SignatureLayout::TOP));
    EXPECT_EQ(wide.width(), 1500);
    const QRect ink = inkBox(wide, QRect(0, 100, 1500, wide.height() - 100));
    EXPECT_TRUE(near((ink.left() + ink.right()) / 2.0, 750)) << ink.left() << " " << ink.right();
}

TEST(SignaturePreference, SideBySideLinesWrapWithinTheirLimit) {
    VirtualTime time(fixedNow());
    // Without a space to break at, the wrap has to fall inside the word, which fills each line
    // nearly to the limit and makes the limit measurable.
    const QString word = QString(200, QLatin1Char('x'));  // far longer than any limit: wraps anywhere
    const struct {
        const char* name;
        int pictureWidth;
        int fontSize;
        QString text;
        // The limit is a third of the font size times the larger of 512 and the picture width.
        // Size 12 gives 4 x 512 = 2048 beside a picture 300 wide, and 4 x 600 = 2400 beside one
        // 600 wide. Size 14 gives about 2389.3; a whole-number division would give 2048 again,
        // which is why that row exists.
        qreal limit;
        // Counts drawn lines, not template lines. A single template line may wrap onto a second
        // one, but with two template lines each gets one, so the long word is cut there instead of
        // wrapped.
        int lines;
    } cases[] = {
        {"narrow picture, 12 / 3 x 512", 300, 12, word, 2048, 2},
        {"wide picture, 600 x 12 / 3", 600, 12, word, 2400, 2},
        {"fraction of a size, 14 / 3 x 512", 300, 14, word, 14 / 3.0 * 512, 2},
        {"two template lines, one laid-out line each", 300, 12, word + "%bsecond", 2048, 2},
        {"three template lines", 300, 12, "a%bb%bc", 2048, 3},
    };
    for (const auto& c : cases) {
        SignaturePreference p = mario();
        p.image = solidPicture(c.pictureWidth, 100);
        p.fontSize = c.fontSize;
        p.text = c.text;
        const QImage img = decoded(render(p, SignatureLayout::LEFT));
        // In LEFT the picture and the text stand side by side with no gap, so what remains after
        // the picture is the text width.
        const qreal textWidth = img.width() - c.pictureWidth;
        const qreal oneLine = QFontMetricsF(textFont(c.fontSize * 10)).height();
        EXPECT_LE(textWidth, c.limit + 1) << c.name;
        if (c.text.startsWith(QLatin1Char('x'))) {
            // Only the long word can show that the limit is also reached; the short letters stay
            // far below it.
            EXPECT_GT(textWidth, c.limit - 100) << c.name;
        }
        // Qt rounds each line's height up to a whole pixel.
        EXPECT_NEAR(img.height(), c.lines * oneLine, c.lines) << c.name;
    }
}

TEST(SignaturePreference, NamePictureIsCroppedToItsInk) {
    SignaturePreference p = mario();
    // A strong colour unlike the default, so that the ink check below cannot pass with the colour
    // ignored.
    p.graphicColor = 0xFF0000FF;
    runTask(p.createBuiltSignatureImage());
    const QImage name = decoded(p.builtImage);
    ASSERT_FALSE(name.isNull());
    // The crop leaves a margin of two empty pixels on each side. In a picture 400 wide the ink
    // runs from column 2 to column 397.
    EXPECT_EQ(inkBox(name), QRect(QPoint(2, 2), QPoint(name.width() - 3, name.height() - 3)));
    // The ink is the graphic colour: the most opaque pixel is pure blue.
    QRgb darkest = 0;
    // Smoothed edges are partly transparent, and their colour can be off by rounding, so the
    // colour is read from the pixel with the highest alpha. The start value is fully transparent
    // and any ink replaces it.
    for (int y = 0; y < name.height(); ++y)
        for (int x = 0; x < name.width(); ++x)
            if (qAlpha(name.pixel(x, y)) > qAlpha(darkest))
                darkest = name.pixel(x, y);
    EXPECT_EQ(darkest, 0xFF0000FFu);

    // No ink at all: the uncropped canvas, 120 wider than the text and 60 taller than a line.
    QFont font(SignatureFonts::instance().family(QStringLiteral("Dancing")));
    font.setPixelSize(100);
    const QFontMetricsF metrics(font);
    // With nothing to crop to, the margins of the canvas show. The empty name is 120 wide, while
    // three spaces have a width of their own and make it wider without adding ink.
    for (const QString& blank : {QString(), QStringLiteral("   ")}) {
        p.signerName = blank;
        runTask(p.createBuiltSignatureImage());
        const QImage empty = decoded(p.builtImage);
        EXPECT_TRUE(near(empty.width(), 120 + metrics.horizontalAdvance(blank))) << empty.width();
        EXPECT_TRUE(near(empty.height(), 60 + metrics.height())) << empty.height();
        EXPECT_TRUE(inkBox(empty).isNull());
    }

    // Each font draws the name differently: the shipped fonts are the ones in use.
    QSet<QSize> sizes;
    for (const QString& f : SignatureFonts::names()) {
        p.signerName = QStringLiteral("Mario Rossi");
        p.fontFamily = f;
        runTask(p.createBuiltSignatureImage());
        sizes.insert(decoded(p.builtImage).size());
    }
    // Fonts that fell back to one common face would draw the same name at the same size and leave
    // fewer than six entries in the set.
    EXPECT_EQ(sizes.size(), 6);
}

TEST(SignaturePreference, PicturesGoThroughOrFallBack) {
    VirtualTime time(fixedNow());
    SignaturePreference p = mario();

    // FULL gives back an uploaded JPEG as it is.
    p.image = solidPicture(400, 120, QColor(200, 30, 30), "JPEG");
    // These two bytes open every JPEG file. They make sure the upload is not a PNG, so the
    // equality below also shows that it was not encoded again.
    ASSERT_TRUE(p.image.startsWith("\xFF\xD8"));
    EXPECT_EQ(render(p, SignatureLayout::FULL), p.image);
    EXPECT_FALSE(decoded(render(p, SignatureLayout::LEFT)).isNull());
    // The pixels handed to the PDF writer are those of the picture file, never encoded on the way.
    for (SignatureLayout l :
         {SignatureLayout::LEFT, SignatureLayout::TOP, SignatureLayout::TEXT, SignatureLayout::FULL})
        EXPECT_EQ(p.completeSignatureRaster(l).convertToFormat(QImage::Format_ARGB32), decoded(render(p, l)))
            << signatureLayoutName(l).toStdString();

    // Without an upload, FULL is the name picture, drawn again on every call.
    p.image.clear();
    // Bytes that cannot decode, so a cached picture handed back by mistake would fail the decoding
    // check below.
    p.builtImage = "stale";
    const QByteArray full = render(p, SignatureLayout::FULL);
    EXPECT_EQ(full, p.builtImage);
    EXPECT_FALSE(decoded(full).isNull());

    // An upload that does not decode: the picture part comes back, no error.
    p.image = "not a picture";
    QList<LogRecord> records;
    // The listener keeps a reference to the local list, so it must be removed before the list goes
    // out of scope.
    const auto id = Logging::listen([&](const LogRecord& r) { records.append(r); });
    for (SignatureLayout l : {SignatureLayout::LEFT, SignatureLayout::TOP, SignatureLayout::FULL})
        EXPECT_EQ(render(p, l), p.image) << signatureLayoutName(l).toStdString();
    // Removed before the raster calls, so that only the three render calls are counted.
    Logging::unlisten(id);
    // The raster has no way to carry undecodable bytes, so it comes back null where the byte
    // version returns the upload itself. That holds for FULL too, which has to decode here.
    for (SignatureLayout l : {SignatureLayout::LEFT, SignatureLayout::FULL})
        EXPECT_TRUE(p.completeSignatureRaster(l).isNull()) << signatureLayoutName(l).toStdString();
    // One record each for LEFT and TOP. The check stops the test on a wrong count, which guards
    // the indexing below.
    ASSERT_EQ(records.size(), 2) << "FULL decodes nothing";
    EXPECT_EQ(records[0].level, LogLevel::SEVERE);
    // The space at the end belongs to the logger name.
    EXPECT_EQ(records[0].loggerName, QStringLiteral("SignPreference "));
    EXPECT_TRUE(records[0].stack.has_value());
    // TEXT does not use the upload at all.
    EXPECT_FALSE(decoded(render(p, SignatureLayout::TEXT)).isNull());
}

TEST(SignaturePreference, InitImageAndRatio) {
    VirtualTime time(fixedNow());
    SignaturePreference p = mario();
    // initImage() draws in the preference's own layout, unlike render(), which is told one.
    p.setLayout(QStringLiteral("TOP"));
    const QByteArray picture = solidPicture(300, 100);
    runTask(p.initImage(QStringLiteral("k1"), QString::fromLatin1(picture.toBase64())));
    EXPECT_EQ(p.image, picture);
    EXPECT_EQ(p.imgKey, QStringLiteral("k1"));
    const QImage complete = decoded(p.completeImage);
    ASSERT_FALSE(complete.isNull());
    // The ratio comes from the finished picture, text included, and not from the upload, whose own
    // ratio would be 1/3.
    EXPECT_DOUBLE_EQ(p.ratio, double(complete.height()) / complete.width());

    // Bad base64: nothing changes.
    const QByteArray before = p.completeImage;
    // The picture, its key and the finished image move together: a failed decode must leave all
    // three as they were, or the key would name a picture that is not there.
    runTask(p.initImage(QStringLiteral("k2"), QStringLiteral("@@not base64@@")));
    EXPECT_EQ(p.image, picture);
    EXPECT_EQ(p.imgKey, QStringLiteral("k1"));
    EXPECT_EQ(p.completeImage, before);

    // No picture: the name picture in the layout; the key stays.
    SignaturePreference n = mario();
    // The key passed in is ignored when there is no picture to go with it, so it stays empty here.
    runTask(n.initImage(QStringLiteral("k3"), std::nullopt));
    EXPECT_TRUE(n.image.isEmpty());
    EXPECT_TRUE(n.imgKey.isEmpty());
    EXPECT_FALSE(decoded(n.completeImage).isNull());
    EXPECT_FALSE(n.builtImage.isEmpty());

    // A complete image that does not decode keeps the ratio, and says so in the log.
    QList<LogRecord> records;
    const auto id = Logging::listen([&](const LogRecord& r) { records.append(r); });
    n.completeImage = "broken";
    // A value set by hand, so that keeping it can be told from measuring it again.
    n.ratio = 0.5;
    runTask(n.refreshRation());
    Logging::unlisten(id);
    EXPECT_DOUBLE_EQ(n.ratio, 0.5);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, LogLevel::SEVERE);
    EXPECT_EQ(records[0].loggerName, QStringLiteral("SignPreference "));
    // Only the start of the message is fixed; what follows the colon is left open.
    EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("IMAGE.INIT.RATIO.ERROR: ")))
        << records[0].message.toStdString();
}
