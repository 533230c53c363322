#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

enum class CustomPopupMenuPlacement { bottom };

QString toString(CustomPopupMenuPlacement placement);

struct CustomPopupMenuOptions {
    std::function<void(bool)> onChange;                    // told true on opening, false on a closing tap
    std::function<QWidget*(QWidget* parent)> menuBuilder;  // the menu's content
    CustomPopupMenuPlacement placement = CustomPopupMenuPlacement::bottom;
    double dx = 0;  // offset of the menu's top-left corner from the button's bottom-left corner
    double dy = 0;
    // Called once at construction with the close and the open operation, for an owner that
    // drives the menu (a tour).
    std::function<void(std::function<void()>)> registerClose;
    std::function<void(std::function<void()>)> registerOpen;
};

// Turns its child into a button that opens a menu just below it. The menu and a faint barrier
// under it are child layers of the window that name the button as their opener, so that an entry
// finds the machines above the button; a press on the barrier closes the menu and goes no further.
// The button is a Tab stop that Space and Enter open; a menu the user opened holds the keyboard
// (its first entry focused when the keys opened it), Escape closes it as a press on the barrier
// does, and the focus goes back where it was.
class CustomPopupMenu : public QWidget {
    Q_OBJECT
public:
    CustomPopupMenu(QWidget* child, CustomPopupMenuOptions options, QWidget* parent = nullptr);
    ~CustomPopupMenu() override;

    // Opens the menu for the program (a tour): the keyboard stays where it is.
    void openMenu();
    void closeMenu();
    // A tap on the button: opens or closes, telling onChange.
    void toggle();
    bool isOpen() const { return open_; }
    QWidget* menu() const { return menu_; }
    QWidget* barrier() const { return barrier_; }

    // Where a menu of menuSize goes in an area for a target top-left corner: kept 8 pixels
    // inside each edge, the left and top edges winning when the menu is too large.
    static QPoint position(QSize area, QSize menuSize, QPointF target);
    static constexpr int kMargin = 8;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Opener { program, tap, keys };
    void open(Opener opener);
    void toggle(Opener opener);

    QWidget* child_;
    CustomPopupMenuOptions options_;
    bool open_ = false;
    QPointer<QWidget> menu_;
    QPointer<QWidget> barrier_;
};
