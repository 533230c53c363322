#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Holds the keyboard for a layer that veils its window, from the moment the layer shows until it
// hides: it takes the focus (the layer's default control, else the first one Tab reaches), keeps
// Tab and Shift+Tab among the layer's own controls, gives Escape to the layer's own way out, lets
// no key (nor the wheel, unless the layer lets pointer input through) reach a widget beneath it
// in the window, and gives the focus back to the widget that held it before. A layer opened over
// another one, or inside it, holds the keyboard while it shows; the one beneath takes it up again
// after. One that shows beneath a layer already open (a menu a tour opens under its overlay)
// takes the keyboard only once that layer goes.
class LayerFocus final : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::function<void()> onEscape;     // none: Escape does nothing
        std::function<QWidget*()> initial;  // the control to focus first; none or null: the first
        bool wheelThrough = false;          // the wheel reaches what lies below
        // The button beneath the veil that opened the layer and closes it: one of its Tab stops,
        // and its keys reach it. None: none.
        std::function<QWidget*()> opener{};
    };

    // Follows the showing and hiding of layer; owned by it.
    static LayerFocus* hold(QWidget* layer, Options options);
    ~LayerFocus() override;

    // Focuses the default control when the focus is on none of the layer's controls: a layer whose
    // controls come after it showed calls it then.
    void takeFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LayerFocus(QWidget* layer, Options options);
    void engage();
    void release();
    void leave();
    static void giveBack(QPointer<QWidget> control, QPointer<QWidget> window);
    bool holdsKeys() const;
    bool inside(const QWidget* widget) const;
    bool reaches(const QWidget* widget) const;
    bool takesTab(const QWidget* widget) const;
    QWidget* firstControl() const;
    void cycle(QWidget* from, bool forward);

    QWidget* layer_;
    Options options_;
    bool engaged_ = false;
    QPointer<QWidget> before_;
    static QList<LayerFocus*> open_;
    static QPointer<QWidget> returning_;  // the focus a layer that just went gives back
};
