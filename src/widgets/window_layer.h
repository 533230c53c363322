#pragma once

#include "widgets/layer_focus.h"

#include <QWidget>

// A layer over the whole of its window, kept at the window's size, holding the keyboard while it
// shows (keys: its Escape and first control). The window remembers the open layer of each kind
// under the kind's name, so that callers find the one open now.
class WindowLayer : public QWidget {
    Q_OBJECT
protected:
    WindowLayer(QWidget* window, const char* kind, LayerFocus::Options keys);

    // Covers the window above its other children, takes the focus and becomes the open layer
    // of its kind.
    void cover();
    // No longer the open layer of its kind, nor following the window's size.
    void uncover();
    // The open layer of kind over the window of anchor, or nullptr.
    static QObject* openOver(const QWidget* anchor, const char* kind);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const char* kind_;
};
