#include "program_fixture.h"

#include <QLocalSocket>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

QByteArray answerTo(const QString& server, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(server);
    if (!spinUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }, 5000))
        return "no connection";
    socket.write(bytes);
    spinUntil([&] { return socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState; }, 5000);
    return socket.readAll();
}

// Two real processes of the program, as a user starts it twice.
TEST(SingleInstance, ASecondStartHandsItsArgumentToTheRunningInstance) {
    ProgramFixture fixture;
    auto first = fixture.start({});
    ASSERT_TRUE(fixture.waitForLog("ENVIROMENT.V2")) << fixture.logText().toStdString();

    auto second = fixture.start({"/data/contract.pdf", "tenant=acme"});
    EXPECT_EQ(ProgramFixture::exitCode(*second), 0) << second->readAll().constData();
    EXPECT_TRUE(fixture.waitForLog("AppEngine.init: OPEN.AS.START: /data/contract.pdf\n"))
        << fixture.logText().toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);

    // An empty forward: the second start ends, nothing is logged.
    auto empty = fixture.start({});
    EXPECT_EQ(ProgramFixture::exitCode(*empty), 0);
    EXPECT_EQ(fixture.logText().count("OPEN.AS.START: "), 1);

    // A malformed message is refused and the instance goes on.
    const QByteArray payload = R"({"a": 1})";
    QByteArray bad(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), bad.data());
    EXPECT_EQ(answerTo(fixture.serverName(), bad + payload), "0");
    EXPECT_TRUE(fixture.waitForLog("SINGLE.INSTANCE.REFUSED: not a list of strings"));
    EXPECT_EQ(first->state(), QProcess::Running);

    // Killed: its socket stays behind, and the next start takes over.
    ProgramFixture::stop(*first);
    auto third = fixture.start({});
    ASSERT_TRUE(spinUntil([&] { return fixture.logText().count("ENVIROMENT.V2") == 2; }, 30000))
        << third->readAll().constData();
    auto fourth = fixture.start({"/data/other.pdf"});
    EXPECT_EQ(ProgramFixture::exitCode(*fourth), 0);
    EXPECT_TRUE(fixture.waitForLog("OPEN.AS.START: /data/other.pdf"));
    EXPECT_EQ(third->state(), QProcess::Running);
    ProgramFixture::stop(*third);
}

}  // namespace
