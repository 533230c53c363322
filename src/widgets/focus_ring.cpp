/*
 * Tracks whether the keyboard or the pointer was used last, and draws a focus ring around controls
 * that hold the keyboard. One event filter on the application remembers the kind of the last
 * press, and keysInUse reads it. Each KeyControl belongs to its control and filters its events: a
 * focus-in first updates the FocusRing state, then place() asks that state whether a RingLayer has
 * to be shown, moved or hidden. The follower has to be started by followInput before the presses
 * that matter, as keysInUse answers false until then.
 */
#include "widgets/focus_ring.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>

// When the window becomes active the flag can only be cleared: a ring that was showing stays, and
// a hidden one comes out if the last press was a key. A popup's reason leaves the flag as it was,
// and for the others only a mouse click hides the ring.
void FocusRing::focusIn(const QFocusEvent* event) {
    // The window coming back or a layer closing returns the focus as it was given; the window
    // coming back after a key (a file dialog closed with Enter) shows where the keys are now, as
    // a control focused while the window was not active was told nothing.
    if (event->reason() == Qt::ActiveWindowFocusReason)
        hidden_ = hidden_ && !keysInUse();
    else if (event->reason() != Qt::PopupFocusReason)
        hidden_ = event->reason() == Qt::MouseFocusReason;
}

bool FocusRing::shown(const QWidget* control) const { return control->hasFocus() && !hidden_; }

void FocusRing::paint(QPainter& painter, const QRectF& box, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(argb(AppTheme::theme().colorScheme.primary), 2));
    // The pen is 2 wide and centred on its path, so moving the path in by 1 keeps the whole stroke
    // within box.
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

namespace {

constexpr int kRingGap = 3;

class LastPress final : public QObject {
public:
    using QObject::QObject;
    bool byKeys = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Other events, releases among them, leave the flag as the last press set it.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)
            byKeys = event->type() == QEvent::KeyPress;
        return false;
    }
};

// The ring of a key control, drawn above it in its parent; the pointer goes through it.
class RingLayer final : public QWidget {
public:
    explicit RingLayer(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        FocusRing::paint(painter, QRectF(rect()), std::min(8.0, std::min(width(), height()) / 2.0));
    }
};

// Gives the focus to a control once it shows.
class FocusOnShow final : public QObject {
public:
    // Owned by the control, so a control that goes before it ever shows takes this waiting filter
    // with it.
    explicit FocusOnShow(QWidget* control) : QObject(control) { control->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            static_cast<QWidget*>(watched)->setFocus(Qt::OtherFocusReason);
            // Only the first showing counts. The deletion is put off because Qt is still calling
            // this very filter.
            deleteLater();
        }
        return false;
    }
};

// The ring of a control, and with onKey its keys.
class KeyControl final : public QObject {
public:
    KeyControl(QWidget* control, std::function<void()> onKey, QWidget* around)
        : QObject(control), control_(control), around_(around ? around : control), onKey_(std::move(onKey)) {
        if (onKey_)
            control->setFocusPolicy(Qt::TabFocus);
        control->installEventFilter(this);
        // The ring is measured from around_, whose own moves and resizes would otherwise leave it
        // behind.
        if (around_ != control_)
            around_->installEventFilter(this);
    }
    // The ring is a child of the control's parent and would outlive the control. If the parent
    // deleted it first, the QPointer is null and the delete does nothing.
    ~KeyControl() override { delete ring_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::FocusIn:
                // A focus-in of around_ says nothing about the control's focus. The state is
                // updated before place(), which reads it.
                if (watched == control_)
                    state_.focusIn(static_cast<QFocusEvent*>(event));
                place();
                break;
            case QEvent::FocusOut:
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ParentChange:
                place();
                break;
            case QEvent::KeyPress:
                if (watched == control_ && onKey_)
                    return keyPress(static_cast<QKeyEvent*>(event));
                break;
            default:
                break;
        }
        return false;
    }

private:
    bool keyPress(QKeyEvent* key) {
        const int k = key->key();
        // The keypad's Enter carries KeypadModifier, so that one is masked out; with Ctrl, Shift
        // or another modifier the key goes on to the control.
        if ((k != Qt::Key_Space && k != Qt::Key_Return && k != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        key->accept();
        // A held key repeats, but onKey_ runs for the first press only; the repeats are still
        // taken.
        if (!key->isAutoRepeat() && control_->isEnabled())
            onKey_();  // may take the control away
        return true;
    }

    void place() {
        QWidget* parent = control_->parentWidget();
        const bool shown = parent && control_->isVisible() && state_.shown(control_);
        if (!shown) {
            if (ring_)
                ring_->hide();
            return;
        }
        // The control has moved to another parent: the ring must be its sibling there, so the old
        // one is dropped and made again.
        if (ring_ && ring_->parentWidget() != parent) {
            delete ring_;
            ring_ = nullptr;
        }
        if (!ring_)
            ring_ = new RingLayer(parent);
        const QRect box(around_->mapTo(parent, QPoint(0, 0)), around_->size());
        // A control at (2, 10) of 40 x 20 gives a ring at (-1, 7) of 46 x 26; the parent's left
        // edge then cuts it to x 0 and 45 wide.
        ring_->setGeometry(box.adjusted(-kRingGap, -kRingGap, kRingGap, kRingGap) & parent->rect());
        ring_->raise();
        ring_->show();
    }

    QWidget* control_;
    QWidget* around_;
    std::function<void()> onKey_;
    FocusRing state_;
    QPointer<RingLayer> ring_;
};

}  // namespace

static QPointer<LastPress>& lastPress() {
    static QPointer<LastPress> last;
    return last;
}

bool keysInUse() { return lastPress() && lastPress()->byKeys; }

void followInput() {
    QPointer<LastPress>& last = lastPress();
    if (!qApp)
        return;
    // The application owns the follower; the QPointer turns null when it goes, so no stale pointer
    // is used here.
    if (!last)
        last = new LastPress(qApp);
    qApp->installEventFilter(last);  // again: the newest filter sees an event first
}

void keyControl(QWidget* control, std::function<void()> onKey, QWidget* ringAround) {
    followInput();  // from before the first press the control could take
    new KeyControl(control, std::move(onKey), ringAround);
}

void focusRing(QWidget* control) { new KeyControl(control, {}, nullptr); }

QString focusedName(const QWidget* container) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && container->isAncestorOf(focus) ? focus->objectName() : QString();
}

void refocus(QWidget* container, const QString& name) {
    // A null name, as focusedName returns when nothing inside has the focus, would make findChild
    // match any widget.
    QWidget* control = name.isEmpty() ? nullptr : container->findChild<QWidget*>(name);
    if (!control)
        return;
    if (control->isVisible())
        control->setFocus(Qt::OtherFocusReason);
    else
        new FocusOnShow(control);
}
