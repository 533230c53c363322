#pragma once

#include "theme/icons.h"

#include <QRgb>
#include <QString>
#include <QStringList>

#include <functional>

class CustomPopupMenu;
struct MyInputLook;
struct ThemeRecord;
class MyButton;
class QBoxLayout;
class QLineEdit;
class QWidget;

// What the credentials form and the Entra ID page both show.
namespace LoginParts {

QString translate(const char* key);
// The login panels stay white in the dark theme too: what lies on them takes the colours of
// the light theme, so that it stays readable.
const ThemeRecord& panelTheme();
QRgb panelText();
void applyLook(MyInputLook look, QLineEdit* field);
// An outlined button holding one icon, with the kit's grey tooltip of tooltipKey.
MyButton* iconButton(const IconGlyph& glyph, QRgb iconColor, const char* tooltipKey,
                     std::function<void()> onPressed = {});
// "label.login.powered.by", a blank and the company picture, when that text is not empty.
void addPoweredBy(QBoxLayout* row, qreal devicePixelRatio);
// The settings button with its popup: the login menu, 180 wide, opening below it.
CustomPopupMenu* settingsMenu(QRgb iconColor);
// The tooltip of the sign-in buttons, filled with the last login and the realm.
inline constexpr const char* kLoginTooltip = "btm.login.tooltip";
QStringList loginTooltipParams();

}  // namespace LoginParts
