#pragma once

#include <QRgb>

class QLineEdit;

// How a text field is drawn: its border at rest and with the focus, the border width and the
// text size. The field keeps its own placeholder; the look only paints.
struct MyInputLook {
    QRgb border;
    QRgb focused;
    int borderWidth = 1;
    int fontSize = 16;
    int radius = 4;

    void applyTo(QLineEdit* field) const;
};
