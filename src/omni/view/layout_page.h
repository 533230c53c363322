#pragma once

class QWidget;

// The workspace geometry: what the shell records of the window, and the layout flags the
// workspace computes from its content.
struct LayoutGeometry {
    bool portrait = false;
    int width = 0;
    int height = 0;
    int topInset = 0;
    int bottomInset = 0;
    int rightInset = 0;
    int leftInset = 0;
    bool headerFlag = false;
    bool leftFlag = false;
    bool rightFlag = false;
    bool rightSecondFlag = false;
};

class LayoutPage {
public:
    // Records the geometry of the window that holds `view`. Side insets are reduced by 10 when positive.
    static void setContext(const QWidget* view);
    static LayoutGeometry& geometry();
};
