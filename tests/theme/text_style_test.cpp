/*
 * Checks how a text's type, weight, colour and muting turn into a concrete style, and how that
 * style is drawn and wrapped. Start-up changes the outcome: before it the family and weights come
 * from fallbacks, after it from the configured type scale, so a test runs startWith() before it
 * relies on the final values. Styles are read both from MyTextStyle directly and from the MyText
 * widgets that use it, and QFontInfo tells which face Qt really picked for them.
 */
#include "theme_fixture.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/fonts.h"
#include "theme/text_style.h"
#include "widgets/my_text.h"

#include <QFontInfo>
#include <QSet>

#include <memory>

namespace {

using TextStyleTest = ThemeTest;

// Read at each call and not kept, since the current theme record depends on the start-up that ran
// before.
QRgb onBackground() { return AppTheme::theme().colorScheme.onBackground; }

TEST_F(TextStyleTest, TypeScaleAfterStartUp) {
    startWith(std::nullopt);
    struct Row {
        MyTextType type;
        double size;
        int fontWeight;
        double spacing;
    };
    const Row rows[] = {
        {MyTextType::displayLarge, 57, 400, -0.25},   {MyTextType::displayMedium, 45, 400, 0},
        {MyTextType::displaySmall, 36, 400, 0},       {MyTextType::headlineLarge, 32, 400, -0.2},
        {MyTextType::headlineMedium, 28, 400, -0.15}, {MyTextType::headlineSmall, 26, 400, 0},
        {MyTextType::titleLarge, 22, 400, 0},         {MyTextType::titleMedium, 16, 400, 0.1},
        {MyTextType::titleSmall, 14, 400, 0.1},       {MyTextType::bodyLarge, 16, 400, 0.5},
        {MyTextType::bodyMedium, 14, 400, 0.25},      {MyTextType::bodySmall, 12, 400, 0.4},
        {MyTextType::labelLarge, 14, 500, 0.1},       {MyTextType::labelMedium, 12, 500, 0.5},
        {MyTextType::labelSmall, 11, 500, 0.5},
    };
    // The request carries nothing but the type, so size, weight, spacing, colour and family are
    // the defaults a caller gets.
    for (const Row& row : rows) {
        SCOPED_TRACE(toString(row.type).toStdString());
        TextRequest request;
        request.type = row.type;
        const TextStyle s = MyTextStyle::resolve(request);
        EXPECT_EQ(s.size, row.size);
        EXPECT_EQ(s.fontWeight, row.fontWeight);
        EXPECT_DOUBLE_EQ(s.letterSpacing, row.spacing);
        EXPECT_EQ(s.color, onBackground());
        EXPECT_EQ(s.family, "Poppins");
    }
}

TEST_F(TextStyleTest, WeightMapMutedAlphasAndCallerValues) {
    startWith(std::nullopt);
    // Caller weights pass through a fixed table and not a formula: 300 and 400 both give 300,
    // while 500 gives 400. A weight without an entry, such as 450, gives no value and is not
    // rounded to a neighbour.
    for (auto [weight, expected] : {std::pair<int, std::optional<int>>{100, 100},
                                    {300, 300},
                                    {400, 300},
                                    {500, 400},
                                    {700, 600},
                                    {900, 800},
                                    {450, std::nullopt},
                                    {1000, std::nullopt}})
        EXPECT_EQ(MyTextStyle::fontWeightFor(weight), expected) << weight;

    // Muting a widget's text touches only the alpha, here 200; size, weight and spacing stay those
    // of the type.
    MyText::Options muted;
    muted.muted = true;
    const TextStyle small = MyText::labelSmall("x", muted)->style();
    EXPECT_EQ(small.size, 11);
    EXPECT_EQ(small.fontWeight, 500);
    EXPECT_DOUBLE_EQ(small.letterSpacing, 0.5);
    EXPECT_EQ(small.color, colorAlpha(onBackground(), 200));

    EXPECT_EQ(MyTextStyle::bodySmall().color, colorAlpha(onBackground(), 160));
    // 0xA0 is 160, the extra-muted alpha. Multiplying it into the 0x80 of the getStyle() case
    // below would give about 0x50 instead.
    EXPECT_EQ(MyTextStyle::bodyMedium(0xFF235789, 18, true).color, 0xA0235789u);
    EXPECT_EQ(MyTextStyle::bodyMedium(0xFF235789, 18).size, 18);
    // Extra-muted wins over muted; the alpha is replaced, not multiplied.
    EXPECT_EQ(MyTextStyle::getStyle(0x80112233, 10, 500, 0, true, true).color, 0xA0112233u);
    EXPECT_EQ(MyTextStyle::getStyle(std::nullopt, std::nullopt, std::nullopt, std::nullopt).size, 40);

    MyText::Options heavy;
    heavy.fontWeight = 700;
    heavy.fontSize = 20;
    heavy.color = 0xFF1E8B3C;
    const TextStyle title = MyText::titleSmall("x", heavy)->style();
    // The caller's 700 went through the weight table and came out as 600.
    EXPECT_EQ(title.fontWeight, 600);
    EXPECT_EQ(title.size, 20);
    EXPECT_EQ(title.color, 0xFF1E8B3Cu);
    // A weight of the font's own keeps the type's size and spacing and is drawn with its face.
    MyText::Options own;
    own.type = MyTextType::labelLarge;
    own.fontWeight = 600;
    own.trueWeight = true;
    const TextStyle label = MyText::labelLarge("x", own)->style();
    EXPECT_EQ(label.fontWeight, 600);
    EXPECT_EQ(label.size, 14);
    EXPECT_DOUBLE_EQ(label.letterSpacing, 0.1);
    EXPECT_EQ(QFontInfo(label.font()).family(), "Poppins SemiBold");
    // With the weight gone, trueWeight has nothing to apply to, and the type's own weight is used
    // again.
    own.fontWeight.reset();
    EXPECT_EQ(MyText::labelLarge("x", own)->style().fontWeight, 500);  // no weight: the type's, mapped

    // A whole style replaces colour, size and weight.
    TextStyle given = MyTextStyle::bodyMedium();
    given.size = 9;
    MyText::Options styled;
    styled.style = given;
    styled.color = 0xFFFF0000;
    styled.muted = true;
    // The red colour and the muting set next to the whole style must leave no trace, so the
    // complete styles are compared.
    EXPECT_EQ(MyText::bodySmall("x", styled)->style(), given);
}

TEST_F(TextStyleTest, FamilyAndFallbacksBeforeAndAfterStartUp) {
    // Loads the font files without running start-up, so the first resolve() sees the fallbacks. It
    // has to come before startWith(), which replaces them for the rest of the test.
    Fonts::load();
    TextRequest request;
    request.type = MyTextType::labelLarge;
    const TextStyle before = MyTextStyle::resolve(request);
    EXPECT_EQ(before.family, "IBM Plex Sans");
    EXPECT_EQ(before.size, 14);                  // sizes are there from the start
    EXPECT_EQ(before.fontWeight, std::nullopt);  // 500 from the fallback, and the map is empty
    EXPECT_DOUBLE_EQ(before.letterSpacing, 0.15);
    EXPECT_EQ(QFontInfo(before.font()).family(), "IBM Plex Sans");

    startWith(std::nullopt);
    const TextStyle after = MyTextStyle::resolve(request);
    EXPECT_EQ(after.family, "Poppins");
    EXPECT_EQ(after.fontWeight, 500);
    // Drawn with the face of that weight, which its files register as a family of its own.
    EXPECT_EQ(QFontInfo(after.font()).family(), "Poppins Medium");
    EXPECT_EQ(QFontInfo(after.font()).weight(), 500);
}

TEST_F(TextStyleTest, EveryWeightIsDrawnWithItsOwnFace) {
    startWith(std::nullopt);
    QSet<QString> faces;
    for (int weight : {100, 200, 300, 400, 500, 600, 700, 800, 900}) {
        // The weight is set on the finished style and not passed in, because a passed weight would
        // go through the table: 500 would be drawn as 400.
        TextStyle style = MyTextStyle::getStyle(std::nullopt, 20, std::nullopt, std::nullopt, false);
        style.fontWeight = weight;
        const QFontInfo info(style.font());
        const QString face = Fonts::faceFamily(QStringLiteral("Poppins"), weight);
        EXPECT_EQ(info.family(), face) << weight;
        // The style name Qt reports is part of the entry, so two weights count as one face only if
        // both family and style agree.
        faces.insert(face + QLatin1Char('/') + info.styleName());
    }
    EXPECT_EQ(faces.size(), 9);  // nine faces, none borrowed from a neighbour
    EXPECT_EQ(Fonts::faceFamily(QStringLiteral("Poppins"), 500), "Poppins Medium");
    // A weight without a face of its own, or a family without faces per weight, gives back the
    // plain family name.
    EXPECT_EQ(Fonts::faceFamily(QStringLiteral("Poppins"), 450), "Poppins");
    EXPECT_EQ(Fonts::faceFamily(QStringLiteral("Open Sans"), 600), "Open Sans");
}

TEST_F(TextStyleTest, LongTextIsCutWithAnEllipsisAtMaxLines) {
    startWith(std::nullopt);
    const QString text = QStringLiteral("Il documento firmato viene salvato accanto all'originale, che resta intatto");
    MyText::Options two;
    two.maxLines = 2;
    MyText* limited = MyText::bodyMedium(text, two);
    const QStringList lines = limited->lines(160);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    // The ellipsis has to fit into the 160 pixels too, so text is dropped to make room for it.
    EXPECT_LE(QFontMetricsF(limited->style().font()).horizontalAdvance(lines[1]), 160);
    // The height follows the lines shown, not the full text: the cut text is as high as two plain
    // lines.
    EXPECT_EQ(limited->heightForWidth(160), MyText::bodyMedium(QStringLiteral("a\nb"))->heightForWidth(160));

    MyText* free = MyText::bodyMedium(text);
    EXPECT_GT(free->lines(160).size(), 2);
    // Joining the lines with spaces gives the text back, so without a limit wrapping breaks only
    // at spaces and loses nothing.
    EXPECT_EQ(free->lines(160).join(QLatin1Char(' ')), text);
    EXPECT_EQ(MyText::bodyMedium(QStringLiteral("corto"), two)->lines(160), QStringList{"corto"});
    delete limited;
    delete free;
}

// An empty text is one line high; a line height stretches every line; a fading line keeps its text.
TEST_F(TextStyleTest, EmptyTextLineHeightAndFade) {
    startWith(std::nullopt);
    std::unique_ptr<MyText> one(MyText::bodyMedium(QStringLiteral("x")));
    std::unique_ptr<MyText> empty(MyText::bodyMedium(QString()));
    // The list holds one empty line and is not itself empty, which is what gives the widget its
    // height.
    EXPECT_EQ(empty->lines(200), QStringList{QString()});
    EXPECT_EQ(empty->heightForWidth(200), one->heightForWidth(200));

    MyText::Options tall;
    tall.fontSize = 12.5;
    tall.lineHeight = 1.35;
    std::unique_ptr<MyText> stretched(MyText::bodySmall(QStringLiteral("a\nb"), tall));
    // The exact height of 33.75 is rounded up to whole pixels, so the last line is not clipped.
    EXPECT_EQ(stretched->heightForWidth(200), 34);  // 2 x 16.875

    const QString name = QStringLiteral("Maria Antonietta Bianchi Verdi");
    MyText::Options fade;
    fade.fade = true;
    fade.maxLines = 1;
    fade.softWrap = false;
    std::unique_ptr<MyText> faded(MyText::labelMedium(name, fade));
    // 60 pixels are too few for this name, yet no ellipsis replaces its end and no second line
    // appears.
    EXPECT_EQ(faded->lines(60), QStringList{name});
}

}  // namespace
