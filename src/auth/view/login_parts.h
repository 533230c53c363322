#pragma once

#include "auth/bloc/auth_state.h"
#include "dash/view/menu_views.h"
#include "theme/icons.h"

#include <QPointer>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <functional>

class AuthBloc;
class CustomPopupMenu;
struct MyInputLook;
struct ThemeRecord;
class MyButton;
class QBoxLayout;
class QLineEdit;
class QWidget;
class TranslatedTexts;

// What the credentials form and the Entra ID page both show.
namespace LoginParts {

// How a login view follows the login machine above it. Each new state (the rebuild rule)
// reaches the view as it comes, while the view shows, so that a failure is drawn before a
// later state replaces it.
struct Follow {
    QPointer<AuthBloc> bloc;
    qint64 lastMillis = 0;

    // On the view's first show: finds the machine, whose states go to onState, and sends the
    // window's resizes to the view's event filter. True when the machine was found now.
    bool attach(QWidget* view, std::function<void()> onState);
    // The machine's state when it is new and the view shows, else null.
    AuthStatePtr next(const QWidget* view);
};

QString translate(const char* key);
// The login panels stay white in the dark theme too: what lies on them takes the colours of
// the light theme, so that it stays readable.
const ThemeRecord& panelTheme();
QRgb panelText();
void applyLook(MyInputLook look, QLineEdit* field);
// An outlined button holding one icon, with the kit's grey tooltip of tooltipKey.
MyButton* iconButton(const IconGlyph& glyph, QRgb iconColor, const char* tooltipKey,
                     std::function<void()> onPressed = {});
// "label.login.powered.by", a blank and the company picture, when that text is not empty; both
// follow the language through texts.
void addPoweredBy(QBoxLayout* row, qreal devicePixelRatio, TranslatedTexts& texts);
// The settings button with its popup: the login menu, 180 wide, opening below it, its rows
// tour targets where steps are given.
CustomPopupMenu* settingsMenu(QRgb iconColor, AuthMenuTourSteps steps = {});
// The tooltip of the sign-in buttons, filled with the last login and the realm.
inline constexpr const char* kLoginTooltip = "btm.login.tooltip";
QStringList loginTooltipParams();

}  // namespace LoginParts
