#pragma once

// The road through the program's own screens with the keys, sent where the system sends them:
// to the focus widget of the active window, never to a widget the test expects.

#include "signing_road_fixture.h"

#include "theme/app_theme.h"

#include <QApplication>

class KeyRoad : public SigningRoad {
protected:
    static QWidget* focus() { return QApplication::focusWidget(); }
    // The window is the active one, as the system makes the window the user works in.
    void activate() {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get())) << "the window is not active";
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // A list made again gives its new entry the focus once that entry shows.
        QWidget* target = nullptr;
        until([&] { return (target = focus()) != nullptr; }, 2000);
        ASSERT_TRUE(target) << "no focus in the active window";
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
        settle();
    }
    static bool inside(const QWidget* layer, const QWidget* w) {
        return layer && w && (w == layer || layer->isAncestorOf(w));
    }
    static QString nameOf(const QWidget* w) {
        if (!w)
            return QStringLiteral("none");
        QString name = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('/') + w->objectName();
        // An unnamed control by the first named widget it lies in.
        for (const QWidget* p = w->parentWidget(); w->objectName().isEmpty() && p; p = p->parentWidget())
            if (!p->objectName().isEmpty())
                return name + QStringLiteral(" in ") + p->objectName();
        return name;
    }
    // The focus ring drawn along the edges of box (window coordinates), outside or inside them
    // (along a button's face, inside the room of its shadow): pixels of its colour in the
    // window's picture, within 4 pixels outside an edge or 8 inside.
    bool ringed(const QRect& box) const {
        const QImage shot = window->grab().toImage();
        const QRect outer = box.adjusted(-4, -4, 4, 4) & shot.rect();
        const QRect inner = box.adjusted(8, 8, -8, -8);
        const QRgb ring = AppTheme::theme().colorScheme.primary & 0xFFFFFF;
        int pixels = 0;
        for (int y = outer.top(); y <= outer.bottom(); ++y)
            for (int x = outer.left(); x <= outer.right(); ++x)
                pixels += !inner.contains(x, y) && (shot.pixel(x, y) & 0xFFFFFF) == ring;
        return pixels >= 20;
    }
    bool ringed(const QWidget* w) const { return ringed(QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size())); }
    // Tab until the control of that name, or that control, holds the keyboard.
    void tabTo(const QString& name, const QWidget* control = nullptr) {
        for (int i = 0; i < 40 && !HasFatalFailure(); ++i) {
            if (focus() && (control ? focus() == control : focus()->objectName() == name))
                return;
            press(Qt::Key_Tab);
        }
        FAIL() << "Tab never reached " << name.toStdString() << "; the focus is on " << nameOf(focus()).toStdString();
    }
};
