#include "app/startup.h"
#include "core/client_environment.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "platform/web_sign_in.h"

#include "clean_state.h"
#include "fake_window_service.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(ForwardedArguments, FirstArgumentOpensAndTheWindowComesToTheFrontEveryTime) {
    const CleanState clean;
    QStringList logged;
    const auto id = Logging::listen(
        [&](const LogRecord& r) { logged.append(r.level.name() + " " + r.loggerName + ": " + r.message); });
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
}

TEST(ForwardedArguments, AnEntraIdRedirectGoesToTheSignInAndItsCodeIsNotLogged) {
    const CleanState clean;
    QStringList logged;
    const auto id = Logging::listen([&](const LogRecord& r) { logged.append(r.message); });
    FakeWindowService window;
    int redirected = 0;
    QMap<QString, QString> response;
    QObject::connect(&WebSignIn::instance(), &WebSignIn::redirected, [&](const QMap<QString, QString>& params) {
        ++redirected;
        response = params;
    });

    Startup::onForwardedArguments({"state=xyz", "code=secret-code"}, window);
    EXPECT_EQ(redirected, 1);
    EXPECT_EQ(response.value("state"), "xyz");
    EXPECT_EQ(response.value("code"), "secret-code");
    EXPECT_TRUE(Globals::instance().openWithPath.isEmpty());
    EXPECT_FALSE(logged.join("\n").contains("secret-code"));
    EXPECT_EQ(window.calls, QStringList({"front"}));

    // An empty state is no redirect, and a parameter is no file either.
    Startup::onForwardedArguments({"state=", "code=1"}, window);
    EXPECT_EQ(redirected, 1);
    EXPECT_TRUE(Globals::instance().openWithPath.isEmpty());
    Logging::unlisten(id);
}

// A later start hands over what it would open itself, whatever the running instance's folder.
TEST(ForwardedArguments, ALaterStartForwardsItsParametersAndTheFileItWouldOpen) {
    const QString here = QDir::currentPath();
    const struct {
        QStringList given;
        QStringList forwarded;
    } cases[] = {
        {{}, {}},
        {{"contract.pdf"}, {here + "/contract.pdf"}},
        {{"--verbose", "a b.pdf", "second.pdf"}, {here + "/a b.pdf"}},
        {{"tenant=acme", "file:///data/x%20y.pdf"}, {"tenant=acme", "/data/x y.pdf"}},
        {{"file://localhost/data/x.pdf"}, {"/data/x.pdf"}},
        {{"file://server/share/x.pdf", "/data/y.pdf"}, {"/data/y.pdf"}},
        {{"state=xyz", "code=abc"}, {"state=xyz", "code=abc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Startup::forwardedArguments(c.given), c.forwarded) << c.given.join(' ').toStdString();

    // The running instance opens the file, not the parameter before it.
    const CleanState clean;
    FakeWindowService window;
    Startup::onForwardedArguments(Startup::forwardedArguments({"tenant=acme", "contract.pdf"}), window);
    EXPECT_EQ(Globals::instance().openWithPath, here + "/contract.pdf");
}

TEST(WindowService, StartShowsAt1200By800AndFocuses) {
    FakeWindowService window;
    window.showAtStart();
    EXPECT_EQ(window.calls, QStringList({"size 1200x800", "show", "focus"}));
}

}  // namespace
