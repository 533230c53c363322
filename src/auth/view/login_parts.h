#pragma once

#include "theme/icons.h"

#include <QRgb>
#include <QString>

#include <functional>

class CustomPopupMenu;
class MyButton;
class QBoxLayout;
class QWidget;

// What the credentials form and the Entra ID page both show.
namespace LoginParts {

QString translate(const char* key);
// An outlined button holding one icon, with its tooltip.
MyButton* iconButton(const IconGlyph& glyph, QRgb iconColor, const QString& tooltip,
                     std::function<void()> onPressed = {});
// "label.login.powered.by", a blank and the company picture, when that text is not empty.
void addPoweredBy(QBoxLayout* row, qreal devicePixelRatio);
// The settings button with its popup: the login menu, 180 wide, opening below it.
CustomPopupMenu* settingsMenu(QRgb iconColor);
// "btm.login.tooltip" with the last login and the realm.
QString loginTooltip();

}  // namespace LoginParts
