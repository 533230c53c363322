#include "widgets/my_input.h"

#include "theme/app_theme.h"

#include <QColor>
#include <QLineEdit>

namespace {

QString css(QRgb color) { return QColor::fromRgba(color).name(QColor::HexArgb); }

}  // namespace

void MyInputLook::applyTo(QLineEdit* field) const {
    const ThemeRecord& theme = this->theme ? *this->theme : AppTheme::theme();
    field->setStyleSheet(
        QStringLiteral("QLineEdit { border: %1px solid %2; border-radius: %3px; padding: 6px 8px; font-size: %4px; "
                       "background: %5; color: %6; }"
                       "QLineEdit:focus { border-color: %7; }"
                       "QLineEdit:disabled { color: %8; }")
            .arg(borderWidth)
            .arg(css(border))
            .arg(radius)
            .arg(fontSize)
            .arg(css(theme.cardColor), css(theme.colorScheme.onSurface), css(focused), css(theme.disabledColor)));
}
