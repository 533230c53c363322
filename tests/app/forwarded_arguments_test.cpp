#include "app/startup.h"
#include "core/client_environment.h"
#include "core/logger.h"

#include "fake_window_service.h"

#include <gtest/gtest.h>

namespace {

TEST(ForwardedArguments, FirstArgumentOpensAndTheWindowComesToTheFrontEveryTime) {
    QStringList logged;
    const auto id = Logging::listen(
        [&](const LogRecord& r) { logged.append(r.level.name() + " " + r.loggerName + ": " + r.message); });
    Globals::instance().openWithPath.clear();
    FakeWindowService window;

    Startup::onForwardedArguments({}, window);
    EXPECT_TRUE(logged.isEmpty());
    EXPECT_TRUE(Globals::instance().openWithPath.isEmpty());
    EXPECT_EQ(window.calls, QStringList({"front"}));

    Startup::onForwardedArguments({"/data/a.pdf", "/data/b.pdf"}, window);
    EXPECT_EQ(logged, QStringList({"FINE AppEngine.init: OPEN.AS.START: /data/a.pdf"}));
    EXPECT_EQ(Globals::instance().openWithPath, "/data/a.pdf");
    EXPECT_EQ(window.calls, QStringList({"front", "front"}));

    Logging::unlisten(id);
    Globals::instance().openWithPath.clear();
}

TEST(WindowService, StartShowsAt1200By800AndFocuses) {
    FakeWindowService window;
    window.showAtStart();
    EXPECT_EQ(window.calls, QStringList({"size 1200x800", "show", "focus"}));
}

}  // namespace
