/*
 * Gives the login views their link to the login machine, their light colours and their ready-made
 * buttons and rows. A view calls Follow::attach when it shows and Follow::next when a state is
 * announced. lastMillis, the stamp of the last state handed out, joins the two and keeps one state
 * from being handled twice.
 */
#include "auth/view/login_parts.h"

#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_menus.h"
#include "core/client_environment.h"
#include "core/locale_service.h"
#include "core/message_errors.h"
#include "core/models/signer.h"
#include "dash/view/menu_views.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_button.h"
#include "widgets/my_icon.h"
#include "widgets/my_input.h"
#include "widgets/my_text.h"
#include "widgets/translated_texts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>

namespace LoginParts {

// Call it once the view lies in its final window, because the event filter goes on whatever
// view->window() is at that moment. If no machine is found, bloc stays null and the next call
// tries again.
bool Follow::attach(QWidget* view, std::function<void()> onState) {
    if (bloc)
        return false;
    bloc = AuthBloc::of(view);
    view->window()->installEventFilter(view);
    if (!bloc)
        return false;
    // A failure that brought the user to this page (a forced logout) is still to be told.
    const AuthStatePtr state = bloc->state();
    // One below the failure's stamp makes next take it as new: a failure stamped 5000 sets 4999,
    // which differs. Otherwise the machine's own stamp is the starting point.
    lastMillis = state && state->authType == AuthStateType::failure ? state->millis - 1 : bloc->stateMillis();
    // The view is the context of the connection, so the handler is dropped when the view is
    // destroyed.
    QObject::connect(bloc, &BlocBase::stateChanged, view, std::move(onState));
    return true;
}

AuthStatePtr Follow::next(const QWidget* view) {
    // While the view is hidden lastMillis stays as it is, so a state that came then still counts
    // as new at a later call, unless another has replaced it.
    if (!bloc || !view->isVisible())
        return nullptr;
    AuthStatePtr state = bloc->state();
    if (!state || state->millis == lastMillis)
        return nullptr;
    lastMillis = state->millis;
    return state;
}

QString translate(const char* key) { return LocaleService::instance().translate(QString::fromLatin1(key)); }

const ThemeRecord& panelTheme() { return AppTheme::lightTheme(); }

QRgb panelText() { return panelTheme().colorScheme.onBackground; }

void applyLook(MyInputLook look, QLineEdit* field) {
    // look is a copy, so the caller's own look keeps its theme.
    look.theme = &panelTheme();
    look.applyTo(field);
}

MyButton* iconButton(const IconGlyph& glyph, QRgb iconColor, const char* tooltipKey, std::function<void()> onPressed) {
    MyButtonOptions o;
    o.buttonType = MyButtonType::outlined;
    o.borderColor = BrandColor::instance().subtle;
    // An empty handler becomes one that does nothing, so the button holds a callable in either
    // case.
    o.onPressed = onPressed ? std::move(onPressed) : [] {};
    o.padding = QMargins(6, 6, 6, 6);
    auto* button = new MyButton(new MyIcon(glyph, 22, iconColor), o);
    customTooltip(button, QString::fromLatin1(tooltipKey));
    return button;
}

void addPoweredBy(QBoxLayout* row, qreal devicePixelRatio, TranslatedTexts& texts) {
    const BrandImage& images = BrandImage::instance();
    MyText::Options small;
    small.fontSize = 12;
    small.color = panelText();
    small.maxLines = 1;
    auto* powered = new MyText(QString(), small);
    powered->setObjectName(QStringLiteral("poweredBy"));
    row->addWidget(powered, 0, Qt::AlignVCenter);
    auto* company = new QLabel;
    company->setPixmap(AbstractImage::picture(images.companyLogo, int(images.companyWidth()), devicePixelRatio));
    row->addWidget(company, 0, Qt::AlignVCenter);
    // A language without the line shows neither the line nor the picture.
    texts.add(powered, [powered, company] {
        const QString text = translate("label.login.powered.by");
        const bool shown = !text.isEmpty();
        powered->setText(shown ? text + QLatin1Char(' ') : QString());
        // Not yet in its window, a widget shown would open a window of its own.
        for (QWidget* w : {static_cast<QWidget*>(powered), static_cast<QWidget*>(company)})
            if (!shown || w->parentWidget())
                w->setVisible(shown);
    });
}

CustomPopupMenu* settingsMenu(QRgb iconColor, AuthMenuTourSteps steps) {
    auto* button = iconButton(BrandImage::instance().settings, iconColor, "btm.login.settings.tooltip");
    // The builder needs the menu, which can only be made after its options. It captures this
    // shared holder while still empty, and the holder is filled below. As a QPointer it turns null
    // when the menu is destroyed, and close then does nothing.
    auto self = std::make_shared<QPointer<CustomPopupMenu>>();
    CustomPopupMenuOptions popup;
    popup.dx = -140;
    popup.dy = 4;
    popup.menuBuilder = [self, steps = std::move(steps)](QWidget* parent) {
        auto close = [self] {
            if (*self)
                (*self)->closeMenu();
        };
        // The entries are read when the builder runs, not when the button is made.
        return authMenu(AuthMenus::instance().menu, close, 180, steps, parent);
    };
    auto* menu = new CustomPopupMenu(button, popup);
    *self = menu;
    menu->setObjectName(QStringLiteral("settingsButton"));
    return menu;
}

// These are the values at the time of the call, so a tooltip must be given them again after either
// one changes.
QStringList loginTooltipParams() { return {Signer::instance().lastLogin, Globals::instance().realmKey}; }

}  // namespace LoginParts
