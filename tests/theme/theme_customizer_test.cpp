/*
 * Checks how the stored theme text sets the mode at start-up and which light or dark records
 * follow from it. startWith() takes the text through the same path as a program start; the tests
 * then read the mode, the two theme records and the application palette. ThemeCustomizer is a
 * single shared instance, so a test that expects light sets it to dark first.
 */
#include "theme_fixture.h"

#include "core/logger.h"
#include "theme/app_theme.h"
#include "theme/quillora_theme.h"

namespace {

using ThemeCustomizerTest = ThemeTest;

TEST_F(ThemeCustomizerTest, StoredTextChoosesTheModeAndTheRecords) {
    struct Case {
        std::optional<QString> text;
        ThemeMode mode;
        bool darkAppTheme;
        bool darkContent;
    };
    // The two records do not always agree: "system" gives the dark app theme but light content
    // colours. Matching is exact, so "Dark" falls back to light, as do wrong types and a top-level
    // array.
    const Case cases[] = {
        {std::nullopt, ThemeMode::light, false, false},
        {"", ThemeMode::light, false, false},
        {"  \n", ThemeMode::light, false, false},
        {R"({"theme": "dark"})", ThemeMode::dark, true, true},
        {R"({"theme": "system"})", ThemeMode::system, true, false},
        {R"({"theme": "light"})", ThemeMode::light, false, false},
        {R"({"theme": "Dark"})", ThemeMode::light, false, false},
        {R"({"theme": "null"})", ThemeMode::light, false, false},
        {R"({"theme": null})", ThemeMode::light, false, false},
        {R"({"theme": 5})", ThemeMode::light, false, false},
        {R"({})", ThemeMode::light, false, false},
        {R"(["dark"])", ThemeMode::light, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("<none>").toStdString());
        // Starting from dark shows that a fallback really writes light and does not just leave the
        // old mode.
        ThemeCustomizer::instance().theme = ThemeMode::dark;
        startWith(c.text);
        EXPECT_EQ(ThemeCustomizer::instance().theme, c.mode);
        EXPECT_EQ(&AppTheme::theme(), c.darkAppTheme ? &AppTheme::darkTheme() : &AppTheme::lightTheme());
        EXPECT_EQ(AppStyle::isDark(), c.darkAppTheme);
        EXPECT_EQ(QuilloraTheme::theme().cardColor, c.darkContent ? 0xFF37404Au : 0xFFFFFFFFu);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), c.darkAppTheme ? 0xFF262729u : 0xFFF5F5F5u);
    }
    EXPECT_EQ(ThemeCustomizer::fromJSON(R"({"theme": "dark"})").toString(), "ThemeCustomizer{theme: dark}");
    EXPECT_EQ(&ThemeCustomizer::fromJSON(std::nullopt), &ThemeCustomizer::instance());
}

TEST_F(ThemeCustomizerTest, TextThatIsNotJsonStartsLightWithOneWarning) {
    // Called directly, the parser throws on broken text; the same text given to start-up below
    // ends in the light theme and one warning.
    EXPECT_ANY_THROW(ThemeCustomizer::fromJSON(QStringLiteral("{not json")));

    QList<LogRecord> records;
    const auto id = Logging::listen([&](const LogRecord& r) { records.append(r); });
    ThemeCustomizer::instance().theme = ThemeMode::dark;
    startWith(QStringLiteral("{not json"));
    // The listener holds a reference to the local list, so it has to go before the list does.
    Logging::unlisten(id);

    EXPECT_EQ(ThemeCustomizer::instance().theme, ThemeMode::light);
    EXPECT_EQ(&AppTheme::theme(), &AppTheme::lightTheme());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, LogLevel::WARNING);
    EXPECT_TRUE(records[0].message.startsWith("THEME.LOAD.EXC: ")) << records[0].message.toStdString();
}

// No startWith() here: the records must already be usable, and light, before any stored text is
// read.
TEST_F(ThemeCustomizerTest, RecordsBeforeStartUpAreTheLightOnes) {
    EXPECT_EQ(&AppTheme::theme(), &AppTheme::lightTheme());
    EXPECT_EQ(QuilloraTheme::theme().textColor, 0xFF313A46u);
    // The dark record keeps the teal for the floating button, tabs and slider.
    const ThemeRecord& dark = AppTheme::darkTheme();
    EXPECT_EQ(dark.primaryColor, 0xFF4DDADAu);
    EXPECT_EQ(dark.fabBackground, AppTheme::primaryColor);
    EXPECT_EQ(dark.tabIndicator, AppTheme::primaryColor);
    // Dark and light share the slider colour and differ in alpha alone: 0x64 is 100, 0x8C is 140.
    EXPECT_EQ(dark.sliderInactive, 0x64006784u);
    EXPECT_EQ(AppTheme::lightTheme().sliderInactive, 0x8C006784u);
    EXPECT_EQ(dark.colorScheme.onBackground, 0xFFD7D7D7u);
}

}  // namespace
