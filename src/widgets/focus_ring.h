#pragma once

#include <QRectF>
#include <QString>

#include <functional>

class QFocusEvent;
class QPainter;
class QWidget;

// How a control of the kit shows that it holds the keyboard: a ring in the theme's primary
// colour, drawn while it has the focus, unless a click gave it (the pointer shows where it is)
// or the window becoming active gave it before the keys or the program did.
class FocusRing {
public:
    // From the control's focusInEvent.
    void focusIn(const QFocusEvent* event);
    bool shown(const QWidget* control) const;
    static void paint(QPainter& painter, const QRectF& box, double radius);

private:
    bool hidden_ = true;
};

// Whether the user's last press was a key rather than the pointer. A focus the program moves
// shows its ring only after a key: after a tap no ring shows until the keys are used, as on the
// desktops the program runs on. followInput starts following the presses, or puts the follower
// before the application's other event filters, which may take a key for themselves.
bool keysInUse();
void followInput();

// Makes a control the kit paints itself, which answers a tap, one the keyboard reaches too: a
// Tab stop (a click leaves the focus where it was), Space and Enter do onKey while it is enabled,
// and a ring shows 3 pixels around it, or around ringAround (the child it draws its look in),
// while it holds the keyboard. The ring lies above it in its parent, kept inside the parent.
void keyControl(QWidget* control, std::function<void()> onKey, QWidget* ringAround = nullptr);
// The same ring for a control that takes the keys itself (a switch, a tab, a slider).
void focusRing(QWidget* control);

// For a list that makes its entries again: the object name of the control inside container that
// holds the keyboard (empty when none does), and the focus given to the new control of that
// name, once it shows.
QString focusedName(const QWidget* container);
void refocus(QWidget* container, const QString& name);
