/*
 * Checks the brand's icons, pictures and colours against fixed expectations. Drawn pixmaps go
 * through one helper that counts their visible pixels, so something that loads but draws nothing
 * still fails. Colours are compared as literal ARGB values, which means a deliberate change to one
 * of them has to be repeated here.
 */
#include "theme/brand_color.h"
#include "theme/brand_image.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Counts the pixels that are more than half opaque, whatever their colour, so faint antialiased
// edges do not pass for a drawing.
int inkedPixels(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128;
    }
    return count;
}

TEST(BrandImage, LogoWidthComesFromTheNumberInItsName) {
    const BrandImage& images = BrandImage::instance();
    EXPECT_EQ(images.companyWidth(), 90);
    EXPECT_EQ(images.oauth2Width(), 230);
    struct Case {
        const char* path;
        double width;
    };
    const Case cases[] = {
        {"brand/assets/logo/logo-company_90.png", 90},
        {"logo-company_1250.png", 1250},
        {"brand/assets/logo/other-brand-logo_7.svg", 7},
        {"a_12.5.png", 12.5},
        {"logo-company.png", 0},
        {"logo-company_.png", 0},
        {"logo-company_wide.png", 0},
    };
    // The number after the last underscore gives the width, fractions included; a name with no
    // number there gives 0 rather than an error.
    for (const Case& c : cases)
        EXPECT_EQ(AbstractImage::widthFromAssetName(QString::fromLatin1(c.path)), c.width) << c.path;
}

TEST(BrandImage, EveryIconDrawsAGlyph) {
    for (const IconGlyph* glyph : BrandImage::instance().allIcons()) {
        SCOPED_TRACE(glyph->name);
        EXPECT_TRUE(Icons::hasGlyph(*glyph));
        // A ligature the font lacks would draw its letters: far wider than one glyph's box.
        EXPECT_GT(inkedPixels(Icons::pixmap(*glyph, 32, Qt::black)), 20);
    }
    EXPECT_FALSE(Icons::hasGlyph({IconFont::material, "no_such_icon"}));
    EXPECT_FALSE(Icons::hasGlyph({IconFont::lucide, "no-such-icon"}));
    EXPECT_FALSE(Icons::hasGlyph({IconFont::custom, "missing"}));
    EXPECT_EQ(Icons::lucideCodePoint(QStringLiteral("no-such-icon")), 0u);
}

TEST(BrandImage, PicturesAreShipped) {
    const BrandImage& images = BrandImage::instance();
    for (const QString& path :
         {images.appIcon, images.productLogo, images.splashLogo, images.companyLogo, images.oauth2Logo,
          images.globeImage, images.settingsImage, images.flagItalian, images.flagEnglish}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(AbstractImage::pictureSize(path).isEmpty());
        const QPixmap picture = AbstractImage::picture(path, 80, 2);
        // A width of 80 at scale 2 makes 160 real pixels, which is what QPixmap::width() counts.
        EXPECT_EQ(picture.width(), 160);
        EXPECT_GT(inkedPixels(picture), 0);
    }
}

TEST(BrandColor, AlphaAndOpacityReplaceTheAlphaByte) {
    const BrandColor& c = BrandColor::instance();
    EXPECT_EQ(c.accent, 0xFF1E8B3Cu);
    // 40 is 0x28 and takes the place of the 0xFF alpha byte; the three colour bytes stay.
    EXPECT_EQ(colorAlpha(c.primary, 40), 0x28235789u);
    EXPECT_EQ(colorAlpha(0x10FFFFFF, 255), 0xFFFFFFFFu);
    // 0.6 x 255 = 153, which is 0x99.
    EXPECT_EQ(colorOpacity(c.backdrop, 0.6), 0x99E1E3E5u);
    EXPECT_EQ(argb(c.selectionTint).alpha(), 0x14);
}

}  // namespace
