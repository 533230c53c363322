#include "theme/theme_customizer.h"
#include "theme/app_style.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

TEST(ThemeCustomizer, StoredTextChoosesTheMode) {
    struct Case {
        std::optional<QString> text;
        ThemeMode expected;
    };
    const Case cases[] = {
        {std::nullopt, ThemeMode::light},
        {"  ", ThemeMode::light},
        {R"({"theme": "dark"})", ThemeMode::dark},
        {R"({"theme": "system"})", ThemeMode::system},
        {R"({"theme": "light"})", ThemeMode::light},
        {R"({"theme": "DARK"})", ThemeMode::light},
        {R"({"theme": null})", ThemeMode::light},
        {R"({"other": "dark"})", ThemeMode::light},
        {R"(["dark"])", ThemeMode::light},
    };
    for (const Case& c : cases) {
        ThemeCustomizer::instance().theme = ThemeMode::dark;
        EXPECT_EQ(ThemeCustomizer::fromJSON(c.text).theme, c.expected) << c.text.value_or("<none>").toStdString();
        EXPECT_EQ(&ThemeCustomizer::fromJSON(c.text), &ThemeCustomizer::instance());
    }
    EXPECT_EQ(ThemeCustomizer::fromJSON(R"({"theme": "dark"})").toString(), "ThemeCustomizer{theme: dark}");
    EXPECT_ANY_THROW(ThemeCustomizer::fromJSON(QStringLiteral("{not json")));
}

TEST(AppStyle, DarkForEveryModeButLight) {
    const QPalette saved = QApplication::palette();
    for (auto [mode, dark] : {std::pair{ThemeMode::light, false}, {ThemeMode::dark, true}, {ThemeMode::system, true}}) {
        ThemeCustomizer::instance().theme = mode;
        AppStyle::init();
        EXPECT_EQ(AppStyle::isDark(), dark);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window).lightness() < 128, dark);
    }
    ThemeCustomizer::fromJSON(std::nullopt);
    QApplication::setPalette(saved);
}

}  // namespace
