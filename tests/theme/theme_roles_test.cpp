#include "theme/theme_roles.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme_fixture.h"

#include <gtest/gtest.h>

namespace {

using ThemeRolesTest = ThemeTest;

TEST_F(ThemeRolesTest, ContrastFollowsRelativeLuminance) {
    EXPECT_NEAR(ThemeRoles::contrast(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(ThemeRoles::contrast(0xFFFFFFFF, 0xFFFFFFFF), 1.0, 1e-9);
    EXPECT_NEAR(ThemeRoles::contrast(0xFF767676, 0xFFFFFFFF), 4.54, 0.01);
    // A translucent ink counts as laid over its surface: half black on white is a mid grey.
    EXPECT_NEAR(ThemeRoles::contrast(0x80000000, 0xFFFFFFFF), ThemeRoles::contrast(0xFF7F7F7F, 0xFFFFFFFF), 0.05);
}

// Light keeps every fixed colour; dark swaps only those that do not read on the surface, for the
// dark colour of their role at the same alpha.
TEST_F(ThemeRolesTest, FixedColoursTakeTheirRoleInDarkWhereTheyDoNotRead) {
    const QRgb blue = 0xFF235789, black54 = 0x8A000000, green = 0xFF1E8B3C;
    startWith(std::nullopt);
    EXPECT_EQ(ThemeRoles::onCard(blue, ColorRole::primary), blue);
    EXPECT_EQ(ThemeRoles::onCard(black54, ColorRole::ink), black54);
    EXPECT_EQ(ThemeRoles::page(0xFFFFFFFF), 0xFFFFFFFFu);

    AppStyle::resetInstance();
    startWith(QStringLiteral(R"({"theme": "dark"})"));
    const ThemeRecord& dark = AppTheme::darkTheme();
    const struct {
        QRgb fixed;
        ColorRole role;
        double needed;
        QRgb want;
    } cases[] = {
        {blue, ColorRole::primary, 4.5, dark.primaryColor},
        {black54, ColorRole::ink, 4.5, colorAlpha(dark.colorScheme.onSurface, 0x8A)},
        {0xFF000000, ColorRole::outline, 3.0, dark.colorScheme.outline},
        {0xFF761805, ColorRole::error, 4.5, dark.colorScheme.error},
        {0xFFF44336, ColorRole::error, 3.0, 0xFFF44336},  // reads already
        {0xFFFFFFFF, ColorRole::ink, 4.5, 0xFFFFFFFF},
        {green, ColorRole::primary, 3.0, green},
    };
    for (const auto& c : cases) {
        const QRgb got = ThemeRoles::onCard(c.fixed, c.role, c.needed);
        EXPECT_EQ(got, c.want) << std::hex << c.fixed;
        EXPECT_GE(ThemeRoles::contrast(got, dark.cardColor), c.needed) << std::hex << c.fixed;
    }
    EXPECT_EQ(ThemeRoles::page(0xFFFFFFFF), dark.scaffoldBackground);
}

// Panels that stay white take the light theme's colours in either theme; a filled surface carries
// white where white reads on it, else the light ink.
TEST_F(ThemeRolesTest, WhitePanelsAndFilledSurfacesKeepTheLightInks) {
    startWith(QStringLiteral(R"({"theme": "dark"})"));
    const ThemeRecord& light = AppTheme::lightTheme();
    EXPECT_EQ(ThemeRoles::light(ColorRole::ink), light.colorScheme.onSurface);
    EXPECT_EQ(ThemeRoles::light(ColorRole::outline), light.colorScheme.outline);
    EXPECT_NE(ThemeRoles::color(ColorRole::outline), light.colorScheme.outline);
    const struct {
        QRgb surface;
        double needed;
        QRgb want;
    } cases[] = {
        {0xFF00677F, 4.5, 0xFFFFFFFF},
        {0xFF4DDADA, 4.5, light.colorScheme.onSurface},
        {0xFF1E8B3C, 4.5, 0xFFFFFFFF},  // neither reaches 4.5: white reads better
        {0xFF9A9696, 3.0, light.colorScheme.onSurface},
        {0xFFA9BDD1, 3.0, light.colorScheme.onSurface},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThemeRoles::textOn(c.surface, c.needed), c.want) << std::hex << c.surface;
}

}  // namespace
