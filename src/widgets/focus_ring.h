#pragma once

#include <QRectF>

class QFocusEvent;
class QPainter;
class QWidget;

// How a control of the kit shows that it holds the keyboard: a ring in the theme's primary
// colour, drawn while it has the focus, unless a click gave it (the pointer shows where it is).
class FocusRing {
public:
    // From the control's focusInEvent.
    void focusIn(const QFocusEvent* event);
    bool shown(const QWidget* control) const;
    static void paint(QPainter& painter, const QRectF& box, double radius);

private:
    bool byClick_ = false;
};
