/*
 * A button around one child that paints its own shadow, fill, overlay, border and focus ring. Its
 * look is worked out at each paint from the options and from whether it is enabled, held down or
 * hovered, so a change of state needs only update(). The child's colours are different:
 * applyForeground pushes them into the palette and the label, and the setters call it after
 * changing an option. Whether the button is enabled follows from having an onPressed callback.
 */
#include "widgets/my_button.h"

#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/theme_roles.h"
#include "widgets/my_shadow.h"
#include "widgets/my_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int kShadowRoom = MyButton::kShadowRoom;

}  // namespace

QString toString(MyButtonType type) {
    // Indexed by the enumerator's value, so the names must keep the enum's order and a new type
    // needs an entry.
    static const char* const names[] = {"elevated", "outlined", "text"};
    return QStringLiteral("MyButtonType.") + QLatin1String(names[static_cast<int>(type)]);
}

MyButton::MyButton(QWidget* child, MyButtonOptions options, QWidget* parent)
    : QAbstractButton(parent), child_(child), options_(std::move(options)) {
    auto* layout = new QHBoxLayout(this);
    const QMargins padding = options_.padding.value_or(QMargins(12, 6, 12, 6));
    // A text button casts no shadow and needs no room for one. paintEvent makes the same choice,
    // and the two must agree or the child would sit off the painted face.
    const int room = options_.buttonType == MyButtonType::text ? 0 : kShadowRoom;
    layout->setContentsMargins(padding + QMargins(room, room, room, room));
    layout->setSpacing(0);
    if (child_) {
        // Presses on the child fall through to the button, which would otherwise miss them.
        child_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(child_, 0, Qt::AlignCenter);
    }
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setOnPressed(options_.onPressed);
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    // Reads the callback at the time of the click, so one replaced through setOnPressed works
    // without connecting again.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (options_.onPressed)
            options_.onPressed();
    });
}

void MyButton::setOnPressed(std::function<void()> onPressed) {
    options_.onPressed = std::move(onPressed);
    // Must come before applyForeground, which picks the label's ink by the enabled state.
    setEnabled(bool(options_.onPressed));
    applyForeground();
    update();
}

void MyButton::setBackgroundColor(std::optional<QRgb> color) {
    // Without a colour, base() falls back to the theme's primary; the foreground is derived from
    // it too for a text button, hence the call below.
    options_.backgroundColor = color;
    applyForeground();
    update();
}

void MyButton::setBorder(std::optional<QRgb> color, double width) {
    options_.borderColor = color;
    options_.borderWidth = width;
    applyForeground();
    update();
}

QRgb MyButton::base() const { return options_.backgroundColor.value_or(AppTheme::theme().colorScheme.primary); }

double MyButton::radius() const { return options_.radius.value_or(MyConstant::constant().buttonRadius); }

double MyButton::currentElevation() const {
    if (options_.buttonType != MyButtonType::elevated)
        return 0;
    const double e = options_.elevation.value_or(1);
    if (!isEnabled())
        return 0;
    // Asked before hovering, as a pressed button is usually hovered too. An elevation of 2 gives 4
    // while pressed, 3 while hovered and 2 at rest.
    if (isDown())
        return 2 * e;
    if (hovered_)
        return 1.5 * e;
    return e;
}

std::optional<QRgb> MyButton::currentBackground() const {
    switch (options_.buttonType) {
        // An elevated button has a fill in either state; applyForeground relies on that when it
        // dereferences the result.
        case MyButtonType::elevated:
            return isEnabled() ? base() : colorAlpha(base(), 100);
        case MyButtonType::outlined:
            return options_.backgroundColor;
        case MyButtonType::text:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QRgb> MyButton::currentOverlay() const {
    if (!isEnabled() || (!isDown() && !hovered_))
        return std::nullopt;
    QRgb overlay;
    if (options_.splashColor)
        overlay = *options_.splashColor;
    else if (options_.buttonType == MyButtonType::elevated)
        overlay = colorAlpha(AppTheme::theme().colorScheme.onPrimary, 36);
    else
        overlay = colorAlpha(base(), 40);
    // Hovering shows half of what pressing shows.
    return isDown() ? overlay : colorAlpha(overlay, qAlpha(overlay) / 2);
}

QRgb MyButton::foreground() const {
    switch (options_.buttonType) {
        case MyButtonType::elevated:
            return AppTheme::theme().colorScheme.onPrimary;
        case MyButtonType::outlined:
            return colorAlpha(options_.borderColor.value_or(base()), 40);
        case MyButtonType::text:
            return base();
    }
    return base();
}

void MyButton::applyForeground() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, argb(foreground()));
    p.setColor(QPalette::ButtonText, argb(foreground()));
    setPalette(p);
    // A disabled filled button fades its fill; a label that no longer reads on it takes an ink
    // that does, and gets its own colour back with the button.
    auto* label = qobject_cast<MyText*>(child_);
    if (!label || options_.buttonType != MyButtonType::elevated)
        return;
    // While a substitute ink is on, the saved colour is the label's own. Reading the label instead
    // would make a second call on a disabled button take the substitute for the original.
    const QRgb own = enabledLabel_.value_or(label->style().color);
    // The disabled fill is faded, so the contrast is measured on what it gives over the card
    // colour.
    const QRgb fill = ThemeRoles::over(*currentBackground(), AppTheme::theme().cardColor);
    if (!isEnabled() && ThemeRoles::contrast(own, fill) < ThemeRoles::kLargeContrast) {
        enabledLabel_ = own;
        label->setColor(ThemeRoles::textOn(fill));
    } else if (enabledLabel_) {
        label->setColor(*enabledLabel_);
        enabledLabel_.reset();
    }
}

QSize MyButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(); }

void MyButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MyButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MyButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void MyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int room = options_.buttonType == MyButtonType::text ? 0 : kShadowRoom;
    const QRectF box = QRectF(rect()).adjusted(room, room, -room, -room);
    const double r = options_.buttonType == MyButtonType::text ? 4 : radius();

    const double e = currentElevation();
    // The shadow goes first, so that the fill, the overlay and the border lie on top of it.
    if (e > 0) {
        const MyShadow shadow = MyShadow::surface(e, options_.shadowColor.value_or(base()));
        ShadowPainter::paint(painter, box, r, false, shadow, shadow.paintColor());
    }
    QPainterPath shape;
    shape.addRoundedRect(box, r, r);
    if (const auto background = currentBackground())
        painter.fillPath(shape, argb(*background));
    if (const auto overlay = currentOverlay())
        painter.fillPath(shape, argb(*overlay));
    if (options_.buttonType != MyButtonType::text && options_.borderColor) {
        const double w = options_.borderWidth;
        painter.setPen(QPen(argb(*options_.borderColor), w));
        painter.drawRoundedRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), r, r);
    }
    if (ring_.shown(this)) {
        // In the room around the face; where the parent cuts that room off (the header's
        // commands abut), along the face's own edge.
        QRect around = rect();
        // The parent's corner in the button's coordinates: for a button at x -3 it is 3, so the
        // ring starts where the parent does.
        if (const QWidget* parent = parentWidget())
            around &= QRect(mapFromParent(QPoint(0, 0)), parent->size());
        // Uncut, the ring runs room outside the face, and its radius grows by as much to keep the
        // corners parallel; cut on any side, it keeps the face's radius.
        FocusRing::paint(painter, QRectF(around), around == rect() ? r + room : r);
    }
}

void MyButton::focusInEvent(QFocusEvent* event) {
    ring_.focusIn(event);
    QAbstractButton::focusInEvent(event);
}

void MyButton::keyPressEvent(QKeyEvent* event) {
    // A repeat from a held Enter is no new click and goes to the base class, which also handles
    // Space.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        // Accepted before click(), which runs the caller's onPressed; nothing of the event or the
        // button is used after it.
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
