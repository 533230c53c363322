/*
 * Carries the selected theme into the application's palette and font, and keeps the layout
 * constants that the rest of the program reads. Those constants are shared by the whole process
 * and replaced in place.
 */
#include "theme/app_style.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/fonts.h"
#include "theme/quillora_theme.h"
#include "theme/text_style.h"

#include <QApplication>
#include <QPalette>

namespace {
// constant() hands out a reference to this object, so a holder sees the values change when the
// style is set up or reset.
MyConstant installedConstant;
double spacing = 24;
}  // namespace

const MyConstant& MyConstant::constant() { return installedConstant; }

bool AppStyle::isDark() { return AppTheme::theme().dark; }

double AppStyle::gridSpacing() { return spacing; }

void AppStyle::initMyStyle() {
    MyTextStyle::resetFontStyles();
    MyTextStyle::changeFontFamily(QString::fromLatin1(Fonts::kPoppins));
    // Selected before theme() is read below, since the palette takes its colours from the current
    // theme.
    AppTheme::select(AppTheme::getThemeFromThemeMode());
    installedConstant = MyConstant{4, 4, 4};
    spacing = 24;

    const ThemeRecord& t = AppTheme::theme();
    QPalette palette;
    palette.setColor(QPalette::Window, argb(t.scaffoldBackground));
    palette.setColor(QPalette::WindowText, argb(t.colorScheme.onBackground));
    palette.setColor(QPalette::Base, argb(t.cardColor));
    palette.setColor(QPalette::Text, argb(t.colorScheme.onBackground));
    palette.setColor(QPalette::Button, argb(t.cardColor));
    palette.setColor(QPalette::ButtonText, argb(t.colorScheme.onBackground));
    palette.setColor(QPalette::Highlight, argb(AppTheme::primaryColor));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    QApplication::setPalette(palette);
    QApplication::setFont(MyTextStyle::font(MyTextType::bodyMedium));
}

void AppStyle::init() {
    initMyStyle();
    QuilloraTheme::setTheme();
}

// Sets neither palette nor font on the application itself. The spacing needs no reset: its initial
// value and the one initMyStyle sets are both 24.
void AppStyle::resetInstance() {
    MyTextStyle::resetInstance();
    AppTheme::select(AppTheme::lightTheme());
    QuilloraTheme::resetInstance();
    installedConstant = MyConstant{};
}
