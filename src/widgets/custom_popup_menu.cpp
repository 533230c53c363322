/*
 * Turns a widget into a button whose menu opens as two child layers of the window, a barrier and
 * the menu above it. Taps, keys and barrier presses on the button go through toggle, which opens
 * or closes and then tells onChange; openMenu and closeMenu change the state without telling it.
 * open_ keeps a second pair of layers from being built, and closeMenu resets it together with both
 * pointers.
 */
#include "widgets/custom_popup_menu.h"

#include "core/opened_from.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "widgets/focus_ring.h"
#include "widgets/layer_focus.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The faint layer under an open menu.
class Barrier : public QWidget {
public:
    Barrier(QWidget* window, std::function<void(QPoint)> onPress) : QWidget(window), onPress_(std::move(onPress)) {
        // Starts at the window's own origin, so that the points it reports can be compared with
        // the button's rectangle in window coordinates.
        setGeometry(window->rect());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), argb(colorAlpha(AppTheme::theme().colorScheme.onBackground, 12)));
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();  // swallowed: nothing below sees it
        onPress_(event->position().toPoint());
    }
    // Left unaccepted, the release would pass on to the parent, the window.
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::function<void(QPoint)> onPress_;
};

}  // namespace

QString toString(CustomPopupMenuPlacement) { return QStringLiteral("CustomPopupMenuPlacement.bottom"); }

CustomPopupMenu::CustomPopupMenu(QWidget* child, CustomPopupMenuOptions options, QWidget* parent)
    : QWidget(parent), child_(child), options_(std::move(options)) {
    setObjectName(QStringLiteral("popup-button"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child_) {
        child_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(child_);
        // The child is the button's look: the button is the one control the keys reach.
        child_->setFocusPolicy(Qt::NoFocus);
        for (QWidget* inner : child_->findChildren<QWidget*>())
            inner->setFocusPolicy(Qt::NoFocus);
    }
    setCursor(Qt::PointingHandCursor);
    keyControl(this, [this] { toggle(Opener::keys); });
    // The owner may keep these closures longer than the button lives: the QPointer turns a late
    // call into nothing.
    if (options_.registerClose)
        options_.registerClose([self = QPointer<CustomPopupMenu>(this)] {
            if (self)
                self->closeMenu();
        });
    if (options_.registerOpen)
        options_.registerOpen([self = QPointer<CustomPopupMenu>(this)] {
            if (self)
                self->openMenu();
        });
}

CustomPopupMenu::~CustomPopupMenu() {
    // Both layers are children of the window, not of the button, so they would outlive it. Where
    // the window has deleted one already, its QPointer is null and the delete does nothing.
    delete menu_;
    delete barrier_;
}

// The left and top limits are applied last, so they win. In an area of 400 by 300, a menu of 150
// by 200 aimed at (300, 250) moves to (242, 92); one 390 wide would get x = 2 and is put back to
// 8.
QPoint CustomPopupMenu::position(QSize area, QSize menuSize, QPointF target) {
    double x = target.x(), y = target.y();
    if (x + menuSize.width() > area.width() - kMargin)
        x = area.width() - menuSize.width() - kMargin;
    if (x < kMargin)
        x = kMargin;
    if (y + menuSize.height() > area.height() - kMargin)
        y = area.height() - menuSize.height() - kMargin;
    if (y < kMargin)
        y = kMargin;
    return QPointF(x, y).toPoint();
}

void CustomPopupMenu::openMenu() { open(Opener::program); }

void CustomPopupMenu::open(Opener opener) {
    if (open_)
        return;
    QWidget* overlay = window();
    if (overlay == this || !options_.menuBuilder)
        return;
    const QPoint buttonTopLeft = mapTo(overlay, QPoint(0, 0));
    const QRect button(buttonTopLeft, size());
    barrier_ = new Barrier(overlay, [this, button](QPoint at) {
        // A press on the button itself is the button's tap.
        if (button.contains(at))
            toggle();
        else
            closeMenu();
    });
    // Layers of the window: what they send finds its machine above the button.
    OpenedFrom::set(barrier_, this);
    barrier_->show();
    barrier_->raise();

    // Raised after the barrier, so that the menu lies on top. Where the builder gives nullptr, the
    // barrier stands alone and still counts as open until it is closed.
    menu_ = options_.menuBuilder(overlay);
    if (menu_) {
        menu_->setParent(overlay);
        OpenedFrom::set(menu_, this);
        menu_->adjustSize();
        const QSize menuSize = menu_->size().boundedTo(overlay->size());
        menu_->resize(menuSize);
        const QPointF target(buttonTopLeft.x() + options_.dx, buttonTopLeft.y() + height() + options_.dy);
        menu_->move(position(overlay->size(), menuSize, target));
        menu_->show();
        menu_->raise();
        if (opener != Opener::program) {
            // Opened by a tap, the menu itself takes the keys, so that the first Tab reaches the
            // first entry.
            QPointer<QWidget> menu = menu_;
            LayerFocus::hold(menu_, {[this] { closeMenu(); },
                                     [menu, opener]() -> QWidget* { return opener == Opener::tap ? menu : nullptr; }});
        }
    }
    open_ = true;
}

void CustomPopupMenu::closeMenu() {
    // Later, as the barrier may be handling the press that closes it.
    for (QWidget* layer : {menu_.data(), barrier_.data()}) {
        if (layer) {
            layer->hide();
            layer->deleteLater();
        }
    }
    // Cleared at once, though the layers are deleted only later from the event loop: a new opening
    // may come before that and must not touch the old pair.
    menu_ = nullptr;
    barrier_ = nullptr;
    open_ = false;
}

void CustomPopupMenu::toggle() { toggle(Opener::tap); }

void CustomPopupMenu::toggle(Opener opener) {
    if (open_) {
        closeMenu();
        if (options_.onChange)
            options_.onChange(false);
    } else {
        open(opener);
        if (options_.onChange)
            options_.onChange(true);
    }
}

void CustomPopupMenu::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the button, after dragging off it, is no tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        toggle();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
