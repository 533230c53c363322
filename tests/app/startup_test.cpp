/*
 * Starts the program in a home of its own, with or without stored settings, and judges the start
 * by the log, the store and the simulator's requests. The settings are written before the start,
 * and a line in the log or the listening instance tells when to stop the program. The order of
 * events is then read from the indexes of the log's lines.
 */
#include "program_fixture.h"
#include "simulator.h"

#include "core/store_service.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Call it before the program starts, so that the start finds the settings. The folder is made
// first because opening a QFile creates the file but no folder. A failed ASSERT here leaves only
// this helper: the test is marked failed, yet its caller goes on.
void storeSettings(const ProgramFixture& fixture, const QByteArray& json) {
    QDir().mkpath(fixture.dataFile(QString()));
    QFile f(fixture.dataFile(StoreService::storeFileName()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json);
}

// Index of the first line containing text, -1 when none.
int lineOf(const QStringList& lines, const QString& text) {
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(text))
            return i;
    }
    return -1;
}

TEST(Startup, HeaderLinesComeFirstAndTheStoredLevelAppliesAfterThem) {
    ProgramFixture fixture;
    storeSettings(fixture, R"({"loglevel": "debug", "language": "en"})");
    auto program = fixture.start({});
    ASSERT_TRUE(fixture.waitForLog("ENVIROMENT.V2")) << fixture.logText().toStdString();
    ProgramFixture::stop(*program);

    const QStringList lines = fixture.logText().split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    const QString stamp = QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})");
    EXPECT_TRUE(QRegularExpression("^CONFIG " + stamp + R"( AppEngine\.init: INITIALIZED: \S+ \(build \S+\)-Windows$)")
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(
        QRegularExpression("^CONFIG " + stamp + R"( AppEngine\.init: OS: windows\|[^|]*\|LOCALE:[^|]+\|QT:6\.\S+$)")
            .match(lines[1])
            .hasMatch())
        << lines[1].toStdString();

    // Pairs of a level and a text: the text finds the line, and the level must then stand at its
    // start.
    const QStringList ordered = {"INFO ",   "AppEngine.init: The new log level is FINEST",
                                 "CONFIG ", "AppEngine.init: LOG.LEVEL: FINEST|debug",
                                 "FINE ",   "AppEngine.init: LINGUA.INIZIALE |LanguageTypes.english|",
                                 "FINE ",   "AppEngine.init: ENVIROMENT.V2"};
    // Index 1 is the second header line, so the first text must be at 2 or later. Lines found at
    // 2, 3, 5 and 6 pass. If the second is missing, its -1 fails against 2, and the third at 5 is
    // compared with -1 and passes, so one missing line gives one failure.
    int previous = 1;
    for (int i = 0; i < ordered.size(); i += 2) {
        const int at = lineOf(lines, ordered[i + 1]);
        EXPECT_GT(at, previous) << ordered[i + 1].toStdString() << "\n" << lines.join('\n').toStdString();
        if (at >= 0) {
            EXPECT_TRUE(lines[at].startsWith(ordered[i])) << lines[at].toStdString();
        }
        previous = at;
    }
}

TEST(Startup, AStoredErrorLevelStillWritesTheHeaderLines) {
    ProgramFixture fixture;
    storeSettings(fixture, R"({"loglevel": "error"})");
    auto program = fixture.start({});
    // The log can't give the signal here, since the line the other tests wait for is dropped at
    // this level.
    ASSERT_TRUE(fixture.waitForListening()) << program->readAll().constData();
    ProgramFixture::stop(*program);

    const QStringList lines = fixture.logText().split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << fixture.logText().toStdString();
    EXPECT_TRUE(lines[0].startsWith("CONFIG ") && lines[0].contains("AppEngine.init: INITIALIZED: "));
    EXPECT_TRUE(lines[1].startsWith("CONFIG ") && lines[1].contains("AppEngine.init: OS: windows|"));
    // Once the stored level applies, CONFIG and FINE records are dropped.
    for (const char* later : {"LOG.LEVEL: ", "LINGUA.INIZIALE", "ENVIROMENT.V2"})
        EXPECT_FALSE(fixture.logText().contains(later)) << later;
}

TEST(Startup, AnEmptyStoreGetsTheDeviceLanguage) {
    ProgramFixture fixture;
    auto program = fixture.start({});
    ASSERT_TRUE(fixture.waitForLog("ENVIROMENT.V2"));
    ProgramFixture::stop(*program);
    // The store is read after the program has stopped. Only the key is checked, because the
    // language itself depends on the machine running the test.
    QFile f(fixture.dataFile(StoreService::storeFileName()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray stored = f.readAll();
    EXPECT_TRUE(stored.contains("\"language\"")) << stored.constData();
}

// The program as scripts/run starts it: discovery against the simulator, over its own CA, before
// the window and the login, with the realm the store remembers.
TEST(Startup, DiscoveryReachesTheConfiguredServiceBeforeTheShellStarts) {
    // Declared before the fixture, so it is destroyed after it and outlives the program's run.
    TestSimulator sim;
    ProgramFixture fixture;
    QFile props(QDir(fixture.home()).filePath(QStringLiteral("environment.properties")));
    ASSERT_TRUE(props.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The simulator's address and CA file are known only once it exists, so the properties are
    // written here, before the start that reads them.
    props.write("version.api=1\nlang.default=it\ndiscovery.url=" + sim.discoveryAddress().toUtf8() +
                "\ntls.ca.file=" + sim.caFile().toUtf8() + "\n");
    props.close();
    storeSettings(fixture, R"({"realm.key": "acme", "proxy.mode": "none"})");
    auto program = fixture.start({});
    ASSERT_TRUE(fixture.waitForLog("ENVIROMENT.V2")) << fixture.logText().toStdString();
    ProgramFixture::stop(*program);

    const QStringList lines = fixture.logText().split('\n', Qt::SkipEmptyParts);
    const int discovery = lineOf(lines, "QlcRepository  : DISCOVERY: |USED.N: 0|true|DISCOVERY.N: 2|USABLE.N: 2");
    EXPECT_GE(discovery, 0) << lines.join('\n').toStdString();
    // A missing discovery line would give -1 and pass this comparison, which is why its index is
    // checked against 0 first. The other index can't be -1, as the test has already waited for
    // that line.
    EXPECT_LT(discovery, lineOf(lines, "ENVIROMENT.V2"));
    // The proxy set-up comes first, so discovery already goes the stored way.
    const int proxy = lineOf(lines, "ProxyConfigurator: PROXY.MODE: none");
    EXPECT_GE(proxy, 0) << lines.join('\n').toStdString();
    EXPECT_LT(proxy, discovery);
    // Exactly one request: a second one, such as a retry, would fail the test as much as none.
    ASSERT_EQ(sim.requests("/ZizovAdozev/ql/v2/admin/info").size(), 1u);
}

}  // namespace
