/*
 * Shows the settings dialog over its parent widget and builds a new settings page for each
 * showing. The frame, title and close icon live as long as the modal, while the page is created
 * and deleted by setShown. Closing runs in a circle: the icon or the layer's close handler calls
 * the host's onClose, and the dialog stays until the host answers with setShown(false). An event
 * filter on the parent keeps the veil and the card in step with its size.
 */
#include "sett/view/settings_modal.h"

#include "auth/bloc/auth_bloc.h"
#include "core/locale_service.h"
#include "sett/view/settings_page.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/theme_roles.h"
#include "widgets/layer_focus.h"
#include "widgets/my_box.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The brand blue of the title and the close icon; on the dark card the dark theme's primary.
QRgb brandBlue() { return ThemeRoles::onCard(BrandColor::instance().primary, ColorRole::primary); }

// The close icon of the card.
class CloseIcon final : public MyIcon {
public:
    CloseIcon(std::function<void()> onTap, QWidget* parent)
        : MyIcon(BrandImage::instance().close, 26, brandBlue(), parent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("settingsClose"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press that is dragged off the icon before the release does not count as a tap.
        if (rect().contains(event->position().toPoint()) && onTap_)
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

}  // namespace

SettingsModal::SettingsModal(Host host, QWidget* parent) : QWidget(parent), host_(std::move(host)) {
    setObjectName(QStringLiteral("settingsModal"));
    setFocusPolicy(Qt::StrongFocus);
    auto* inner = new QWidget;
    MyBoxOptions o;  // in the theme's card colour
    o.radius = 10;
    o.clip = true;
    o.paddingAll = 0;
    card_ = new MyBox(inner, o, QMargins(), this);
    card_->setObjectName(QStringLiteral("settingsCard"));

    auto* header = new QWidget(inner);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 4, 8, 0);
    MyText::Options title;
    title.fontSize = 18;
    title.color = brandBlue();
    title.maxLines = 1;
    row->addWidget(texts_.text(new MyText(QString(), title), l10nKey("modal.settings.title")), 11);
    close_ = new CloseIcon(
        [this] {
            if (host_.onClose)
                host_.onClose();
        },
        header);
    row->addWidget(close_, 1, Qt::AlignRight | Qt::AlignTop);
    header->setGeometry(0, 0, kWidth, 30);
    // The modal starts hidden, so the first setShown(true) differs from the current state and
    // builds the page.
    hide();
    LayerFocus::hold(this, {[this] {
                                if (host_.onClose)
                                    host_.onClose();
                            },
                            {}});
    // The parent's own resize is the only sign that the veil must grow or shrink, and place() is
    // run from the filter.
    if (parent)
        parent->installEventFilter(this);
}

SettingsPage* SettingsModal::page() const { return page_.data(); }

void SettingsModal::setShown(bool visible) {
    // The host calls this on each rebuild; a repeated value must not replace the page, or what the
    // user has typed would be lost.
    if (visible == isVisible())
        return;
    if (!visible) {
        hide();
        // The QPointer turns null with the deletion, so page() returns null until the next
        // showing.
        delete page_;
        return;
    }
    if (!listening_) {
        // What the login machine could not do for the dialog, told while the dialog shows.
        if (AuthBloc* bloc = AuthBloc::of(this)) {
            // The connection outlives a single showing, so the flag keeps a second showing from
            // adding another one and doubling each message. With no bloc found the flag stays
            // false and the next showing tries again.
            listening_ = true;
            connect(bloc, &AuthBloc::noticeRaised, this, [this](const QString& key) {
                if (isVisible() && (key == QLatin1String(AuthBloc::kNoticeLogExportFailed) ||
                                    key == QLatin1String(AuthBloc::kNoticeLogExportNotConfigured) ||
                                    key == QLatin1String(AuthBloc::kNoticeNameRefused)))
                    SnackBar::show(this, LocaleService::instance().translate(key), {});
            });
        }
    }
    texts_.apply();
    auto* inner = static_cast<MyBox*>(card_)->child();
    // The page becomes a child of the card's inner widget, beside the header, and starts at y 30
    // where the header ends.
    page_ = new SettingsPage(host_.hasUnsavedSigned, inner);
    page_->setGeometry(10, 30, kWidth - 20, kHeight - 30);
    page_->show();
    // The parent may have another size than at the last showing, so the geometry is set before the
    // modal appears.
    place();
    // Siblings created after the modal would otherwise lie above the veil.
    raise();
    show();
}

void SettingsModal::place() {
    if (!parentWidget())
        return;
    const QRect area = parentWidget()->rect();
    setGeometry(area);
    // In a parent of 1000 x 700 the card starts at (200, 100). In a parent 500 wide x is -50, so
    // the card stays centred and is cut equally on both sides.
    card_->setGeometry((area.width() - kWidth) / 2, (area.height() - kHeight) / 2, kWidth, kHeight);
}

void SettingsModal::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        texts_.apply();
}

bool SettingsModal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The event is only watched and goes on to the parent, which still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void SettingsModal::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), argb(colorOpacity(BrandColor::instance().slate, 0.4)));
}

// Taps on the veil and keys meant for the page below go nowhere.
void SettingsModal::mousePressEvent(QMouseEvent* event) { event->accept(); }
void SettingsModal::keyPressEvent(QKeyEvent* event) { event->accept(); }
