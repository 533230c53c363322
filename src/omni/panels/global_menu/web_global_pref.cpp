#include "omni/panels/global_menu/web_global_pref.h"

#include "auth/bloc/auth_bloc.h"
#include "core/locale_service.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/bloc/web_menus.h"
#include "omni/tour/tour_registry.h"
#include "omni/tour/web_tours.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/theme_roles.h"
#include "theme/web_icons.h"
#include "widgets/custom_tooltip.h"
#include "widgets/focus_ring.h"
#include "widgets/layer_focus.h"
#include "widgets/my_divider.h"
#include "widgets/my_icon.h"
#include "widgets/my_menu_row.h"
#include "widgets/my_text.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v) { return static_cast<int>(std::lround(v)); }

// The card's inner spacing; its right border takes room as well.
const QMargins kCardPadding(5, 5, 5 + 2, 0);
const int kRowsWidth = WebGlobalPref::kWidth - kCardPadding.left() - kCardPadding.right();

// The tour target of an item row, by the entry's key.
QString targetOf(const QString& key) {
    static const QHash<QString, QString> targets = {
        {QStringLiteral("settings"), QStringLiteral("web.settings")},
        {QStringLiteral("preferences"), QStringLiteral("web.graph")},
        {QStringLiteral("support"), QStringLiteral("web.faq")},
        {QStringLiteral("logout"), QStringLiteral("web.exit")},
        {QStringLiteral("login"), QStringLiteral("web.login")},
    };
    return targets.value(key);
}

// The card: rectangular, in the theme's card colour, with its right border; its children are
// clipped to it. A press on it goes no further, so only the veil closes the panel.
class MenuCard final : public QWidget {
public:
    explicit MenuCard(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("globalMenu.card")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), argb(AppTheme::theme().cardColor));
        p.fillRect(QRect(width() - 2, 0, 2, height()), argb(WebGlobalPref::kBorder));
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

QString translate(const QString& key) { return LocaleService::instance().translate(key); }

// What the rows of an entry list show: a new text makes the rows again.
QString looks(const QList<WebMenuItem>& entries) {
    QStringList parts{languageCode(LocaleService::instance().language())};
    for (const WebMenuItem& e : entries)
        parts << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                     .arg(static_cast<int>(e.type))
                     .arg(e.key, e.enabled ? QStringLiteral("1") : QStringLiteral("0"), e.label,
                          e.tooltipKey.value_or(QString()))
                     .arg(e.color())
                     .arg(e.icon ? static_cast<int>(*e.icon) : -1);
    return parts.join(QLatin1Char('\n'));
}

QWidget* logo(const QString& path) {
    auto* holder = new QWidget;
    holder->setFixedSize(kRowsWidth, 40);
    auto* picture = new QLabel(holder);
    const QSizeF natural = AbstractImage::pictureSize(path);
    const int width = natural.height() > 0 ? px(natural.width() * 40 / natural.height()) : 40;
    picture->setPixmap(AbstractImage::picture(path, width));
    picture->setFixedSize(width, 40);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picture, 0, Qt::AlignCenter);
    holder->setObjectName(QStringLiteral("menu.logo"));
    return holder;
}

}  // namespace

WebGlobalPref::WebGlobalPref(Callback onTour, Callback onLogin, QWidget* parent)
    : QWidget(parent), onTour_(std::move(onTour)), onLogin_(std::move(onLogin)), card_(new MenuCard(this)) {
    setObjectName(QStringLiteral("web.globalPref"));
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(kCardPadding);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    card_->installEventFilter(this);
    hide();
    // Opened by a tap, the panel itself takes the keys, so that the first Tab reaches the first
    // entry; opened with a key, the first entry takes them.
    LayerFocus::hold(this, {[this] { hideMenu(); }, [this]() -> QWidget* { return keysInUse() ? nullptr : this; },
                            false, [this] { return menuButton(); }});
}

WebGlobalPref::Route WebGlobalPref::route(const WebMenuItem& item) {
    if (item.key == QLatin1String("tour"))
        return Route::tour;
    if (item.key == QLatin1String("login"))
        return Route::login;
    if (!item.enabled || !item.event)
        return Route::nothing;
    for (const char* key : {"logout", "guide", "hidden", "auth.it", "auth.en"})
        if (item.key == QLatin1String(key))
            return Route::auth;
    return Route::omni;
}

void WebGlobalPref::rebuild() {
    OmniBloc* bloc = OmniBloc::of(this);
    const SigningStatePtr state = bloc ? bloc->state() : nullptr;
    if (!state || state->globalPreference == GlobalPreferenceState::hidden) {
        // The card goes from under the pointer: the leave that follows is no user's.
        pointerInside_ = false;
        hide();
        return;
    }
    const LayoutPage& page = LayoutPage::instance();
    card_->setGeometry(0, px(page.globalMenuTop), kWidth, px(page.globalMenuHeight));
    menuRows(WebMenus::instance().globalMenu);
    if (QWidget* button = menuButton())
        button->installEventFilter(this);
    // The page keeps the layers in their order: a tour's overlay stays above the menu.
    show();
}

void WebGlobalPref::menuRows(const QList<WebMenuItem>& entries) {
    const QString looksNow = looks(entries);
    if (looksNow == shown_)
        return;
    shown_ = looksNow;
    // An entry holding the keys lets them go before it goes (Qt would hand them on as Tab does);
    // the entry of the same name takes them again.
    const QString focused = focusedName(card_);
    if (!focused.isEmpty())
        QApplication::focusWidget()->clearFocus();
    auto* column = static_cast<QVBoxLayout*>(card_->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    for (const WebMenuItem& entry : entries)
        column->addWidget(row(entry));
    refocus(card_, focused);
}

QWidget* WebGlobalPref::row(const WebMenuItem& item) {
    switch (item.type) {
        case WebMenuType::divider: {
            auto* line = new MyDivider(20);
            line->setFixedWidth(kRowsWidth);
            return line;
        }
        case WebMenuType::img:
            return logo(item.image.value_or(BrandImage::instance().productLogo));
        case WebMenuType::item:
            break;
    }
    QWidget* leading = nullptr;
    if (item.icon) {
        leading = new MyIcon(webIconGlyph(*item.icon), 26, ThemeRoles::menuEntry(item.color(), item.enabled));
    } else if (item.image) {
        auto* picture = new QLabel;
        picture->setFixedSize(18, 14);
        picture->setPixmap(AbstractImage::picture(*item.image, 18)
                               .scaled(18, 14, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        leading = picture;
    }
    // An enabled entry tells what it does; only a disabled one adds why it is not available.
    const QString tooltipKey =
        item.tooltipKey ? (item.enabled ? *item.tooltipKey : *item.tooltipKey + QStringLiteral(".dis")) : QString();
    const bool plain = tooltipKey.isEmpty() || translate(tooltipKey).isEmpty();
    MyText::Options o;
    o.type = MyTextType::labelLarge;
    o.color = ThemeRoles::menuEntry(item.color(), item.enabled);
    o.maxLines = 1;
    if (plain) {
        o.fontWeight = 600;
        o.fontSize = 16;
    } else {
        o.fontWeight = 500;
    }
    auto* label = new MyText(item.label, o);
    if (!item.enabled)
        label->setObjectName(QStringLiteral("menu.disabled"));
    if (!plain)
        customTooltipNew(label, tooltipKey, kTooltip, QMargins(20, 2, 0, 0), 220);
    auto* button =
        new MyMenuRow(leading, label, item.backgroundColor(), item.splashColor(), [this, item] { tap(item); });
    button->setObjectName(QStringLiteral("menu.") + item.key);
    // The step follows the anonymous flag, which the entries' enabled flags follow too: the rows
    // are made again when it changes.
    if (const QString target = targetOf(item.key); !target.isEmpty())
        TourTarget::attach(button, target, WebTours::stepFor(target));
    return button;
}

void WebGlobalPref::tap(const WebMenuItem& item) {
    switch (route(item)) {
        case Route::tour:
            if (onTour_)
                onTour_(this);
            break;
        case Route::login:
            if (onLogin_)
                onLogin_(this);
            break;
        case Route::nothing:
            break;
        case Route::auth:
            if (AuthBloc* bloc = AuthBloc::of(this))
                bloc->add(item.event);
            break;
        case Route::omni:
            if (OmniBloc* bloc = OmniBloc::of(this))
                bloc->add(item.event);
            break;
    }
}

void WebGlobalPref::hideMenu() {
    if (OmniBloc* bloc = OmniBloc::of(this))
        bloc->add(sharedEvent<OnHideGlobalPreferenceEvent>());
}

bool WebGlobalPref::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && isVisible() && watched == menuButton()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        if ((k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter) &&
            !(key->modifiers() & ~Qt::KeypadModifier)) {
            if (!key->isAutoRepeat())
                hideMenu();
            return true;
        }
    }
    if (watched == card_ && isVisible()) {
        if (event->type() == QEvent::Enter) {
            pointerInside_ = true;
        } else if (event->type() == QEvent::Leave) {
            const bool wasInside = pointerInside_;
            pointerInside_ = false;
            if (wasInside)
                hideMenu();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WebGlobalPref::mousePressEvent(QMouseEvent* event) {
    event->accept();
    hideMenu();
}

void WebGlobalPref::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), argb(colorOpacity(kVeil, 0.2)));
}
