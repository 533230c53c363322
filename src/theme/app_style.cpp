#include "theme/app_style.h"

#include "theme/theme_customizer.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>

namespace {
const QColor kPrimary(0x00, 0x67, 0x84);
bool dark = false;
}  // namespace

bool AppStyle::isDark() { return dark; }

void AppStyle::init() {
    dark = ThemeCustomizer::instance().theme != ThemeMode::light;
    QPalette palette;
    if (dark) {
        palette.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
        palette.setColor(QPalette::WindowText, QColor(0xF1, 0xF1, 0xF2));
        palette.setColor(QPalette::Base, QColor(0x37, 0x40, 0x4A));
        palette.setColor(QPalette::Text, QColor(0xF1, 0xF1, 0xF2));
        palette.setColor(QPalette::Button, QColor(0x37, 0x40, 0x4A));
        palette.setColor(QPalette::ButtonText, QColor(0xF1, 0xF1, 0xF2));
    } else {
        palette.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF5));
        palette.setColor(QPalette::WindowText, QColor(0x31, 0x3A, 0x46));
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, QColor(0x31, 0x3A, 0x46));
        palette.setColor(QPalette::Button, Qt::white);
        palette.setColor(QPalette::ButtonText, QColor(0x31, 0x3A, 0x46));
    }
    palette.setColor(QPalette::Highlight, kPrimary);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    QApplication::setPalette(palette);
}
