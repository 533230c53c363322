/*
 * Shows the sign-in page of an OAuth2 realm and turns its buttons into events for the login
 * machine. The machine's states come back through follow_ to onState, which tells a failure and
 * then calls refresh. refresh writes the realm's texts from the shared Signer and Globals, so the
 * page keeps no realm data of its own to go stale. Sizes take a separate path, from the window's
 * height through applyMetrics. The labels are made empty and get their words and sizes when the
 * page shows.
 */
#include "auth/view/oauth_page.h"

#include "auth/view/login_notice.h"
#include "auth/view/login_parts.h"

#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_events.h"
#include "auth/bloc/auth_menus.h"
#include "core/app_engine.h"
#include "core/client_environment.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "core/message_errors.h"
#include "core/models/signer.h"
#include "core/platform_information.h"
#include "dash/view/menu_views.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_button.h"
#include "widgets/my_icon.h"
#include "widgets/my_spacing.h"
#include "widgets/my_text.h"
#include "widgets/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using LoginParts::translate;

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("OauthPage"), 15);
    return l;
}

}  // namespace

OauthPage::Metrics OauthPage::metricsFor(int h) {
    // A window 349 high gets the compact sizes and one 350 high the full ones, with the logo at
    // its own width.
    if (h < 350)
        return {100, 14, 10};
    return {int(BrandImage::instance().oauth2Width()), 20, 14};
}

OauthPage::OauthPage(bool embedded, QWidget* parent) : QWidget(parent), embedded_(embedded) {
    setObjectName(QStringLiteral("oauthPage"));
    AuthMenus::reset();
    const BrandColor& brand = BrandColor::instance();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 12);
    column->setSpacing(12);
    auto* top = new QHBoxLayout;
    back_ = LoginParts::iconButton({IconFont::material, "arrow_back"}, brand.link, "btm.login.back.tooltip",
                                   [this] { pressBack(); });
    back_->setObjectName(QStringLiteral("backButton"));
    top->addWidget(back_);
    top->addStretch(1);
    column->addLayout(top);

    logo_ = new QLabel;
    logo_->setAlignment(Qt::AlignCenter);
    column->addWidget(logo_, 0, Qt::AlignHCenter);
    // The notice sits between the logo and the title; while hidden it takes no room there.
    notice_ = new LoginNotice(this);
    column->addWidget(notice_);

    MyText::Options t;
    t.fontWeight = 600;
    t.trueWeight = true;
    t.color = brand.link;
    t.textAlign = Qt::AlignCenter;
    title_ = new MyText(QString(), t);
    title_->setObjectName(QStringLiteral("oauthTitle"));
    column->addWidget(title_);
    MyText::Options d;
    d.textAlign = Qt::AlignCenter;
    d.color = LoginParts::panelText();
    description_ = new MyText(QString(), d);
    description_->setObjectName(QStringLiteral("oauthDescription"));
    column->addWidget(description_);

    MyText::Options b;
    b.type = MyTextType::labelLarge;
    b.color = brand.surface;
    b.fontWeight = 500;
    b.maxLines = 1;
    mainLabel_ = new MyText(QString(), b);
    MyButtonOptions mo;
    mo.backgroundColor = brand.link;
    mo.padding = QMargins(18, 10, 18, 10);
    mo.onPressed = [this] { pressMain(); };
    main_ = new MyButton(mainLabel_, mo);
    // The tooltip has no key yet; refresh sets it together with the last login and the realm.
    mainTip_ = customTooltip(main_, QString());
    main_->setObjectName(QStringLiteral("oauthButton"));
    column->addWidget(main_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    auto* bottom = new QHBoxLayout;
    LoginParts::addPoweredBy(bottom, devicePixelRatioF(), texts_);
    bottom->addStretch(1);
    // No tour steps are passed, so the rows of this menu are not tour targets.
    settings_ = LoginParts::settingsMenu(brand.link);
    bottom->addWidget(settings_);
    column->addLayout(bottom);
}

void OauthPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // attach comes first, because the next call uses the machine it finds. The sizes also wait for
    // the show, since they depend on the window the page is in.
    follow_.attach(this, [this] { onState(); });
    tellPageFailures(this, follow_.bloc);
    applyMetrics();
    refresh();
}

void OauthPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // texts_ covers the line at the bottom, which refresh does not touch, so a language change
        // needs both calls.
        texts_.apply();
        refresh();
    }
}

bool OauthPage::eventFilter(QObject* watched, QEvent* event) {
    // The window's resizes arrive here because Follow::attach installed the page as a filter on
    // it. The page's own size would not do, as the metrics go by the window's height.
    if (watched == window() && event->type() == QEvent::Resize)
        applyMetrics();
    return QWidget::eventFilter(watched, event);
}

void OauthPage::applyMetrics() {
    metrics_ = metricsFor(window()->height());
    logo_->setPixmap(
        AbstractImage::picture(BrandImage::instance().oauth2Logo, metrics_.logoWidth, devicePixelRatioF()));
    // Sizes follow the window; the texts keep their colours and weights.
    MyText::Options to;
    // The options are built anew and handed over whole, so weight, colour and alignment repeat
    // those of the constructor; a change to one place belongs in the other too.
    to.fontWeight = 600;
    to.trueWeight = true;
    to.color = BrandColor::instance().link;
    to.textAlign = Qt::AlignCenter;
    to.fontSize = metrics_.titleSize;
    MyText::Options d;
    d.textAlign = Qt::AlignCenter;
    d.color = LoginParts::panelText();
    d.fontSize = metrics_.descriptionSize;
    title_->setOptions(to);
    description_->setOptions(d);
}

QString OauthPage::title() const { return title_->text(); }
QString OauthPage::description() const { return description_->text(); }
QString OauthPage::mainButtonText() const { return mainLabel_->text(); }

void OauthPage::onState() {
    // Null means that the page is hidden or the state was already handled.
    const AuthStatePtr state = follow_.next(this);
    if (!state)
        return;
    if (state->authType == AuthStateType::failure) {
        // This changes the machine's shared state, not a copy, so the same failure is not found
        // again by a view that attaches later. tellFailure reads only the notices, so the new type
        // does not disturb it.
        state->authType = AuthStateType::edit;
        if (!notice_->tellFailure(*state)) {
            // The text is fetched now, because the session's error code may have changed by the
            // time the queued call runs. With this as the context, the call is dropped if the page
            // is destroyed first.
            const QString text = MessageErrors::authentication(Signer::instance().session.errorCode);
            QMetaObject::invokeMethod(
                this,
                [this, text] {
                    SnackBar::show(this, text, {400, kFailureMs, std::nullopt});
                },
                Qt::QueuedConnection);
        }
    } else if (state->authType == AuthStateType::success) {
        // A completed sign-in makes the notice of the earlier logout out of date.
        notice_->dismiss();
    }
    refresh();
}

void OauthPage::refresh() {
    logger().finest(QStringLiteral("OAUTH.PAGE.REBUILD | ") +
                    PlatformInformation::infoDebug(window()->width(), window()->height(), false, false, false, false));
    const SignerOauth& oauth = Signer::instance().oauth;
    const bool ok = Globals::instance().discoveryOk;
    // A title or description given by the realm wins; an empty one falls back to the translated
    // default.
    title_->setText(oauth.title.isEmpty() ? translate("v3.login.oauth2.title") : oauth.title);
    if (ok)
        description_->setText(oauth.description.isEmpty() ? translate("v3.login.oauth2.description")
                                                          : oauth.description);
    else
        description_->setText(translate("v3.error.discovery"));
    mainLabel_->setText(ok ? translate("v3.login.oauth2.btm") : translate("v3.login.discovery.retry.btm"));
    mainTip_->setKey(QString::fromLatin1(LoginParts::kLoginTooltip), LoginParts::loginTooltipParams());
    // The new label may be longer or shorter, so the layout has to ask for the button's size
    // again.
    main_->updateGeometry();
}

void OauthPage::pressMain() {
    if (!follow_.bloc)
        return;
    // The flag is read at the press, so the event follows the current discovery result even if the
    // label was written earlier.
    if (Globals::instance().discoveryOk)
        follow_.bloc->add(sharedEvent<OnShowEntraIDEvent>());
    else
        follow_.bloc->add(std::make_shared<const OnDiscoveryEvent>());
}

void OauthPage::pressBack() {
    if (!follow_.bloc)
        return;
    // An embedded page only cancels the domain selection and leaves the realm key for the machine
    // to deal with.
    if (embedded_) {
        follow_.bloc->add(sharedEvent<OnCancelDomainSelectionEvent>());
        return;
    }
    // The key is cleared before the event is added, so whatever handles the reset already finds it
    // empty.
    Globals::instance().realmKey.clear();
    follow_.bloc->add(sharedEvent<OnRealmResetEvent>());
}
