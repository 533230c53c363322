#pragma once

#include <QRgb>

class QLineEdit;
struct ThemeRecord;

// How a text field is drawn: its border at rest and with the focus, the border width and the
// text size. The field keeps its own placeholder; the look only paints.
struct MyInputLook {
    QRgb border;
    QRgb focused;
    int borderWidth = 1;
    int fontSize = 16;
    int radius = 4;
    // The record whose fill, text and disabled colours the field takes; none: the current theme.
    // A field on a surface that stays white in the dark theme takes the light record.
    const ThemeRecord* theme = nullptr;

    void applyTo(QLineEdit* field) const;
};
