/*
 * Paints the login backdrop and centres one of two panels on it, the credentials form or the OAuth
 * page. The first show that finds the login machine hands it to the waiting layer and follows its
 * states; a state runs refresh(), which picks the panel, places it and shows or hides the settings
 * dialog. place() also runs on resizes and layout requests, so the panel keeps up with the window
 * and its own content.
 */
#include "auth/view/auth_page.h"

#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_events.h"
#include "auth/view/auth_form.h"
#include "auth/view/auth_waiting.h"
#include "auth/view/oauth_page.h"
#include "core/app_engine.h"
#include "core/client_environment.h"
#include "core/logger.h"
#include "core/platform_information.h"
#include "platform/bloc/state_follower.h"
#include "sett/view/settings_modal.h"
#include "theme/brand_color.h"
#include "widgets/my_box.h"
#include "widgets/my_screen_media.h"

#include <QPainter>

namespace {

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("AuthPage"), 15);
    return l;
}

MyBox* whitePanel(QWidget* child, QWidget* parent) {
    MyBoxOptions o;
    o.color = BrandColor::instance().surface;
    o.radius = 10;
    o.paddingAll = 0;
    o.clip = true;
    return new MyBox(child, o, QMargins(), parent);
}

}  // namespace

AuthPage::AuthPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authPage"));
    form_ = new AuthForm(true);
    formPanel_ = whitePanel(form_, this);
    oauth_ = new OauthPage(false);
    oauthPanel_ = whitePanel(oauth_, this);
    oauthPanel_->hide();
    waiting_ = new AuthWaiting(this);
    SettingsModal::Host host;
    // The dialog is built before the machine is known, so bloc_ is read when the dialog closes and
    // may still be null.
    host.onClose = [this] {
        if (bloc_)
            bloc_->add(sharedEvent<OnSettingsDialogClosingEvent>());
    };
    settings_ = new SettingsModal(std::move(host), this);
}

QWidget* AuthPage::panel() const { return showsOauth_ ? oauthPanel_ : formPanel_; }

void AuthPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows must not add a second follower. If no machine was found, bloc_ stays null and
    // the next show looks again.
    if (bloc_)
        return;
    bloc_ = AuthBloc::of(this);
    if (!bloc_) {
        // Shown where no login machine is provided: nothing on the page could sign in.
        logger().severe(QStringLiteral("AUTH.PAGE.NO.BLOC"));
        return;
    }
    waiting_->follow(bloc_);
    new StateFollower(bloc_, this, [this] { refresh(); });
    refresh();
}

void AuthPage::refresh() {
    logger().finest(QStringLiteral("AUTH.PAGE.REBUILD | ") +
                    PlatformInformation::infoDebug(window()->width(), window()->height(), false, false, false, false));
    // Set before place(), which sizes only the panel this flag selects.
    showsOauth_ = AppEngine::oauth2Enable() && !Globals::instance().realmKey.isEmpty();
    formPanel_->setVisible(!showsOauth_);
    oauthPanel_->setVisible(showsOauth_);
    place();
    // The order of the two raise() calls stacks the settings dialog above the waiting layer, and
    // both above the panels.
    waiting_->raise();
    const AuthStatePtr state = bloc_ ? bloc_->state() : nullptr;
    settings_->setShown(state && state->settingsModal == SettingsModalStatus::show);
    settings_->raise();
}

bool AuthPage::event(QEvent* event) {
    // A panel's content changed what it needs (a row shown or hidden): the panel follows it.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

void AuthPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void AuthPage::place() {
    const int w = width();
    const int h = height();
    if (showsOauth_) {
        // "xxl-6 lg-6 md-8 sm-8" of the window's width, centred.
        const MySpanMap spans = MyScreenMedia::getFlexedDataFromString(QStringLiteral("xxl-6 lg-6 md-8 sm-8"));
        const int span = spans.at(MyScreenMedia::getTypeFromWidth(window()->width()));
        // Spans count twelfths: 6 of 12 on a width of 1200 gives 600, with 300 left on either
        // side.
        const int pw = w * span / 12;
        const int ph = qBound(qMin(h, kFormMinHeight), oauthPanel_->sizeHint().height(), h);
        oauthPanel_->setGeometry((w - pw) / 2, (h - ph) / 2, pw, ph);
    } else {
        const int pw = qMin(w, kFormMaxWidth);
        // Wrapped texts make the form taller as it gets narrower: it is measured at its width.
        const int need = form_->hasHeightForWidth() ? form_->heightForWidth(pw) : formPanel_->sizeHint().height();
        // The panel adds no padding, so the form's height is also the panel's. qBound() needs its
        // lower limit not to exceed the upper one, hence the qMin(): in a page lower than
        // kFormMinHeight both limits are h and the panel fills the height.
        const int ph = qBound(qMin(h, kFormMinHeight), need, h);
        formPanel_->setGeometry((w - pw) / 2, (h - ph) / 2, pw, ph);
    }
}

// Fills the whole page; the panels are child widgets and are drawn on top.
void AuthPage::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), argb(BrandColor::instance().backdrop)); }
