#include "widgets/my_input.h"

#include "theme/app_theme.h"
#include "theme/theme_roles.h"

#include <QColor>
#include <QLineEdit>

namespace {

QString css(QRgb color) { return QColor::fromRgba(color).name(QColor::HexArgb); }

}  // namespace

void MyInputLook::applyTo(QLineEdit* field) const {
    const ThemeRecord& theme = this->theme ? *this->theme : AppTheme::theme();
    // The light record's disabled grey does not read on white, and the hint of an empty field is
    // drawn at half of the text's colour: there a disabled field keeps the ink.
    const QRgb disabled = ThemeRoles::contrast(theme.disabledColor, theme.cardColor) >= ThemeRoles::kTextContrast
                              ? theme.disabledColor
                              : theme.colorScheme.onSurface;
    field->setStyleSheet(
        QStringLiteral("QLineEdit { border: %1px solid %2; border-radius: %3px; padding: 6px 8px; font-size: %4px; "
                       "background: %5; color: %6; }"
                       "QLineEdit:focus { border-color: %7; }"
                       "QLineEdit:disabled { color: %8; }")
            .arg(borderWidth)
            .arg(css(border))
            .arg(radius)
            .arg(fontSize)
            .arg(css(theme.cardColor), css(theme.colorScheme.onSurface), css(focused), css(disabled)));
}
