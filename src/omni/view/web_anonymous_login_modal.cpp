/*
 * Shows either the sign-in form or the OAuth page in a centred card over a dimmed page, and reacts
 * to the states of the AuthBloc. setShown(true) starts following the bloc, picks the content and
 * places the card; later states reach onState, which checks the content and sizes the card again.
 * Closing goes through the owner: the icon, the veil and the key layer call onClose_, and a
 * successful sign-in switches the shared controller off, while the modal itself hides in
 * setShown(false).
 */
#include "omni/view/web_anonymous_login_modal.h"

#include "auth/bloc/auth_bloc.h"
#include "auth/view/auth_form.h"
#include "auth/view/oauth_page.h"
#include "core/app_engine.h"
#include "core/client_environment.h"
#include "core/models/signer.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/panels/anonymous/anonymous_login_modal_controller.h"
#include "platform/bloc/state_follower.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/layer_focus.h"
#include "widgets/my_box.h"
#include "widgets/my_icon.h"
#include "widgets/my_scroll_bar.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The close icon: a tap on it closes the modal.
class CloseIcon final : public MyIcon {
public:
    CloseIcon(std::function<void()> onTap, QWidget* parent)
        : MyIcon(BrandImage::instance().close, 26, LoginParts::panelText(), parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("anonymousLogin.close"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(26, 26);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && onTap_)
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The card's inside: the scrolled content with the close icon 4 from the top and right edges.
class Inside final : public QWidget {
public:
    QScrollArea* scroll = nullptr;
    QWidget* close = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override {
        scroll->setGeometry(rect());
        close->move(width() - 4 - close->width(), 4);
        // The scroll area fills the whole rectangle, so the icon has to lie on top to stay visible
        // and clickable.
        close->raise();
    }
};

}  // namespace

WebAnonymousLoginModal::WebAnonymousLoginModal(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("web.anonymousLogin"));
    auto* inside = new Inside;
    scroll_ = new QScrollArea(inside);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MyScrollBar::apply(scroll_);
    scroll_->viewport()->setAutoFillBackground(false);
    close_ = new CloseIcon([this] { onClose_(); }, inside);
    // Both are set before the card takes inside over, because its resizeEvent uses them without a
    // null check.
    inside->scroll = scroll_;
    inside->close = close_;
    MyBoxOptions o;
    o.color = BrandColor::instance().surface;
    o.radius = 10;
    o.paddingAll = 0;
    o.bordered = true;
    o.border = MyBorder{AppTheme::theme().dividerColor, 1};
    o.clip = true;
    card_ = new MyBox(inside, o, QMargins(), this);
    card_->setObjectName(QStringLiteral("anonymousLogin.card"));
    hide();
    // The second callback reads form_ at the time of the call, so it follows a change of content
    // and gives null while the OAuth page is shown.
    keys_ = LayerFocus::hold(
        this, {[this] { onClose_(); }, [this]() -> QWidget* { return form_ ? form_->userIdField() : nullptr; }});
}

QRect WebAnonymousLoginModal::cardRect(QSize page, int contentHeight) {
    const int w = std::min(page.width(), kMaxWidth);
    // The smallest of page, maximum and content wins. A content 300 high, within the maximum, in a
    // page 700 high gets the top (700 - 300) / 2 = 200.
    const int h = std::min({page.height(), kMaxHeight, contentHeight});
    return QRect((page.width() - w) / 2, (page.height() - h) / 2, w, h);
}

void WebAnonymousLoginModal::setShown(bool visible) {
    if (!visible) {
        hide();
        return;
    }
    // The lookup is repeated on each showing until it finds a bloc; after that bloc_ is set and no
    // second follower is made, which would run onState twice per state.
    if (!bloc_ && (bloc_ = AuthBloc::of(this)))
        new StateFollower(bloc_, this, [this] { onState(); });
    chooseContent();
    show();
    raise();
    place();
}

void WebAnonymousLoginModal::onState() {
    // Hiding the modal does not stop the follower. Without this test a sign-in made while it is
    // hidden would be marked as an anonymous upgrade.
    if (!isVisible() || !bloc_)
        return;
    const AuthStatePtr state = bloc_->state();
    if (state && state->authType == AuthStateType::success) {
        // Signed in here: the workspace goes on as it is, for the user now signed in.
        Signer::instance().anonymousUpgrade = true;
        AnonymousLoginModalController::instance().setVisible(false);
        if (OmniBloc* omni = OmniBloc::of(this))
            omni->add(sharedEvent<OnHideGlobalPreferenceEvent>());
        return;
    }
    chooseContent();
    // A failure line or another content changes the card's height.
    place();
    keys_->takeFocus();
}

void WebAnonymousLoginModal::chooseContent() {
    const bool oauth = AppEngine::oauth2Enable() && !Globals::instance().realmKey.isEmpty();
    // A non-null oauth_ tells which kind is shown. Content of the right kind is kept, so what the
    // user typed survives a state change such as a failed sign-in.
    if (content_ && (oauth_ != nullptr) == oauth)
        return;
    if (content_)
        content_->deleteLater();
    form_ = nullptr;
    oauth_ = nullptr;
    if (oauth)
        content_ = oauth_ = new OauthPage(true);
    else
        content_ = form_ = new AuthForm(false);
    scroll_->setWidget(content_);
    // QScrollArea::setWidget switches the background fill on, so it is switched off after that
    // call; the card's surface then shows through.
    content_->setAutoFillBackground(false);
}

void WebAnonymousLoginModal::place() {
    // The card ends with its content; a longer content scrolls inside the largest card.
    const int w = std::min(width(), kMaxWidth);
    // Content whose height depends on its width is measured at the card's width, other content by
    // its size hint. A resize can come before there is content, and then the largest height stands
    // in.
    const int content =
        content_ ? (content_->hasHeightForWidth() ? content_->heightForWidth(w) : content_->sizeHint().height())
                 : kMaxHeight;
    card_->setGeometry(cardRect(size(), content));
}

void WebAnonymousLoginModal::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void WebAnonymousLoginModal::mousePressEvent(QMouseEvent* event) {
    // An accepted press does not travel on to the parent widget.
    event->accept();
    // The veil: the card takes its own presses.
    if (!card_->geometry().contains(event->position().toPoint()))
        onClose_();
}

void WebAnonymousLoginModal::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), argb(colorOpacity(BrandColor::instance().slate, 0.4)));
}
