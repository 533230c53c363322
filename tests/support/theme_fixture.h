#pragma once

#include "core/locale_service.h"
#include "theme/app_style.h"
#include "theme/theme_customizer.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The look of the start-up, light or dark, for pictures of screens as users see them; what was
// there before comes back when it goes.
class StartUpLook {
public:
    explicit StartUpLook(bool dark = false) : palette_(QApplication::palette()), font_(QApplication::font()) {
        ThemeCustomizer::fromStoredText(dark ? std::optional<QString>(QStringLiteral(R"({"theme": "dark"})"))
                                             : std::nullopt);
        AppStyle::init();
    }
    ~StartUpLook() {
        ThemeCustomizer::fromJSON(std::nullopt);
        AppStyle::resetInstance();
        QApplication::setPalette(palette_);
        QApplication::setFont(font_);
    }
    StartUpLook(const StartUpLook&) = delete;
    StartUpLook& operator=(const StartUpLook&) = delete;

private:
    QPalette palette_;
    QFont font_;
};

// A theme and a language a screen is pictured in.
struct Look {
    bool dark = false;
    LanguageTypes language = LanguageTypes::italiano;

    QString code() const { return languageCode(language); }
    // "it", "en", "it<sep>dark", "en<sep>dark": the end of a picture's name.
    QString name(QChar sep = QLatin1Char('-')) const { return dark ? code() + sep + QStringLiteral("dark") : code(); }
};
inline constexpr Look kEveryLook[] = {{false, LanguageTypes::italiano},
                                      {false, LanguageTypes::english},
                                      {true, LanguageTypes::italiano},
                                      {true, LanguageTypes::english}};
// The name of a suite's case for its look: "it", "en_dark" ...
inline std::string lookName(const ::testing::TestParamInfo<Look>& info) {
    return info.param.name(QLatin1Char('_')).toStdString();
}
inline void PrintTo(const Look& look, std::ostream* os) { *os << look.name().toStdString(); }

// Runs take once in each look, under its start-up look and in its language.
template <typename Take>
void inEachLook(Take&& take) {
    for (const Look& look : kEveryLook) {
        const StartUpLook startUp(look.dark);
        SCOPED_TRACE(look.name().toStdString());
        LocaleService::instance().changeNow(look.language);
        take(look);
    }
}

// Starts each test from the state before start-up and puts it back afterwards.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        palette_ = QApplication::palette();
        font_ = QApplication::font();
        AppStyle::resetInstance();
        ThemeCustomizer::fromJSON(std::nullopt);
    }
    void TearDown() override {
        ThemeCustomizer::fromJSON(std::nullopt);
        AppStyle::resetInstance();
        QApplication::setPalette(palette_);
        QApplication::setFont(font_);
    }
    // Start-up with a stored theme text.
    static void startWith(const std::optional<QString>& text) {
        ThemeCustomizer::fromStoredText(text);
        AppStyle::init();
    }

private:
    QPalette palette_;
    QFont font_;
};
