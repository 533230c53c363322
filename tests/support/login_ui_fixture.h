#pragma once

#include "../auth/bloc/auth_fixture.h"

#include "foreign_texts.h"
#include "run_loop.h"
#include "screenshot.h"
#include "test_output.h"

#include "theme/app_style.h"
#include "theme/theme_customizer.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_text.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

// The login machine on fakes and virtual time, with a window that provides it to the screens
// below, the shipped fonts and a string table, for screen tests offscreen. The clean state of
// AuthBlocFixture resets the theme, the style, the strings and the globals before and after.
class LoginUiFixture : public AuthBlocFixture {
protected:
    LoginUiFixture() {
        ThemeCustomizer::fromStoredText(std::nullopt);
        AppStyle::init();
        LocaleService::instance().changeNow(LanguageTypes::italiano);
        Globals::instance().discoveryOk = true;
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
    }
    ~LoginUiFixture() override {
        window.reset();
        QApplication::processEvents();
    }

    // Start-up in the light or the dark theme; screens built afterwards draw in it.
    static void useTheme(bool dark) {
        ThemeCustomizer::fromStoredText(dark ? std::optional<QString>(QStringLiteral(R"({"theme": "dark"})"))
                                             : std::nullopt);
        AppStyle::init();
    }
    // "-dark" after the name of a picture taken in the dark theme.
    static QString themed(const QString& name, bool dark) { return dark ? name + QStringLiteral("-dark") : name; }
    // Runs take in the light and the dark theme, each in Italian and English, with the end of
    // the pictures' names: "-it", "-en", "-it-dark", "-en-dark".
    static void inEveryLook(const std::function<void(LanguageTypes, bool dark, const QString& suffix)>& take) {
        for (bool dark : {false, true}) {
            useTheme(dark);
            for (LanguageTypes language : {LanguageTypes::italiano, LanguageTypes::english}) {
                LocaleService::instance().changeNow(language);
                take(language, dark, themed(QLatin1Char('-') + languageCode(language), dark));
            }
        }
    }

    // The machine with the fakes, provided to the window.
    void startBloc() {
        start();
        AuthBloc::provide(window.get(), bloc.get());
    }
    // Adds page to the window, filling it, and shows both.
    template <typename W>
    W* show(W* page) {
        page->setParent(window.get());
        page->setGeometry(window->rect());
        window->show();
        page->show();
        settle();
        return page;
    }
    // The window and the page that fills it at a new size.
    void resizeWindow(QWidget* page, int w, int h) {
        window->resize(w, h);
        page->setGeometry(window->rect());
        settle();
    }
    // Posted events and queued refreshes, without moving virtual time.
    static void settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // The kit's tooltip that describes target, or null.
    CustomTooltip* tooltipOf(const QWidget* target) const {
        for (CustomTooltip* tip : window->findChildren<CustomTooltip*>())
            if (tip->target() == target)
                return tip;
        return nullptr;
    }

    QString saveShot(const QString& name) const {
        const QString path = testOutputPath(name + QStringLiteral(".png"));
        keepScreenshot(*window, path);
        return path;
    }
    static QString text(const char* key) { return LocaleService::instance().translate(QString::fromLatin1(key)); }

    std::unique_ptr<QWidget> window;
};
