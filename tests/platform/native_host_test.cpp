/*
 * Checks how the desktop host picks the opened file from its arguments, and that a fake host takes
 * over NativeHost::instance only during its own lifetime.
 */
#include "platform/native_host.h"

#include "fake_native_host.h"
#include "run_loop.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(DesktopNativeHost, OpenedFileIsTheFirstPlainArgument) {
    struct Case {
        QStringList args;
        QString expected;
    };
    // Flags and key=value arguments are passed over. A file address is decoded, "c%20d.pdf" to "c
    // d.pdf", and counts only with no host or localhost; one on another host is skipped for the
    // next argument. A relative path is made absolute.
    const Case cases[] = {
        {{}, QString()},
        {{"tenant=acme", "brand=x"}, QString()},
        {{"tenant=acme", "/data/a.pdf", "/data/b.pdf"}, "/data/a.pdf"},
        {{"--flag", "file:///data/c%20d.pdf"}, "/data/c d.pdf"},
        {{"file://localhost/data/e.pdf"}, "/data/e.pdf"},
        {{"file://elsewhere/data/f.pdf", "/data/g.pdf"}, "/data/g.pdf"},
        {{"relative.pdf"}, QDir::current().absoluteFilePath("relative.pdf")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopNativeHost::openedFile(c.args), c.expected) << c.args.join(' ').toStdString();
}

TEST(DesktopNativeHost, AnswersOpenAsAndReportsNoSystemProxy) {
    DesktopNativeHost host({"/data/a.pdf"});
    EXPECT_EQ(runTask(host.openAs()), "/data/a.pdf");
    EXPECT_EQ(runTask(host.getSystemProxy()), std::nullopt);
}

TEST(NativeHostInstance, TheFakeReplacesTheDesktopHostWhileItLives) {
    {
        FakeNativeHost fake;
        fake.openedFile = "/x.pdf";
        EXPECT_EQ(&NativeHost::instance(), &fake);
        EXPECT_EQ(runTask(NativeHost::instance().openAs()), "/x.pdf");
    }
    // The fake's scope has ended, so the instance must be a desktop host again.
    EXPECT_NE(dynamic_cast<DesktopNativeHost*>(&NativeHost::instance()), nullptr);
}

}  // namespace
