/*
 * Follows a file handed to the program from outside until it is in the document list or refused. A
 * path left in Globals::openWithPath is picked up by the poll of the shared MethodChannelOmniBloc
 * and goes to the newest OmniBloc; handleMethod() is the second way in, with name and bytes in
 * separate calls. Timers run on virtual time but the file is read in a real worker, so pollOnce()
 * has to switch between the two.
 */
#include "omni_bloc_fixture.h"

#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_events.h"
#include "core/client_environment.h"
#include "platform/bloc/menu_events.h"

#include "fake_auth_services.h"
#include "pdf_samples.h"
#include "run_loop.h"

#include <QTemporaryDir>

namespace {

class HandOverTest : public OmniBlocTest {
protected:
    // Asks for the instance on each call, since a kept reference would not survive
    // resetInstance().
    MethodChannelOmniBloc& channel() { return MethodChannelOmniBloc::instance(); }
    // The file closes when the method returns, so its bytes are on disk before a test publishes
    // the path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    static QByteArray samplePdf() {
        const std::vector<std::uint8_t> pdf = makeSamplePdf(1);
        // QByteArray copies the bytes here, which it must, as the vector ends with this call.
        return QByteArray(reinterpret_cast<const char*>(pdf.data()), qsizetype(pdf.size()));
    }
    // One poll turn, the read in its worker, and the events it posts.
    void pollOnce() {
        time.advance(500);
        // Virtual time cannot move the worker along, so this waits in real time until the loading
        // flag drops.
        spinUntil([] { return !openWithLoading; }, 5000);
        // Runs the events the worker has posted without moving the clock on.
        time.advance(0);
    }
    QTemporaryDir dir;
};

TEST_F(HandOverTest, APathReachesTheNewestMachineWhichLoadsIt) {
    services->loadingEnds = UploadingStatusType::completed;
    // The fixture already has a machine of its own; this later one must take over the hand-over.
    auto newest = std::make_unique<OmniBloc>(services);
    std::vector<std::string> newestStates;
    QObject::connect(newest.get(), &BlocBase::stateChanged,
                     [&] { newestStates.emplace_back(newest->state()->name()); });
    EXPECT_EQ(channel().bloc(), newest.get());

    const QByteArray pdf = samplePdf();
    const QString path = writeFile(QStringLiteral("contract.pdf"), pdf);
    Globals::instance().openWithPath = path;
    LogCapture log;
    pollOnce();
    // The list has one entry before any file is loaded, so the first file makes it 2 and sits at
    // index 1.
    ASSERT_EQ(DocumentsStack::instance().numDoc(), 2);
    EXPECT_EQ(DocumentsStack::instance().get(1)->fullPath, path);
    // The path is emptied once taken; if it stayed, the next poll would find it again.
    EXPECT_TRUE(Globals::instance().openWithPath.isEmpty());
    EXPECT_EQ(newestStates, Names{"LoadedState"});  // only the newest machine loads it
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(channel().handedFilePath, path);
    EXPECT_NE(log.find(QStringLiteral("OPEN.WITH.WHILE: |") + path), nullptr);
    const LogRecord* loaded = log.find(QStringLiteral("OPEN.WITH.METHOD.CHANNEL: setFileLoaded |") + path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->message.contains(QStringLiteral("|LOADED ") + QString::number(pdf.size())));

    // The idle poll logs nothing; one poll, however many machines.
    log.records.clear();
    // A third machine must not bring a second timer: after ten times the span of pollOnce() the
    // log is still empty and one timer is pending.
    OmniBloc third(services);
    time.advance(5000);
    EXPECT_TRUE(log.records.empty());
    EXPECT_EQ(time.pending(), 1u);
}

// Nothing at the path: dropped without a word. Something that cannot be shown: named to the user.
TEST_F(HandOverTest, AMissingPathIsDroppedAndWhatCannotBeShownIsRefused) {
    // A folder with a file's name exists but cannot be read as one, so it is refused as unreadable
    // and not dropped as missing.
    QDir(dir.path()).mkdir(QStringLiteral("folder.pdf"));
    const struct {
        QString path;
        const char* refused;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.pdf")), nullptr},
        {dir.filePath(QStringLiteral("folder.pdf")), RefusedFile::kUnreadable},
        {writeFile(QStringLiteral("cut.pdf"), "%PDF-1.4\n1 0 obj <<"), RefusedFile::kDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        Globals::instance().openWithPath = c.path;
        pollOnce();
        EXPECT_TRUE(Globals::instance().openWithPath.isEmpty());
        EXPECT_FALSE(openWithLoading);
        EXPECT_EQ(DocumentsStack::instance().numDoc(), 1);
        if (!c.refused) {
            EXPECT_TRUE(take().empty());
            continue;
        }
        // Must stop the test on a mismatch, because the cast of a reference below throws if the
        // state is of another type.
        ASSERT_EQ(take(), Names{"DocRefusedState"});
        EXPECT_EQ(dynamic_cast<const DocRefusedState&>(*bloc->state()).refused,
                  (std::vector<RefusedFile>{{QFileInfo(c.path).fileName(), c.refused}}));
    }
}

TEST_F(HandOverTest, ThePollStopsAtLogoutAndStartsWithTheNextMachine) {
    for (const DashEventPtr& logout : {sharedEvent<OnLogoutEvent>(), sharedEvent<OnLogoutSessionEvent>()}) {
        // Puts the list back to its one entry, so the second round can also expect 2 at its end.
        MultidocService::instance().reset();
        AuthBloc login(fakeAuthServices(std::make_shared<FakeAuthRepository>(), std::make_shared<FakeAuthStore>()));
        login.add(logout);
        spinUntil(
            [&] {
                // The logout is handled through queued events, so each look at the condition first
                // lets the due ones run.
                time.advance(0);
                return !channel().pollRunning();
            },
            5000);
        EXPECT_FALSE(channel().pollRunning());
        const QString path = writeFile(QStringLiteral("late.pdf"), samplePdf());
        Globals::instance().openWithPath = path;
        pollOnce();
        // With the poll stopped, time passes and the path stays where it was, ready for the
        // machine made below.
        EXPECT_EQ(Globals::instance().openWithPath, path);  // waits for the next poll

        OmniBloc next(services);  // the first page after the next login
        // Making a machine is enough to start the poll again, and its first turn loads the path
        // left from before.
        EXPECT_TRUE(channel().pollRunning());
        pollOnce();
        EXPECT_EQ(DocumentsStack::instance().numDoc(), 2);
    }
}

TEST_F(HandOverTest, HostCalls) {
    // A file address becomes a path; "setFileLoaded" without a name uses the empty one.
    const QString path = writeFile(QStringLiteral("host.pdf"), "%PDF-1.4");
    runTask(channel().handleMethod(QStringLiteral("setFileName"), QUrl::fromLocalFile(path).toString()));
    runTask(channel().handleMethod(QStringLiteral("setFileLoaded"), QByteArray("%PDF-1.4")));
    ASSERT_EQ(DocumentsStack::instance().numDoc(), 2);
    EXPECT_EQ(DocumentsStack::instance().get(1)->fullPath, path);

    // Drops the name kept from the calls above, so the next "setFileLoaded" comes without one.
    MethodChannelOmniBloc::resetInstance();
    EXPECT_NO_THROW(
        runTask(MethodChannelOmniBloc::instance().handleMethod(QStringLiteral("setFileLoaded"), QByteArray("bytes"))));
    // runTask passes exceptions on, so an unknown method that threw would fail the test here.
    runTask(MethodChannelOmniBloc::instance().handleMethod(QStringLiteral("other"), QVariant()));
}

}  // namespace
