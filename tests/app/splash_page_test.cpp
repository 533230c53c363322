/*
 * Shows real widgets and reads their state: the start splash stays until the page is shown, and
 * the window returns from minimised and keeps its least size.
 */
#include "app/splash_page.h"
#include "platform/desktop/native_splash.h"
#include "platform/desktop/widget_window_service.h"

#include "run_loop.h"
#include "screenshot.h"
#include "test_output.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

TEST(SplashPage, FirstFrameTakesTheStartSplashAway) {
    NativeSplash::preserve();
    ASSERT_TRUE(NativeSplash::isShown());
    SplashPage page;
    page.resize(1200, 800);
    const auto* picture = page.findChild<QLabel*>(QStringLiteral("splashPicture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(qRound(picture->pixmap().deviceIndependentSize().width()), SplashPage::kPictureWidth);
    // Building the page must leave the splash up; it goes only after show(), once the event loop
    // has run.
    EXPECT_TRUE(NativeSplash::isShown());
    page.show();
    keepScreenshot(page, QStringLiteral("splash-page.png"));
    EXPECT_TRUE(spinUntil([] { return !NativeSplash::isShown(); }, 5000));
}

TEST(WidgetWindowService, BringToFrontRestoresAMinimisedWindow) {
    QWidget window;
    WidgetWindowService service(&window);
    service.showAtStart();
    EXPECT_EQ(window.size(), QSize(1200, 800));
    EXPECT_TRUE(window.isVisible());
    window.showMinimized();
    service.bringToFront();
    // Qt counts a minimised window as visible too, so this flag is what proves the restoring.
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(window.isVisible());
}

// Smaller, the workspace header would draw its commands over each other.
TEST(WidgetWindowService, TheWindowKeepsItsMinimumSize) {
    QWidget window;
    WidgetWindowService service(&window);
    service.showAtStart();
    // A refused request would leave the start size of 1200 x 800; this one is raised to the
    // minimum.
    service.setSize(QSize(700, 500));
    EXPECT_EQ(window.size(), QSize(WindowService::kMinimumWidth, WindowService::kMinimumHeight));
}

}  // namespace
