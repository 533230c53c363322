#pragma once

#include "theme/app_style.h"
#include "theme/theme_customizer.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

#include <gtest/gtest.h>

#include <optional>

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
