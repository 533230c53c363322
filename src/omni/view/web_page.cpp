#include "omni/view/web_page.h"

#include "core/app_engine.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/bloc/web_menus.h"
#include "omni/panels/anonymous/anonymous_login_modal_controller.h"
#include "omni/panels/confirm/web_authentication.h"
#include "omni/panels/confirm/web_authentication_otp.h"
#include "omni/panels/global_menu/web_global_pref.h"
#include "omni/panels/preferences/web_signature_pref.h"
#include "omni/panels/right_pane/web_right.h"
#include "omni/tour/tour_controller.h"
#include "omni/tour/tour_registry.h"
#include "omni/tour/web_tours.h"
#include "omni/view/binding/multidoc_viewers.h"
#include "omni/view/layout_context.h"
#include "omni/view/loading_center.h"
#include "omni/view/web_anonymous_login_modal.h"
#include "omni/view/web_body.h"
#include "omni/view/web_command_button.h"
#include "omni/view/web_frame.h"
#include "platform/bloc/state_follower.h"
#include "pref/view/tabs_component.h"
#include "sett/view/settings_modal.h"
#include "theme/brand_color.h"
#include "verify/view/signatures_details_responsive.h"
#include "widgets/focus_ring.h"
#include "widgets/my_button.h"
#include "widgets/snack_bar.h"

#include <QPainter>
#include <QPointer>
#include <QShowEvent>

#include <algorithm>
#include <cmath>

namespace {

// An empty slot for a panel of its own screen: hidden until that panel fills it.
QWidget* slot(QWidget* page, const char* name) {
    auto* w = new QWidget(page);
    w->setObjectName(QString::fromLatin1(name));
    w->hide();
    return w;
}

int px(double v) { return static_cast<int>(std::lround(v)); }

// The preference view's pieces that the preferences panel shows.
SignaturePrefBlocks signaturePrefBlocks() {
    TabsComponent& tabs = TabsComponent::instance();
    QStringList fonts;
    for (FontImgText font : {FontImgText::fontSolonic, FontImgText::fontNanum, FontImgText::fontDancing,
                             FontImgText::fontYellowtail, FontImgText::fontItaliano, FontImgText::fontCaveat})
        fonts << fontImgTextFamily(font);
    std::sort(fonts.begin(), fonts.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return {[&tabs](QWidget* parent) { return tabs.buildListPreviewPreference(parent); },
            [&tabs](SignatureLayout layout) { return tabs.buildSelectecPref(layout); }, fonts,
            [] {
                QStringList patterns;
                for (int i = 0; i <= static_cast<int>(PatternDiFirma::patter10); ++i)
                    patterns << PatternDiFirmaExt::name(static_cast<PatternDiFirma>(i));
                return patterns;
            }};
}

}  // namespace

WebPage::WebPage(QWidget* parent, OmniBloc* bloc) : QWidget(parent), ownsBloc_(bloc == nullptr) {
    OmniServices::setDefaultViewer(&MultidocViewers::instance());
    bloc_ = bloc ? bloc : new OmniBloc(nullptr, this);
    OmniBloc::provide(this, bloc_);
    // A page is made only for a new sign-in: the documents start again from the placeholder.
    bloc_->resetDocuments();
    runDetached(MultidocViewers::instance().createPdfHandles(), bloc_->logger());

    header_ = new WebHeader(this);
    left_ = new WebLeft(this);
    body_ = new WebBody(this);
    right_ = new WebRight(this);
    footer_ = new WebFooter(this);
    complete_ = new WebHeaderOver(this);
    loading_ = new LoadingCenter(this);
    // The tour entry hides the menu and plays the tour; the login entry opens the anonymous login.
    globalPref_ =
        new WebGlobalPref([this](QWidget*) { startTour(); }, [this](QWidget*) { openAnonymousLogin(); }, this);
    // Asked also while the page is taken down: the header may have gone before the panel.
    globalPref_->setMenuButton([header = QPointer<QWidget>(header_)]() -> QWidget* {
        if (!header)
            return nullptr;
        for (auto* command : header->findChildren<WebCommandButton*>(QStringLiteral("command.setting")))
            if (command->isVisible())
                return command->button();
        return nullptr;
    });
    AnonymousLoginModalController& modal = AnonymousLoginModalController::instance();
    anonymousLogin_ = new WebAnonymousLoginModal([&modal] { modal.setVisible(false); }, this);
    connect(&modal, &AnonymousLoginModalController::visibleChanged, anonymousLogin_, &WebAnonymousLoginModal::setShown);
    layers_ = {header_,
               left_,
               body_,
               right_,
               footer_,
               complete_,
               globalPref_,
               new WebSignaturePref(signaturePrefBlocks(), this),
               anonymousLogin_,
               makeSettingsModal(),
               new SignaturesDetailsResponsive(this),
               loading_,
               slot(this, "web.authentication")};
    // A later layer lies above an earlier one.
    for (QWidget* layer : layers_)
        layer->raise();
    // States come faster than the page rebuilds: a completed one followed in the same turn by one
    // of another kind (a field added) still rebuilds the Complete button.
    new StateFollower(
        bloc_, this,
        [this] {
            build(completedSeen_);
            completedSeen_ = false;
            WebTours::maybeAutoStartStatefulTours(this);
        },
        [this] {
            const SigningStatePtr& state = bloc_->state();
            completedSeen_ = completedSeen_ || (state && state->stateType == OmniStateType::completed);
            // Told at once: the loading of the files that were taken may follow in the same turn.
            if (const auto* refused = dynamic_cast<const DocRefusedState*>(state.get()))
                showRefused(refused->refused);
            return true;
        });
    // What the machine could not do for a menu entry (the support page did not open).
    connect(bloc_, &OmniBloc::noticeRaised, this, [this](const QString& key) {
        SnackBar::Options options;
        options.durationMs = SnackBar::kReadMs;
        SnackBar::show(this, LocaleService::instance().translate(key), options);
    });
    build(true);
    WebTours::setTabSelector([](int index) {
        if (WebRight* pane = WebRight::activeWebRight())
            pane->selectTab(index);
    });
    TourTarget::attach(body_, QStringLiteral("web.body"), WebTours::stepFor(QStringLiteral("web.body")));
    TourTarget::attach(footer_, QStringLiteral("web.footer"), WebTours::stepFor(QStringLiteral("web.footer")));
    TourLauncher::attach(this, WebTours::emptyTour());
}

void WebPage::startTour() {
    bloc_->add(sharedEvent<OnHideGlobalPreferenceEvent>());
    TourController::instance().play(this, WebTours::pickWebTour(this));
}

WebPage::~WebPage() {
    if (ownsBloc_)
        bloc_->close();
}

void WebPage::closeSettings() { bloc_->add(sharedEvent<OnOmniSettingsClosingEvent>()); }

QWidget* WebPage::makeSettingsModal() {
    SettingsModal::Host host;
    host.onClose = [this] { closeSettings(); };
    host.hasUnsavedSigned = [this] { return bloc_->services().isToSave(); };
    return new SettingsModal(std::move(host), this);
}

void WebPage::showSettings(bool shown) {
    auto* modal = static_cast<SettingsModal*>(layers_[settingsModal]);
    if (modal->isVisible() == shown)
        return;
    modal->setShown(shown);
    // Showing raises the dialog: the layers above it in the order go back above it.
    for (int i = settingsModal + 1; i < layerCount; ++i)
        layers_[i]->raise();
}

void WebPage::openAnonymousLogin() {
    bloc_->add(sharedEvent<OnHideGlobalPreferenceEvent>());
    AnonymousLoginModalController::instance().setVisible(true);
}

void WebPage::showRefused(const std::vector<RefusedFile>& refused) {
    QStringList lines;
    for (const RefusedFile& file : refused)
        lines.append(LocaleService::instance().translateParams(file.reasonKey, {file.name}));
    SnackBar::Options options;
    options.width = kRefusedMessageWidth;
    options.durationMs = kRefusedMessageMs;
    SnackBar::show(this, lines.join(QLatin1Char('\n')), options);
}

void WebPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window metrics changed: the Complete button follows them too.
    build(true);
}

void WebPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // After the page's first refreshes, and after any layer that shows with it took the keys.
    if (!event->spontaneous())
        QMetaObject::invokeMethod(this, &WebPage::takeKeys, Qt::QueuedConnection);
}

void WebPage::takeKeys() {
    // Qt may have moved a focus that went with the page before on to the header; a layer that
    // holds the keys (a tour) keeps them.
    const QWidget* focus = window()->focusWidget();
    const auto inFrame = [this](const QWidget* w) {
        return std::any_of(layers_.cbegin(), layers_.cbegin() + qsizetype(complete + 1),
                           [w](const QWidget* layer) { return layer == w || layer->isAncestorOf(w); });
    };
    if (!isVisible() || (focus && focus->isVisible() && !inFrame(focus)))
        return;
    const auto stop = [](const QWidget* w) {
        return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
    };
    QWidget* first = findChild<QWidget*>(QStringLiteral("omni.drag.box"));
    for (QWidget* w = nextInFocusChain(); (!first || !stop(first)) && w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w))
            first = w;
    if (!first || !stop(first))
        return;
    // As when the window becomes active: the ring shows once the keys are in use.
    first->setFocus(keysInUse() ? Qt::OtherFocusReason : Qt::ActiveWindowFocusReason);
}

void WebPage::build(bool completeButton) {
    setLayoutContext(this);
    const int n = bloc_->services().documentCount();
    bloc_->resizePage(n);
    WebMenus::instance().globalMenuReset();
    // The layers take their new frames before they fill them, so the body shows a viewer at the
    // size it keeps.
    place();
    header_->rebuild();
    left_->rebuild();
    body_->rebuild();
    right_->rebuild();
    footer_->rebuild();
    if (completeButton)
        complete_->rebuild();
    const SigningStatePtr& state = bloc_->state();
    loading_->rebuild(isState<LoadingState>(state) && state->stateType == OmniStateType::waiting);
    globalPref_->rebuild();
    showSettings(state && state->settingsModal == omni::SettingsModalStatus::show);
    placeConfirmation();
    place();
    orderTabStops();
    static_cast<WebSignaturePref*>(layers_[signaturePref])->refresh();
}

void WebPage::orderTabStops() {
    const auto within = [](const QWidget* w, std::initializer_list<const QWidget*> layers) {
        return std::any_of(layers.begin(), layers.end(),
                           [w](const QWidget* layer) { return w == layer || layer->isAncestorOf(w); });
    };
    // The frame's stops in the window's focus chain: the header's, and the others in their order.
    QList<QWidget*> chain;
    QList<QWidget*> commands;
    // The frames after the header as they are drawn: a right pane built before the document
    // still comes after it.
    const QWidget* frames[] = {left_, body_, layers_[right], footer_};
    QList<QWidget*> others[std::size(frames)];
    QWidget* start = window();
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        const auto frame =
            std::find_if(std::begin(frames), std::end(frames), [&](const QWidget* f) { return within(w, {f}); });
        if (within(w, {header_, complete_}))
            commands.append(w);
        else if (frame != std::end(frames))
            others[frame - std::begin(frames)].append(w);
        else
            continue;
        chain.append(w);
    }
    // A Complete button below the header comes after its commands.
    const auto drawn = [this](const QWidget* w) {
        const QPoint at = w->mapTo(this, QPoint());
        return std::pair(at.y() >= header_->height(), at.x());
    };
    std::stable_sort(commands.begin(), commands.end(),
                     [&drawn](const QWidget* a, const QWidget* b) { return drawn(a) < drawn(b); });
    QList<QWidget*> wanted = commands;
    for (const QList<QWidget*>& stops : others)
        wanted += stops;
    if (wanted == chain)
        return;
    for (qsizetype i = 1; i < wanted.size(); ++i)
        QWidget::setTabOrder(wanted[i - 1], wanted[i]);
}

void WebPage::placeConfirmation() {
    const bool oauth2 = AppEngine::oauth2Enable();
    if (!confirmation_ || (qobject_cast<WebAuthentication*>(confirmation_) != nullptr) != oauth2) {
        // The slot, or the dialog of the other kind.
        delete layers_[authentication];
        confirmation_ =
            oauth2 ? static_cast<WebAuthenticationState*>(new WebAuthentication(this)) : new WebAuthenticationOtp(this);
        confirmation_->setObjectName(QStringLiteral("web.authentication"));
        confirmation_->raise();
        layers_[authentication] = confirmation_;
    }
    confirmation_->refresh();
}

void WebPage::place() {
    const LayoutPage& p = LayoutPage::instance();
    const int W = width();
    const int H = height();
    header_->setGeometry(0, 0, W, px(p.headerHeight));
    left_->setGeometry(0, px(p.leftTop), px(p.leftWidth), px(p.leftHeight));
    body_->setGeometry(px(p.bodyLeft), px(p.bodyTop), std::max(0, W - px(p.bodyLeft) - px(p.bodyRight)),
                       px(p.bodyHeight));
    layers_[right]->setGeometry(W - px(p.rightWidth), px(p.rightTop), px(p.rightWidth), px(p.rightHeight));
    footer_->setGeometry(0, H - px(p.footerHeight), W, px(p.footerHeight));
    // The button's box is the Complete frame; its shadow room lies around it.
    const QMargins room(MyButton::kShadowRoom, MyButton::kShadowRoom, MyButton::kShadowRoom, MyButton::kShadowRoom);
    complete_->setGeometry(
        QRect(px(p.completeLeft), px(p.completeTop), px(LayoutPage::kCompleteWidth), px(LayoutPage::kCompleteHeight))
            .marginsAdded(room));
    for (Layer whole : {globalPref, signaturePref, anonymousLogin, settingsModal, signatureDetails, authentication})
        layers_[whole]->setGeometry(rect());
    loading_->setGeometry(px(p.leftWidth), px(p.headerHeight), std::max(0, W - px(p.leftWidth) - px(p.rightWidth)),
                          std::max(0, H - px(p.headerHeight) - px(p.footerHeight)));
}

void WebPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), argb(BrandColor::instance().backdrop));
    // The header's shadow lies on the page surface, under every later layer: it shows only
    // where the body and the right pane leave the surface bare.
    const MyShadow& shadow = header_->shadow();
    ShadowPainter::paint(p, header_->geometry(), 0, false, shadow, shadow.paintColor());
}
