#pragma once

#include <QSize>

// What the start-up and the single-instance guard ask of the program's window.
class WindowService {
public:
    static constexpr int kStartWidth = 1200;
    static constexpr int kStartHeight = 800;
    // Below this width the workspace header has no room for all its commands side by side. The
    // height fits a 1366 x 768 screen at 125 % (about 575 usable, title bar included); what is
    // taller below the header scrolls.
    static constexpr int kMinimumWidth = 900;
    static constexpr int kMinimumHeight = 540;

    virtual ~WindowService() = default;

    // Sizes in logical pixels.
    virtual void setSize(QSize size) = 0;
    virtual QSize size() const = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    // Restores a minimised window and raises it above the others.
    virtual void bringToFront() = 0;

    // Start-up: shown at 1200 x 800 and focused, once the window system is ready.
    void showAtStart() {
        setSize(QSize(kStartWidth, kStartHeight));
        show();
        focus();
    }
};
