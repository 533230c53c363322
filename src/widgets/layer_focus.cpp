#include "widgets/layer_focus.h"

#include "widgets/focus_ring.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShowEvent>

QList<LayerFocus*> LayerFocus::open_;
QPointer<QWidget> LayerFocus::returning_;

namespace {

bool isKeyboardEvent(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride ||
           type == QEvent::InputMethod;
}

bool tabStop(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !widget->focusProxy();
}

// The first control after from in the window's focus chain that takes Tab and passes test.
QWidget* firstTabStop(QWidget* from, const std::function<bool(const QWidget*)>& test) {
    QWidget* w = from;
    while ((w = w->nextInFocusChain()) && w != from)
        if (tabStop(w) && test(w))
            return w;
    return nullptr;
}

// Whether a is drawn above b: of the two widgets on their ways up that are siblings under the
// closest common ancestor, a's comes later (raise() moves a widget to the end of its siblings).
bool drawnAbove(const QWidget* a, const QWidget* b) {
    for (const QWidget* x = a; x->parentWidget(); x = x->parentWidget()) {
        const QWidget* parent = x->parentWidget();
        if (!parent->isAncestorOf(b))
            continue;
        const QWidget* y = b;
        while (y->parentWidget() != parent)
            y = y->parentWidget();
        return parent->children().indexOf(x) > parent->children().indexOf(y);
    }
    return false;
}

}  // namespace

LayerFocus* LayerFocus::hold(QWidget* layer, Options options) {
    followInput();  // from before the first press that opens a layer
    return new LayerFocus(layer, std::move(options));
}

LayerFocus::LayerFocus(QWidget* layer, Options options) : QObject(layer), layer_(layer), options_(std::move(options)) {
    layer->installEventFilter(this);
    if (layer->isVisible())
        engage();
}

LayerFocus::~LayerFocus() {
    if (!engaged_)
        return;
    // The layer goes while it shows: the focus it held goes back.
    leave();
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == layer_ || layer_->isAncestorOf(focus))
        giveBack(before_, layer_->window());
}

void LayerFocus::engage() {
    if (engaged_)
        return;
    engaged_ = true;
    QWidget* window = layer_->window();
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window)
        focus = window->focusWidget();
    if (!focus && returning_ && returning_->window() == window)
        focus = returning_;
    before_ = focus && !inside(focus) ? focus : nullptr;
    // A layer inside this one may have shown first (children are shown before their parent is
    // told): it stays above, and knows where the focus was.
    qsizetype at = open_.size();
    for (qsizetype i = 0; i < open_.size(); ++i)
        if (inside(open_[i]->layer_)) {
            at = i;
            if (!before_)
                before_ = open_[i]->before_;
            break;
        }
    // One already open above this one keeps the keys.
    for (qsizetype i = 0; i < at; ++i)
        if (open_[i]->layer_->window() == window && drawnAbove(open_[i]->layer_, layer_)) {
            at = i;
            break;
        }
    open_.insert(at, this);
    qApp->installEventFilter(this);
    followInput();  // sees the keys this filter takes
    takeFocus();
}

void LayerFocus::leave() {
    engaged_ = false;
    open_.removeAll(this);
    qApp->removeEventFilter(this);
}

void LayerFocus::release() {
    if (!engaged_)
        return;
    // Qt may have moved the focus beneath already, to the next control of the window, when the
    // layer's own controls hid before it: a layer that held the keys gives them back all the same.
    const bool held = holdsKeys();
    // The layer hears of its hiding before Qt moves a focus inside it on to the next control of
    // the window, which would select the text of a field beneath: it goes nowhere until given
    // back, and a layer opened before then returns it where this one would.
    if (QWidget* focus = QApplication::focusWidget(); held && focus && inside(focus)) {
        returning_ = before_;
        focus->clearFocus();
    }
    leave();
    // Layers inside this one go with it; one opened over it that came from one of its controls
    // goes back where this one came from.
    for (LayerFocus* other : QList<LayerFocus*>(open_))
        if (inside(other->layer_))
            other->leave();
    for (LayerFocus* other : std::as_const(open_))
        if (other->before_ && inside(other->before_))
            other->before_ = before_;
    QWidget* window = layer_->window();
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window)
        focus = window->focusWidget();
    // Closed from the button that opened it, the keys stay on the button.
    if (focus && !inside(focus) && reaches(focus))
        return;
    if (held || !focus || inside(focus))
        giveBack(before_, window);
}

void LayerFocus::giveBack(QPointer<QWidget> control, QPointer<QWidget> window) {
    // Once the events of the going are over: a layer may go while the page beneath is being
    // taken down, and none of its widgets may take the focus then.
    QMetaObject::invokeMethod(
        qApp,
        [control, window] {
            returning_ = nullptr;
            if (!window)
                return;
            LayerFocus* top = nullptr;
            for (auto it = open_.crbegin(); it != open_.crend() && !top; ++it)
                if ((*it)->layer_->window() == window)
                    top = *it;
            const bool usable = control && control->window() == window && control->isVisible() && control->isEnabled();
            // A layer that held the keys itself (opened by a tap) draws no ring: after a key its
            // first control takes them.
            if (top && (!(usable && top->inside(control)) || (control == top->layer_ && keysInUse())))
                top->takeFocus();
            else if (usable)
                // After a key the control shows its ring, so that the user sees where the keys go
                // now; after a tap it shows it as it did before, as when a popup closes.
                control->setFocus(keysInUse() ? Qt::OtherFocusReason : Qt::PopupFocusReason);
            else if (QWidget* first = top ? nullptr : firstTabStop(window, [](const QWidget*) { return true; }))
                // Nobody held the focus, or the control went: the window's first control takes
                // it, as when the window becomes active, or with its ring after a key.
                first->setFocus(keysInUse() ? Qt::OtherFocusReason : Qt::ActiveWindowFocusReason);
        },
        Qt::QueuedConnection);
}

void LayerFocus::takeFocus() {
    if (!holdsKeys())
        return;
    QWidget* focus = layer_->window()->focusWidget();
    if (focus && focus != layer_ && inside(focus) && focus->isVisible())
        return;
    QWidget* target = options_.initial ? options_.initial() : nullptr;
    if (!target || !inside(target) || !target->isVisible() || !target->isEnabled())
        target = firstControl();
    // Opened by a tap, the layer's control holds the keys without its ring until they are used.
    target->setFocus(keysInUse() ? Qt::OtherFocusReason : Qt::MouseFocusReason);
}

bool LayerFocus::holdsKeys() const {
    if (!engaged_)
        return false;
    const QWidget* window = layer_->window();
    for (auto it = open_.crbegin(); it != open_.crend(); ++it)
        if ((*it)->layer_->window() == window)
            return *it == this;
    return false;
}

bool LayerFocus::inside(const QWidget* widget) const { return widget == layer_ || layer_->isAncestorOf(widget); }

bool LayerFocus::reaches(const QWidget* widget) const {
    if (inside(widget))
        return true;
    const QWidget* opener = options_.opener ? options_.opener() : nullptr;
    return opener && widget && (widget == opener || opener->isAncestorOf(widget));
}

bool LayerFocus::takesTab(const QWidget* widget) const {
    return widget != layer_ && reaches(widget) && tabStop(widget);
}

QWidget* LayerFocus::firstControl() const {
    QWidget* first = firstTabStop(layer_, [this](const QWidget* w) { return inside(w); });
    return first ? first : layer_;
}

void LayerFocus::cycle(QWidget* from, bool forward) {
    // The window's focus chain is a ring: the next of the layer's controls after the last is
    // its first again.
    const Qt::FocusReason reason = forward ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    QWidget* w = from;
    while ((w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) && w != from)
        if (takesTab(w)) {
            w->setFocus(reason);
            return;
        }
    // Its only control: taken again, so that it shows its ring as Tab gives it.
    if (from->hasFocus() && from != layer_) {
        from->clearFocus();
        from->setFocus(reason);
    }
}

bool LayerFocus::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == layer_ && (type == QEvent::Show || type == QEvent::Hide)) {
        // A minimised window hides and shows its children without them going.
        if (!event->spontaneous())
            type == QEvent::Show ? engage() : release();
        return false;
    }
    const bool wheel = type == QEvent::Wheel && !options_.wheelThrough;
    if ((!wheel && !isKeyboardEvent(type)) || !watched->isWidgetType() || !holdsKeys())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != layer_->window())
        return false;  // a menu or a dialog of its own
    if (!reaches(widget)) {
        // Beneath the layer: a key or the wheel that got this far goes no further, and a focus
        // that slipped down comes back up.
        event->accept();
        if (type == QEvent::KeyPress && !reaches(layer_->window()->focusWidget()))
            takeFocus();
        return true;
    }
    if (type != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            cycle(widget, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        case Qt::Key_Escape:
            if (auto escape = options_.onEscape)
                escape();
            return true;
        default:
            return false;
    }
}
