#pragma once

#include "omni/bloc/web_menu_items.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

// The workspace's global menu: a card 200 wide along the left edge below the header, over a
// veil on the whole page, listing the global menu's entries. It shows while the latest workspace
// state's globalPreference is not hidden and closes when the pointer leaves the card, when the
// veil is tapped, or when the tour or login entry hands over. Taps go to the login machine, the
// workspace machine or the page's callbacks by the entry's key. It holds the keyboard while it
// shows: Tab goes round the header's menu command and the entries, Escape does what a tap on the
// veil does, and Space or Enter on the menu command closes it, as a tap there does.
class WebGlobalPref : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;
    static constexpr QRgb kVeil = 0xFF313A46;
    static constexpr QRgb kBorder = 0xFF9A9696;
    static constexpr QRgb kTooltip = 0xFF1E8B3C;

    // Run with the panel as the context.
    using Callback = std::function<void(QWidget* context)>;
    WebGlobalPref(Callback onTour, Callback onLogin, QWidget* parent = nullptr);

    // Where a tap on an entry goes.
    enum class Route { tour, login, nothing, auth, omni };
    static Route route(const WebMenuItem& item);

    // Follows the workspace state and the global menu of the last page build.
    void rebuild();
    // How the panel finds the header's menu command that opens it, beneath its veil.
    void setMenuButton(std::function<QWidget*()> find) { menuButton_ = std::move(find); }

    QWidget* menuModal() const { return card_; }
    // The pointer has entered the card since it last left.
    bool pointerInside() const { return pointerInside_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The rows of the entries, made again only when the entries look different.
    void menuRows(const QList<WebMenuItem>& entries);
    QWidget* row(const WebMenuItem& item);
    void tap(const WebMenuItem& item);
    void hideMenu();
    QWidget* menuButton() const { return menuButton_ ? menuButton_() : nullptr; }

    Callback onTour_;
    Callback onLogin_;
    std::function<QWidget*()> menuButton_;
    QWidget* card_;
    QString shown_;
    bool pointerInside_ = false;
};
