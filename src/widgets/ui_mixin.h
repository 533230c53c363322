#pragma once

#include <QRectF>
#include <QRgb>

class QPainter;

// The outline of an input box: a rounded border drawn inside its edge.
struct InputBorder {
    double radius = 4;
    QRgb color = 0;
    double width = 1;

    void paint(QPainter& painter, const QRectF& box) const;
};

// How much a control is tightened from its standard size, in layout steps.
struct VisualDensity {
    int horizontal = 0;
    int vertical = 0;
};

// What the workspace views and the login form share for their inputs.
struct UIMixin {
    // Radius 4, the theme's on-background colour at alpha 80.
    static InputBorder outlineInputBorder();
    static VisualDensity getCompactDensity() { return {-4, -4}; }
};

// Pages after the first replace each other at once.
struct CustomPageRoute {
    static constexpr int transitionDuration = 0;
};
