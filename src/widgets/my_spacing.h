#pragma once

#include <QMargins>
#include <QWidget>

// Spacing shortcuts in logical pixels: insets for layouts and empty boxes for gaps.
struct MySpacing {
    static QMargins all(int v) { return {v, v, v, v}; }
    static QMargins x(int v) { return {v, 0, v, 0}; }
    static QMargins y(int v) { return {0, v, 0, v}; }
    static QMargins xy(int h, int v) { return {h, v, h, v}; }
    static QMargins only(int left = 0, int top = 0, int right = 0, int bottom = 0) {
        return {left, top, right, bottom};
    }
    static QMargins horizontal() { return x(10); }
    static QMargins zero() { return {}; }

    // An empty box v high (a vertical gap) or v wide (a horizontal one).
    static QWidget* height(int v, QWidget* parent = nullptr) { return gap(0, v, parent); }
    static QWidget* width(int v, QWidget* parent = nullptr) { return gap(v, 0, parent); }

private:
    static QWidget* gap(int w, int h, QWidget* parent) {
        auto* box = new QWidget(parent);
        box->setFixedSize(w, h);
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        return box;
    }
};
