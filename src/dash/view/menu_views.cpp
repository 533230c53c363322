/*
 * Builds the contents of the login and dashboard popups as columns of rows, from lists of menu
 * entries. A tap runs the closure made by onTap: it closes the popup, then passes the entry's key
 * and event to a route, which picks the receiver by key: the AuthBloc, the OmniBloc or, for the
 * dashboard, the sink the caller gave. Blocs are looked up from the menu's box, so routing needs
 * the box alive. Events without a receiver are logged and dropped. The glyph lookup also serves
 * the upload cards, and page failures raised by the AuthBloc become snack bars.
 */
#include "dash/view/menu_views.h"

#include "auth/bloc/auth_bloc.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/tour/tour_registry.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/theme_roles.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_divider.h"
#include "widgets/my_icon.h"
#include "widgets/my_menu_row.h"
#include "widgets/my_text.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// An exact, case-sensitive test against the list the caller gives; tellPageFailures uses it for
// notice keys too.
bool isAuthKey(const QString& key, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (key == QLatin1String(k))
            return true;
    return false;
}

MyText* label(const QString& text, std::optional<QRgb> color, std::optional<int> weight, bool enabled = true,
              int maxLines = 1, Qt::Alignment align = Qt::AlignLeft) {
    MyText::Options o;
    o.type = MyTextType::labelLarge;
    o.color = color;
    o.fontWeight = weight;
    o.trueWeight = true;  // the menus' weights are the font's own
    o.maxLines = maxLines;
    o.textAlign = align;
    auto* t = new MyText(text, o);
    if (!enabled)
        t->setObjectName(QStringLiteral("menu.disabled"));
    return t;
}

QWidget* flag(const QString& image) {
    // The models name the flags as the original assets; the kit draws its own.
    const BrandImage& brand = BrandImage::instance();
    // A path containing "/it." gets the Italian flag; every other image gets the English one.
    const QString path = image.contains(QStringLiteral("/it.")) ? brand.flagItalian : brand.flagEnglish;
    auto* picture = new QLabel;
    picture->setFixedSize(18, 14);
    // Scaled until 18 by 14 is covered, so the picture is not distorted: 18 by 12 becomes 21 by
    // 14, and the label cuts the 3 pixels too many.
    picture->setPixmap(
        AbstractImage::picture(path, 18).scaled(18, 14, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    return picture;
}

// Hands the column back unattached: the caller must set it as a layout, on the box itself in
// dashMenu and on the scrolled content in authMenu. The width is fixed here, the height is left to
// the caller.
QWidget* frame(QVBoxLayout*& column, int width, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("menu"));
    box->setFixedWidth(width);
    box->setAutoFillBackground(true);
    QPalette p = box->palette();
    p.setColor(QPalette::Window, argb(AppTheme::theme().cardColor));
    box->setPalette(p);
    column = new QVBoxLayout;
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return box;
}

// Sends the event of a tapped item from the widget that showed it.
const Logger& logger() {
    static const Logger log = Logger::padded(QStringLiteral("MenuViews"), 15);
    return log;
}

// Nothing takes the event: the popup has closed, and that is all the tap does.
void unrouted(const QString& key) { logger().fine(QStringLiteral("MENU.NO.RECEIVER: ") + key); }

void sendToAuth(const QWidget* from, const QString& key, DashEventPtr event) {
    if (AuthBloc* bloc = AuthBloc::of(from))
        bloc->add(std::move(event));
    else
        unrouted(key);
}

void sendToOmni(const QWidget* from, const QString& key, DashEventPtr event) {
    if (OmniBloc* bloc = OmniBloc::of(from))
        bloc->add(std::move(event));
    else
        unrouted(key);
}

// A tap on an item: the popup closes, then the item's event, when it has one, goes where route says.
using Route = std::function<void(const QWidget* from, const QString& key, DashEventPtr event)>;
std::function<void()> onTap(QWidget* box, std::function<void()> closeMenu, QString key, DashEventPtr event,
                            Route route) {
    // The closure holds its own key, event and route, so it does not depend on the entry list; the
    // box is held as a bare pointer and must be alive when the tap begins.
    return [box, closeMenu = std::move(closeMenu), key = std::move(key), event = std::move(event),
            route = std::move(route)] {
        // The box goes with the popup, later: route from it first.
        const QPointer<QWidget> from(box);
        // The QPointer turns null if closing deletes the box at once; the event is then dropped
        // instead of being routed from a dead widget.
        if (closeMenu)
            closeMenu();
        if (event && from)
            route(from, key, event);
    };
}

}  // namespace

IconGlyph menuGlyph(const MenuIcon& icon) {
    const BrandImage& b = BrandImage::instance();
    // The models name the icons of the menus they were drawn with; ours by role.
    static const struct {
        const char* name;
        char32_t code;
        IconGlyph glyph;
    } table[] = {
        {"info-outline", 0, b.information},
        {"support", 0, b.support},
        {"lock-reset", 0, {IconFont::material, "lock_reset"}},
        {"layers-clear", 0, {IconFont::material, "layers_clear"}},
        {"view-week", 0, {IconFont::material, "view_week"}},
        {"view-module", 0, {IconFont::material, "view_module"}},
        {"file-open", 0, b.fileOpen},
        {"", 62642, b.share},
        {"", 61938, b.checkCircle},
        {"", 62875, b.documents},
        {"", 62649, b.settings},
        {"", 62384, b.logout},
    };
    for (const auto& row : table) {
        // A code other than 0 decides alone and the name is ignored, so 62384 gives the logout
        // glyph. Code 0 compares names, and an icon that matches no row gets the information
        // glyph.
        if (icon.codePoint ? icon.codePoint == row.code : icon.name == QLatin1String(row.name))
            return row.glyph;
    }
    return b.information;
}

QWidget* authMenu(const QList<AuthMenuStruct>& items, std::function<void()> closeMenu, int width,
                  const AuthMenuTourSteps& steps, QWidget* parent) {
    QVBoxLayout* column = nullptr;
    QWidget* box = frame(column, width, parent);
    // With its step, the language rows before the first divider are one target.
    QVBoxLayout* languages = nullptr;
    if (steps.lang) {
        auto* group = new QWidget;
        languages = new QVBoxLayout(group);
        languages->setContentsMargins(0, 0, 0, 0);
        languages->setSpacing(0);
        column->addWidget(group);
        TourTarget::attach(group, QStringLiteral("auth.lang"), steps.lang);
    }
    // Row key, then the tour target's name and step; a row whose step is null gets no target.
    const std::pair<const char*, std::pair<const char*, TourStepPtr>> targets[] = {
        {"settings", {"auth.sett", steps.sett}},
        {"support", {"auth.faq", steps.faq}},
        {"password", {"auth.recovery", steps.recovery}},
    };
    for (const AuthMenuStruct& item : items) {
        // Cleared before into is chosen, so the divider itself already goes to the main column,
        // and a second divider changes nothing.
        if (item.type == AuthMenuStructType::divider)
            languages = nullptr;
        QVBoxLayout* into = languages ? languages : column;
        switch (item.type) {
            case AuthMenuStructType::title:
                into->addWidget(label(item.label, std::nullopt, std::nullopt));
                break;
            case AuthMenuStructType::divider:
                into->addWidget(new MyDivider(20));
                break;
            case AuthMenuStructType::item: {
                const QRgb ink = ThemeRoles::menuEntry(item.color(), item.enabled);
                QWidget* leading =
                    item.icon ? new MyIcon(menuGlyph(*item.icon), 24, ink) : (item.image ? flag(*item.image) : nullptr);
                const QString key = item.key.value_or(QString());
                const DashEventPtr event = item.event;
                // The login menus are narrow: an entry takes a second line rather than lose its end,
                // and its row grows with it.
                MyText* text = label(item.label, ink, 500, item.enabled, 2, Qt::AlignLeft | Qt::AlignVCenter);
                QWidget* row = new MyMenuRow(
                    leading, text, item.backgroundColor(), item.splashColor(),
                    onTap(box, closeMenu, key, event, [](const QWidget* from, const QString& k, DashEventPtr e) {
                        // "auth.it", "support" and the others listed go to the AuthBloc; any other
                        // key, the empty one of an entry without a key included, goes to the
                        // OmniBloc.
                        if (isAuthKey(k, {"auth.it", "auth.en", "settings", "support", "password", "guide"}))
                            sendToAuth(from, k, std::move(e));
                        else
                            sendToOmni(from, k, std::move(e));
                    }));
                // An empty alignment lets the text fill its cell; with one set, it could get a
                // width other than the one measured below and wrap differently.
                row->layout()->setAlignment(text, Qt::Alignment());
                // The room the label has: the menu less its margins, the row's and the picture's.
                const int room = width - 16 - 16 - (leading ? leading->sizeHint().width() + 8 : 0);
                // With a menu 200 wide and a picture 24 wide, the room is 200 - 16 - 16 - (24 + 8)
                // = 136. The label's height at that width becomes its minimum, so a wrapped second
                // line is not squeezed out.
                text->setMinimumHeight(text->heightForWidth(room));
                if (item.key)
                    row->setObjectName(QStringLiteral("menu.") + *item.key);
                for (const auto& [rowKey, target] : targets) {
                    if (key == QLatin1String(rowKey) && target.second)
                        TourTarget::attach(row, QLatin1String(target.first), target.second);
                }
                into->addWidget(row);
                break;
            }
        }
    }
    auto* content = new QWidget;
    content->setLayout(column);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // setWidget turns the content's own fill on, so it is cleared afterwards; the box's card
    // colour then shows through.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // Measured at the menu's width, where a long entry wraps.
    box->setFixedHeight(column->hasHeightForWidth() ? column->totalHeightForWidth(width)
                                                    : column->totalSizeHint().height());
    return box;
}

QWidget* dashMenu(const QList<MenuStruct>& items, std::function<void()> closeMenu, int width, MenuSink other,
                  QWidget* parent) {
    QVBoxLayout* column = nullptr;
    QWidget* box = frame(column, width, parent);
    // Set before the rows are added, so that added widgets become children of the box at once.
    box->setLayout(column);
    LocaleService& locale = LocaleService::instance();
    for (const MenuStruct& item : items) {
        // The translation key wins over the plain label; with neither, the text is empty.
        const QString shown = item.labelKey ? locale.translate(*item.labelKey) : item.label.value_or(QString());
        switch (item.type) {
            case MenuStructType::title: {
                QWidget* title = label(shown, std::nullopt, std::nullopt);
                if (item.tooltipKey)
                    customTooltip(title, item.selected ? *item.tooltipKey : *item.tooltipKey + QStringLiteral(".dis"),
                                  QMargins(0, 2, 65, 0), 100);
                column->addWidget(title);
                break;
            }
            case MenuStructType::divider:
                column->addWidget(new MyDivider(20));
                break;
            case MenuStructType::item: {
                QWidget* leading = nullptr;
                if (item.icon) {
                    QPixmap glyph = Icons::pixmap(menuGlyph(*item.icon), 26,
                                                  argb(ThemeRoles::menuEntry(item.iconColor(), item.enabled)));
                    // Half a turn, pixel for pixel: mirrored both ways.
                    if (item.key == QStringLiteral("onlyright"))
                        glyph = QPixmap::fromImage(glyph.toImage().mirrored(true, true));
                    auto* picture = new QLabel;
                    picture->setPixmap(glyph);
                    leading = picture;
                } else if (item.image) {
                    leading = flag(*item.image);
                }
                QWidget* text = label(shown, ThemeRoles::menuEntry(item.color(), item.enabled), 500, item.enabled);
                if (item.tooltipKey) {
                    const QString key = item.selected ? *item.tooltipKey : *item.tooltipKey + QStringLiteral(".dis");
                    const QString test = item.enabled ? *item.tooltipKey : *item.tooltipKey + QStringLiteral(".dis");
                    if (!locale.translate(test).isEmpty())
                        customTooltip(text, key, QMargins(20, 2, 0, 0), 220);
                }
                const QString key = item.key.value_or(QString());
                // A disabled entry loses its event here, so its tap closure does no more than
                // close the popup.
                const DashEventPtr event = item.enabled ? item.event : nullptr;
                QWidget* row = new MyMenuRow(
                    leading, text, item.backgroundColor(), item.splashColor(),
                    onTap(box, closeMenu, key, event, [other](const QWidget* from, const QString& k, DashEventPtr e) {
                        // These five keys go to the AuthBloc even when the caller gave a sink. The
                        // rest go to the sink, or to the OmniBloc when there is none; a sink
                        // answering false has the key logged.
                        if (isAuthKey(k, {"logout", "guide", "hidden", "auth.it", "auth.en"}))
                            sendToAuth(from, k, std::move(e));
                        else if (!other)
                            sendToOmni(from, k, std::move(e));
                        else if (!other(k, std::move(e)))
                            unrouted(k);
                    }));
                if (item.key)
                    row->setObjectName(QStringLiteral("menu.") + *item.key);
                column->addWidget(row);
                break;
            }
        }
    }
    return box;
}

void tellPageFailures(QWidget* view, AuthBloc* bloc) {
    static constexpr const char* kTelling = "quillora.pageFailures";
    // The mark on the view keeps a second call from connecting again, which would show a notice
    // twice; DashTop calls this before each support event it sends.
    if (!bloc || view->property(kTelling).toBool())
        return;
    view->setProperty(kTelling, true);
    // The view is the connection's context, so Qt drops the connection when the view is destroyed
    // and the captured pointer is not used after that.
    QObject::connect(bloc, &AuthBloc::noticeRaised, view, [view](const QString& key) {
        // A hidden view stays quiet, and notices other than these three are passed over.
        if (!view->isVisible() || !isAuthKey(key, {AuthBloc::kNoticeRecoveryFailed, AuthBloc::kNoticeSupportFailed,
                                                   AuthBloc::kNoticeSignInPageFailed}))
            return;
        SnackBar::Options options;
        options.durationMs = SnackBar::kReadMs;
        SnackBar::show(view, LocaleService::instance().translate(key), options);
    });
}
