#include "program_fixture.h"

#include "pdf_samples.h"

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

// A later start in another folder hands over the file it names there, before it starts an engine
// of its own: the running instance neither resolves the name in its own folder nor waits.
TEST(SingleInstance, ASecondStartHandsOverWhatItWouldOpenAndStartsNoEngine) {
    ProgramFixture fixture;
    auto first = fixture.start({});
    ASSERT_TRUE(fixture.waitForLog("ENVIROMENT.V2")) << fixture.logText().toStdString();
    const QString folder = QDir(fixture.home()).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(folder));

    const struct {
        QStringList arguments;
        QString opened;
    } cases[] = {
        {{"--new-window", "contract.pdf"}, folder + "/contract.pdf"},
        {{"tenant=acme", "file://localhost/data/a%20b.pdf"}, "/data/a b.pdf"},
    };
    for (const auto& c : cases) {
        auto second = fixture.start(c.arguments, QStringLiteral(QUILLORA_EXECUTABLE_PATH), folder);
        EXPECT_EQ(ProgramFixture::exitCode(*second), 0) << second->readAll().constData();
        EXPECT_TRUE(fixture.waitForLog("AppEngine.init: OPEN.AS.START: " + c.opened + "\n"))
            << fixture.logText().toStdString();
    }
    EXPECT_EQ(fixture.logText().count("AppEngine.init: INITIALIZED: "), 1) << fixture.logText().toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    ProgramFixture::stop(*first);
}

// The path a later start forwards reaches the running instance's workspace, which loads it.
TEST(SingleInstance, ASecondStartWithAPathLoadsItInTheOpenWorkspace) {
    ProgramFixture fixture;
    // A user who chose anonymous access comes back straight into the workspace.
    QDir().mkpath(fixture.dataFile(QString()));
    QFile store(fixture.dataFile(QStringLiteral("quillora-settings.json")));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(R"({"anonymous.access": true})");
    store.close();
    const QString pdf = QDir(fixture.home()).filePath(QStringLiteral("contract.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::vector<std::uint8_t> bytes = makeSamplePdf(2);
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    file.close();

    auto first = fixture.start({});
    ASSERT_TRUE(fixture.waitForLog("|ANONYMOUS.AUTO")) << fixture.logText().toStdString();
    ASSERT_TRUE(fixture.waitForListening());

    auto second = fixture.start({pdf});
    EXPECT_EQ(ProgramFixture::exitCode(*second), 0) << second->readAll().constData();
    EXPECT_TRUE(fixture.waitForLog(QStringLiteral("OPEN.WITH.METHOD.CHANNEL: setFileLoaded |") + pdf +
                                   QStringLiteral("|LOADED ") + QString::number(bytes.size())))
        << fixture.logText().toStdString();
    // The workspace machine took it: its viewer handle made and its signatures read.
    EXPECT_TRUE(fixture.waitForLog(QStringLiteral("BLC.OMN.INITIALISE.DOCS.ANALYZED")))
        << fixture.logText().toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    ProgramFixture::stop(*first);
}

// The bounds of a hand-over hold for the hand-over alone: a first start with an argument of 70 KB
// starts, and only a later start that would forward it to that instance is refused.
TEST(SingleInstance, AFirstStartWithAnArgumentTooLargeToForwardStarts) {
    ProgramFixture fixture;
    const QStringList arguments{QStringLiteral("note=") + QString(70 * 1000, QLatin1Char('a'))};
    auto first = fixture.start(arguments);
    ASSERT_TRUE(fixture.waitForLog("ENVIROMENT.V2")) << first->readAll().constData();
    ASSERT_TRUE(fixture.waitForListening());

    auto second = fixture.start(arguments);
    EXPECT_EQ(ProgramFixture::exitCode(*second), 1);
    EXPECT_TRUE(second->readAll().contains("arguments too large to forward"));
    EXPECT_EQ(first->state(), QProcess::Running);
    ProgramFixture::stop(*first);
}

}  // namespace
