#include "auth/view/login_parts.h"

#include "auth/bloc/auth_menus.h"
#include "core/client_environment.h"
#include "core/locale_service.h"
#include "core/models/signer.h"
#include "dash/view/menu_views.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/my_button.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>

namespace LoginParts {

QString translate(const char* key) { return LocaleService::instance().translate(QString::fromLatin1(key)); }

MyButton* iconButton(const IconGlyph& glyph, QRgb iconColor, const QString& tooltip, std::function<void()> onPressed) {
    MyButtonOptions o;
    o.buttonType = MyButtonType::outlined;
    o.borderColor = BrandColor::instance().subtle;
    o.onPressed = onPressed ? std::move(onPressed) : [] {};
    o.padding = QMargins(6, 6, 6, 6);
    auto* button = new MyButton(new MyIcon(glyph, 22, iconColor), o);
    button->setToolTip(tooltip);
    return button;
}

void addPoweredBy(QBoxLayout* row, qreal devicePixelRatio) {
    const QString powered = translate("label.login.powered.by");
    if (powered.isEmpty())
        return;
    const BrandImage& images = BrandImage::instance();
    MyText::Options small;
    small.fontSize = 12;
    small.maxLines = 1;
    row->addWidget(new MyText(powered + QLatin1Char(' '), small), 0, Qt::AlignVCenter);
    auto* company = new QLabel;
    company->setPixmap(AbstractImage::picture(images.companyLogo, int(images.companyWidth()), devicePixelRatio));
    row->addWidget(company, 0, Qt::AlignVCenter);
}

CustomPopupMenu* settingsMenu(QRgb iconColor) {
    const QString tooltip = translate("btm.login.settings.tooltip");
    auto* button = iconButton(BrandImage::instance().settings, iconColor, tooltip);
    auto self = std::make_shared<QPointer<CustomPopupMenu>>();
    CustomPopupMenuOptions popup;
    popup.dx = -140;
    popup.dy = 4;
    popup.menuBuilder = [self](QWidget* parent) {
        auto close = [self] {
            if (*self)
                (*self)->closeMenu();
        };
        return authMenu(AuthMenus::instance().menu, close, 180, parent);
    };
    auto* menu = new CustomPopupMenu(button, popup);
    *self = menu;
    menu->setObjectName(QStringLiteral("settingsButton"));
    menu->setToolTip(tooltip);
    return menu;
}

QString loginTooltip() {
    return LocaleService::instance().translateParams(QStringLiteral("btm.login.tooltip"),
                                                     {Signer::instance().lastLogin, Globals::instance().realmKey});
}

}  // namespace LoginParts
