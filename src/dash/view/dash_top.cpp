/*
 * Lays out the dashboard's top bar and routes what is chosen in it. Four popups are made through
 * one helper, which also stores, where a menu's rows need it, the function that closes that popup.
 * The key text and the dashboard menu add DashChangeEvent to the DashBloc; the bar does not change
 * its own text then but waits for refresh(), which reads the key from SignerSettings again.
 * Support events go to the AuthBloc. The layout, wide or narrow, is fixed at construction, so a
 * change of layout takes a new bar.
 */
#include "dash/view/dash_top.h"

#include "auth/bloc/auth_bloc.h"
#include "core/models/signer_settings.h"
#include "dash/bloc/dash_bloc.h"
#include "dash/bloc/dash_menus.h"
#include "dash/view/menu_views.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/quillora_theme.h"
#include "theme/theme_roles.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/my_button.h"
#include "widgets/my_dashed_divider.h"
#include "widgets/my_icon.h"
#include "widgets/my_shadow.h"
#include "widgets/my_spacing.h"
#include "widgets/my_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr QRgb kClear = 0xFFDC3545;

// The key text: a tap switches between the extended and the hidden dashboard.
class KeyText final : public MyText {
public:
    KeyText(std::function<void()> onTap, QWidget* parent) : MyText(QString(), {}, parent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("dashKey"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press that is dragged off the text before release does nothing.
        if (rect().contains(event->position().toPoint()))
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

// A picture of the brand drawn in one colour, as the globe and settings masks are.
QLabel* tinted(const QString& path, int height, QRgb color) {
    const QSizeF own = AbstractImage::pictureSize(path);
    // The width follows the picture's own proportions: 48 by 24 at height 40 gives 48 * 40 / 24 =
    // 80. A picture with no height is treated as square, which also avoids dividing by zero.
    const int width = own.height() > 0 ? qRound(own.width() * height / own.height()) : height;
    QPixmap picture = AbstractImage::picture(path, width);
    QPainter painter(&picture);
    // SourceIn keeps the picture's transparency and replaces its colours, so the fill takes the
    // shape of the drawing instead of covering the rectangle.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), argb(color));
    // The painter must let go of the pixmap before the label takes it.
    painter.end();
    auto* label = new QLabel;
    label->setPixmap(picture);
    label->setFixedSize(width, height);
    return label;
}

MyText* text(const QString& t, std::optional<int> weight = {}, std::optional<QRgb> color = {},
             MyTextType type = MyTextType::bodyMedium) {
    MyText::Options o;
    o.type = type;
    o.fontWeight = weight;
    o.color = color;
    return new MyText(t, o);
}

// The notifications panel: its content is fixed.
QWidget* notifications(QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("notifications"));
    panel->setFixedWidth(250);
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, argb(AppTheme::theme().cardColor));
    panel->setPalette(p);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 10, 12, 8);
    column->setSpacing(6);
    const QRgb dash = AppTheme::theme().dividerColor;
    column->addWidget(text(QStringLiteral("Notification"), 600));
    column->addWidget(new MyDashedDivider(dash));
    for (const auto& [title, body] : {std::pair{"Your order is received", "Order #1232 is ready to deliver"},
                                      std::pair{"Account Security ", "Your account password changed 1 hour ago"}}) {
        column->addWidget(text(QString::fromLatin1(title), 500));
        column->addWidget(text(QString::fromLatin1(body), std::nullopt, std::nullopt, MyTextType::bodySmall));
    }
    column->addWidget(new MyDashedDivider(dash));
    auto* buttons = new QHBoxLayout;
    for (const auto& [label, color] :
         {std::pair{"View All", QuilloraTheme::theme().primaryColor}, std::pair{"Clear", kClear}}) {
        MyButtonOptions o;
        o.buttonType = MyButtonType::text;
        o.backgroundColor = color;
        o.onPressed = [] {};
        buttons->addWidget(new MyButton(
            text(QString::fromLatin1(label), 500, ThemeRoles::onCard(color, ThemeRoles::roleOf(color))), o));
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Its texts wrap at the panel's width, so it is as high as they need there.
    panel->setFixedHeight(column->totalHeightForWidth(panel->width()));
    return panel;
}

}  // namespace

DashTop::DashTop(DashBloc* bloc, bool narrow, QWidget* parent) : QWidget(parent), bloc_(bloc), narrow_(narrow) {
    setObjectName(QStringLiteral("dashTop"));
    // The height is 50 in the wide layout and 50 + 40 = 90 in the narrow one; the row's top margin
    // takes the extra 40, so the controls keep a band of 50.
    setFixedHeight(kHeight + (narrow ? kNarrowDrop : 0));
    const BrandColor& brand = BrandColor::instance();
    const BrandImage& images = BrandImage::instance();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, narrow ? kNarrowDrop : 0, 16, 0);
    row->setSpacing(16);

    auto* left = new QWidget;
    left->setFixedWidth(200);
    auto* leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(0, 0, 0, 0);
    leftRow->setSpacing(24);
    // Dashboard entries the login machine does not take switch the cards in place; support goes to
    // the login machine, which opens its page; preferences need the workspace and do nothing here.
    MenuSink sink = [this](const QString&, DashEventPtr event) {
        // Answering true means the event was taken. On false, also when the bloc it needs is gone,
        // dashMenu logs the key and nothing else happens. The event is moved only on the way to a
        // bloc, so the second test still finds it.
        if (dynamic_cast<const DashChangeEvent*>(event.get()) && bloc_) {
            bloc_->add(std::move(event));
            return true;
        }
        AuthBloc* auth = AuthBloc::of(this);
        if (dynamic_cast<const OnToPageSupport*>(event.get()) && auth) {
            // Connected before the event goes out, so that a failure notice already has a
            // listener; repeated calls connect once.
            tellPageFailures(this, auth);
            auth->add(std::move(event));
            return true;
        }
        return false;
    };
    // closeDashboard_ is read when the builder runs, not here: dashMenu gets a copy of whatever
    // function the popup has registered by then.
    dashboard_ = popup(
        new MyIcon(images.dashboard, 30, brand.accent), 0, narrow ? -2 : -5,
        [this, sink](QWidget* parent) {
            return dashMenu(DashMenus::instance().layouts, closeDashboard_, 230, sink, parent);
        },
        &closeDashboard_);
    dashboard_->setObjectName(QStringLiteral("dashboardMenu"));
    leftRow->addWidget(dashboard_, 0, Qt::AlignVCenter);
    key_ = new KeyText(
        [this] {
            // Any key but "extended" leads to "extended", so from "essential" a tap goes there,
            // and further taps do not lead back to "essential".
            const QString next = SignerSettings::instance().dashKey == QLatin1String("extended")
                                     ? QStringLiteral("hidden")
                                     : QStringLiteral("extended");
            if (bloc_)
                bloc_->add(std::make_shared<const DashChangeEvent>(next));
        },
        this);
    leftRow->addWidget(key_, 1, Qt::AlignVCenter);
    row->addWidget(left);
    row->addStretch(1);

    auto* help = narrow ? new MyIcon({IconFont::material, "help_outline"}, 24, brand.accent)
                        : new MyIcon({IconFont::material, "help"}, 24, brand.accent);
    help->setObjectName(QStringLiteral("help"));
    row->addWidget(help);
    // No close function is kept, as nothing in the panel closes the popup itself.
    notifications_ = popup(
        new MyIcon({IconFont::material, narrow ? "notifications_none" : "notifications"}, 18, brand.accent), -120, 0,
        [](QWidget* parent) { return notifications(parent); }, nullptr);
    notifications_->setObjectName(QStringLiteral("notificationsButton"));
    row->addWidget(notifications_);
    QWidget* globe = narrow ? static_cast<QWidget*>(new MyIcon({IconFont::material, "language"}, 24, brand.accent))
                            : tinted(images.globeImage, 40, brand.accent);
    // The empty sink makes dashMenu send entries it does not route to the AuthBloc on to the
    // OmniBloc.
    language_ = popup(
        globe, narrow ? -90 : -20, narrow ? -6 : 8,
        [this](QWidget* parent) { return dashMenu(DashMenus::instance().languages, closeLanguage_, 130, {}, parent); },
        &closeLanguage_);
    language_->setObjectName(QStringLiteral("languageMenu"));
    row->addWidget(language_);
    QWidget* gear = narrow ? static_cast<QWidget*>(new MyIcon(images.settings, 24, brand.accent))
                           : tinted(images.settingsImage, 40, brand.accent);
    // Same routing as the language menu, with a close function of its own so that a row closes the
    // popup it sits in.
    settings_ = popup(
        gear, narrow ? -110 : -90, narrow ? -6 : 8,
        [this](QWidget* parent) { return dashMenu(DashMenus::instance().settings, closeSettings_, 150, {}, parent); },
        &closeSettings_);
    settings_->setObjectName(QStringLiteral("settingsMenu"));
    row->addWidget(settings_);
    refresh();
}

// Wraps a button in a popup. close, when given, points to a member of this bar that receives the
// closing function; it must stay valid as long as the popup may register one, so a local will not
// do.
CustomPopupMenu* DashTop::popup(QWidget* button, double dx, double dy, std::function<QWidget*(QWidget*)> content,
                                std::function<void()>* close) {
    CustomPopupMenuOptions o;
    o.dx = dx;
    o.dy = dy;
    o.menuBuilder = std::move(content);
    if (close)
        o.registerClose = [close](std::function<void()> closeMenu) { *close = std::move(closeMenu); };
    return new CustomPopupMenu(button, o);
}

QWidget* DashTop::keyText() const { return key_; }

// Called by the page when the dashboard's state changes, as well as from the constructor.
void DashTop::refresh() { key_->setText(SignerSettings::instance().dashKey); }

void DashTop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), argb(ThemeRoles::page(BrandColor::instance().surface)));
    // A light shadow along the bottom edge, growing towards the right.
    const QRgb shadow = AppTheme::theme().shadowColor;
    // Left of a quarter of the width the gradient keeps its first, clear stop. At 800 pixels it
    // begins at 200, reaches alpha 20 at 500 and 40 at the right edge.
    QLinearGradient shade(width() / 4.0, 0, width(), 0);
    shade.setColorAt(0, argb(colorAlpha(shadow, 0)));
    shade.setColorAt(1, argb(colorAlpha(shadow, 40)));
    painter.fillRect(QRect(0, height() - 3, width(), 3), shade);
}
