#include "app/startup.h"
#include "core/client_environment.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "platform/native_host.h"
#include "platform/web_sign_in.h"

#include "clean_state.h"
#include "fake_window_service.h"
#include "run_loop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

    // Nobody waits for it: dropped, and said so.
    Startup::onForwardedArguments({"state=xyz", "code=secret-code"}, window);
    EXPECT_EQ(redirected, 0);
    EXPECT_TRUE(logged.contains("WEB.SIGNIN.REDIRECT.DROPPED: NOT.EXPECTED")) << logged.join('\n').toStdString();

    // A sign-in waits for the browser's answer to its request "xyz".
    ASSERT_TRUE(WebSignIn::instance().expect(QUrl(QStringLiteral("it.norvant.quvo://auth")), QStringLiteral("xyz")));
    Startup::onForwardedArguments({"state=xyz1", "code=secret-code"}, window);
    EXPECT_EQ(redirected, 0);
    EXPECT_TRUE(logged.contains("WEB.SIGNIN.REDIRECT.DROPPED: STATE.MISMATCH"));
    Startup::onForwardedArguments({"state=xyz", "code=secret-code"}, window);
    EXPECT_EQ(redirected, 1);
    EXPECT_EQ(response.value("state"), "xyz");
    EXPECT_EQ(response.value("code"), "secret-code");
    EXPECT_TRUE(Globals::instance().openWithPath.isEmpty());
    EXPECT_FALSE(logged.join("\n").contains("secret-code"));
    EXPECT_EQ(window.calls, QStringList({"front", "front", "front"}));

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

// A file whose path holds "=" is a file, not a key=value parameter: at the first start (the host's
// opened file) and handed over by a later start, whose parameters stay as they are.
TEST(ForwardedArguments, AFileWithAnEqualsSignOpensOnBothPaths) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("x=y")));
    for (const char* name : {"fattura n=12.pdf", "x=y/a.pdf"}) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const QString here = QDir::currentPath();
    const QString up = QDir::cleanPath(here + QStringLiteral("/.."));
    const struct {
        QStringList given;
        QString file;
        QStringList parameters;
    } cases[] = {
        {{"fattura n=12.pdf"}, here + "/fattura n=12.pdf", {}},
        {{"x=y/a.pdf"}, here + "/x=y/a.pdf", {}},
        {{"tenant=acme", "fattura n=12.pdf"}, here + "/fattura n=12.pdf", {"tenant=acme"}},
        {{"/data/x=y/b.pdf"}, "/data/x=y/b.pdf", {}},
        {{"./n=1.pdf"}, here + "/n=1.pdf", {}},
        {{"../n=2.pdf"}, up + "/n=2.pdf", {}},
        {{"file:///data/q%3D1.pdf"}, "/data/q=1.pdf", {}},
        {{"file:///data/q=2.pdf", "brand=x"}, "/data/q=2.pdf", {"brand=x"}},
        {{"tenant=acme", "missing=1.pdf"}, QString(), {"tenant=acme", "missing=1.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.join(' ').toStdString());
        // The first start: the host names the file, the start-up reads only the parameters.
        EXPECT_EQ(runTask(DesktopNativeHost(c.given).openAs()), c.file);
        EXPECT_EQ(DesktopNativeHost::parameters(c.given), c.parameters);
        // A later start hands both over; the running instance opens the file.
        const QStringList forwarded = Startup::forwardedArguments(c.given);
        EXPECT_EQ(forwarded, c.file.isEmpty() ? c.parameters : c.parameters + QStringList{c.file});
        const CleanState clean;
        FakeWindowService window;
        Startup::onForwardedArguments(forwarded, window);
        EXPECT_EQ(Globals::instance().openWithPath, c.file);
    }
    QDir::setCurrent(before);
}

TEST(WindowService, StartShowsAt1200By800AndFocuses) {
    FakeWindowService window;
    window.showAtStart();
    EXPECT_EQ(window.calls, QStringList({"size 1200x800", "show", "focus"}));
}

}  // namespace
