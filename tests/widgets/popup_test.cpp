/*
 * Checks where the popup menu is placed and how it opens and closes. The placing is a static
 * calculation, tested from a table. The rest uses a window with the popup's button, a second
 * button behind, and handlers that record what the popup tells its owner. Opening puts a barrier
 * over the window and the menu above it, so presses reach the barrier first. Taps on the popup's
 * button are reported through onChange; a press elsewhere and the owner's own calls are not.
 */
#include "theme_fixture.h"

#include "widgets/custom_popup_menu.h"

#include <QPushButton>
#include <QTest>

namespace {

TEST(CustomPopupMenu, MenuIsKeptEightPixelsInsideTheWindow) {
    struct Case {
        const char* what;
        QSize area;
        QSize menu;
        QPointF target;
        QPoint expected;
    };
    // The far limit is the window less the menu less 8: 1100 - 200 - 8 = 892, and 800 - 100 - 8 =
    // 692. The near limit of 8 wins when both apply: 300 - 400 - 8 is negative, so the wide menu
    // starts at 8.
    const Case cases[] = {
        {"fits", {1100, 800}, {200, 100}, {300, 40}, {300, 40}},
        {"right edge", {1100, 800}, {200, 100}, {1000, 40}, {892, 40}},
        {"wider than the window", {300, 800}, {400, 100}, {50, 40}, {8, 40}},
        {"left edge", {1100, 800}, {200, 100}, {-30, 40}, {8, 40}},
        {"above the top", {1100, 800}, {200, 100}, {300, -60}, {300, 8}},
        {"bottom edge", {1100, 800}, {200, 100}, {300, 750}, {300, 692}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CustomPopupMenu::position(c.area, c.menu, c.target), c.expected) << c.what;
}

class PopupTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        window.resize(1100, 700);
        behind = new QPushButton(QStringLiteral("behind"), &window);
        behind->setGeometry(600, 500, 100, 30);
        QObject::connect(behind, &QPushButton::clicked, [this] { ++behindClicks; });
        CustomPopupMenuOptions o;
        o.onChange = [this](bool open) { changes.append(open); };
        o.menuBuilder = [](QWidget* parent) {
            auto* menu = new QWidget(parent);
            menu->setFixedSize(200, 120);
            return menu;
        };
        // With the button at (100, 20) and 30 high, the menu aims at x 100 + 40 = 140 and y 50 -
        // 100 = -50, which makes the upper limit take effect.
        o.dx = 40;
        o.dy = -100;
        o.registerOpen = [this](std::function<void()> open) { openFromOutside = open; };
        o.registerClose = [this](std::function<void()> close) { closeFromOutside = close; };
        face = new QWidget;
        face->setFixedSize(60, 30);
        popup = new CustomPopupMenu(face, o, &window);
        popup->setGeometry(100, 20, 60, 30);
        window.show();
    }

    QWidget window;
    QPushButton* behind;
    int behindClicks = 0;
    QWidget* face;
    CustomPopupMenu* popup;
    QList<bool> changes;
    std::function<void()> openFromOutside;
    std::function<void()> closeFromOutside;
};

TEST_F(PopupTest, OpensBelowItsButtonAboveABarrier) {
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(30, 15));
    ASSERT_TRUE(popup->isOpen());
    EXPECT_EQ(changes, QList<bool>{true});
    ASSERT_TRUE(popup->menu() && popup->barrier());
    // Left + 40; bottom - 100 is above the top edge, so pushed down to 8.
    EXPECT_EQ(popup->menu()->geometry(), QRect(140, 8, 200, 120));
    EXPECT_EQ(popup->menu()->parentWidget(), &window);
    EXPECT_EQ(popup->barrier()->geometry(), window.rect());
    // The menu is above the barrier, which is above the rest of the window.
    const QObjectList layers = window.children();
    EXPECT_GT(layers.indexOf(popup->menu()), layers.indexOf(popup->barrier()));
    EXPECT_GT(layers.indexOf(popup->barrier()), layers.indexOf(behind));
}

TEST_F(PopupTest, APressOutsideClosesWithoutTellingAndGoesNoFurther) {
    popup->toggle();
    QWidget* barrier = popup->barrier();
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(650, 515));  // over the other button
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(changes, QList<bool>{true});
    EXPECT_EQ(behindClicks, 0);
    // The barrier is removed by a deferred delete, and no event loop runs here, so the event is
    // flushed by hand. Until then it could still catch the click that follows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(popup->barrier(), nullptr);
    QTest::mouseClick(behind, Qt::LeftButton);
    EXPECT_EQ(behindClicks, 1);
}

// The barrier starts at the window's corner, so (120, 30) is a window position, inside the
// button's 100 to 160 by 20 to 50.
TEST_F(PopupTest, ASecondTapOnTheButtonClosesAndTellsFalse) {
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(30, 15));
    // The barrier covers the button; a press there is the button's tap.
    QTest::mouseClick(popup->barrier(), Qt::LeftButton, {}, QPoint(120, 30));
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(changes, (QList<bool>{true, false}));
}

TEST_F(PopupTest, AnOwnerDrivesTheMenuThroughTheRegisteredOperations) {
    ASSERT_TRUE(openFromOutside && closeFromOutside);
    openFromOutside();
    EXPECT_TRUE(popup->isOpen());
    closeFromOutside();
    EXPECT_FALSE(popup->isOpen());
    EXPECT_TRUE(changes.isEmpty());
    // The owner may keep the registered functions longer than the control lives, so calling one
    // afterwards must do nothing.
    delete popup;
    openFromOutside();  // the control is gone: nothing happens
}

}  // namespace
