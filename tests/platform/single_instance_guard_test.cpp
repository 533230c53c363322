/*
 * Runs two or more guards with one id against each other in a single process and checks who
 * becomes the first instance, what a later start hands over and which messages or folders are
 * refused. The guard under test lives on the test's thread and serves its socket only while
 * spinUntil turns the event loop; the later start runs on a worker thread or is played by a raw
 * socket. The socket's path follows from XDG_RUNTIME_DIR, the home and the id, so the fixture sets
 * these before a guard is made. Tests that expect a hand-over must call isFirstInstance on the
 * first guard before they start the second.
 */
#include "platform/single_instance_guard.h"

#include "run_loop.h"
#include "test_home.h"
#include "virtual_time.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A private runtime folder and home per test, so parallel tests never meet, and a fresh instance id.
class GuardTest : public ::testing::Test {
protected:
    // The folder is set to mode 0700 explicitly because the guard takes a runtime folder only when
    // it is the user's alone; with looser rights the socket would move to the data folder and the
    // path checks would fail.
    void SetUp() override {
        oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        id_ = QStringLiteral("test.quillora.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", oldRuntime_); }

    // A second start on a worker thread, so this thread's event loop can serve the first.
    bool secondStart(const QStringList& args, QString* error = nullptr) {
        // The id and arguments are captured by value for the worker. An exception is turned into
        // -1 and its text there, since QtConcurrent would otherwise pass on a type of its own in
        // place of SingleInstanceException.
        auto future = QtConcurrent::run([id = id_, args]() -> std::pair<int, QString> {
            try {
                SingleInstanceGuard second(id);
                return {second.isFirstInstance(args) ? 1 : 0, QString()};
            } catch (const std::exception& e) {
                return {-1, QString::fromUtf8(e.what())};
            }
        });
        // Calling result() straight away would block this thread, and the first guard, which lives
        // here, could never answer the second.
        EXPECT_TRUE(spinUntil([&] { return future.isFinished(); }));
        const auto [result, text] = future.result();
        // Written before the throw below, so a caller that expects the exception can still read
        // its text.
        if (error)
            *error = text;
        if (result < 0)
            throw SingleInstanceException(text.toStdString());
        return result == 1;
    }

    // Sends raw bytes and returns the one-byte answer ("" when the connection closed without one).
    QByteArray sendRaw(const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(SingleInstanceGuard::serverName(id_));
        EXPECT_TRUE(spinUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }, 5000));
        socket.write(bytes);
        // Either event ends the wait: an answer, or a close without one. Waiting for bytes alone
        // would spend the full five seconds on every silent close.
        spinUntil([&] { return socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState; },
                  5000);
        return socket.readAll();
    }

    // A message is a four-byte big-endian length, then that many bytes of JSON: ["/b.pdf"] has 10
    // bytes, so its header is 00 00 00 0a. The length counts bytes of UTF-8, not characters.
    static QByteArray framed(const QByteArray& json) {
        QByteArray m(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(json.size()), m.data());
        return m + json;
    }

    TestHome home_;
    QTemporaryDir runtime_;
    QByteArray oldRuntime_;
    // Tests that loop over cases replace it, so that each case has a socket name of its own.
    QString id_;
};

// The listener of the last test is started with the same number written out in its setpriv
// arguments; the two must change together.
constexpr uid_t kOtherUser = 65534;  // nobody

// Gives a path's kind, octal mode and owner as one string, such as "folder 0700 mine". The mask
// 07777 keeps the sticky bit, so a folder of mode 01777 reads "folder 1777 mine".
QString modeAndOwner(const QString& path) {
    struct stat st {};
    // lstat does not follow links, so a link to a folder reads "other" and cannot pass for the
    // folder itself.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("%1 %2 %3")
        .arg(S_ISDIR(st.st_mode) ? "folder" : "other")
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
        .arg(st.st_uid == geteuid() ? "mine" : "foreign");
}

TEST_F(GuardTest, SecondStartHandsItsArgumentsToTheFirst) {
    SingleInstanceGuard first(id_);
    QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);
    ASSERT_TRUE(first.isFirstInstance({}));
    EXPECT_TRUE(SingleInstanceGuard::serverName(id_).startsWith(runtime_.path()));

    EXPECT_FALSE(secondStart({"/data/contract è.pdf", "tenant=acme"}));
    // The second may return before the signal is seen here, so the count is waited for.
    ASSERT_TRUE(spinUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList({"/data/contract è.pdf", "tenant=acme"}));

    // An empty argument list is still a message: the first must hear of a start without files,
    // with an empty list.
    EXPECT_FALSE(secondStart({}));
    ASSERT_TRUE(spinUntil([&] { return received.count() == 2; }));
    EXPECT_TRUE(received.at(1).at(0).toStringList().isEmpty());
}

TEST_F(GuardTest, MalformedMessagesAreRefused) {
    SingleInstanceGuard first(id_);
    QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);
    QSignalSpy refused(&first, &SingleInstanceGuard::messageRefused);
    ASSERT_TRUE(first.isFirstInstance({}));

    // Each entry breaks one rule: not JSON, not an array, an element that is no string, or a size
    // beyond the bound. The long string adds four bytes of brackets and quotes to
    // kMaxMessageBytes, so it is over the bound by exactly those four. The last entry announces
    // 2147483647 bytes and sends two.
    const QByteArray cases[] = {
        framed("not json"),
        framed(R"({"path": "/a.pdf"})"),
        framed(R"(["/a.pdf", 42])"),
        framed(R"([["/a.pdf"]])"),
        framed("\"/a.pdf\""),
        framed("[\"" + QByteArray(SingleInstanceGuard::kMaxMessageBytes, 'a') + "\"]"),
        QByteArray::fromHex("7fffffff") + "[]",  // announces far more than the bound
    };
    int n = 0;
    for (const QByteArray& bytes : cases) {
        EXPECT_EQ(sendRaw(bytes), "0") << "case " << n;
        ++n;
        // One refusal per connection, already signalled when the answer is read: the count is
        // compared without spinning.
        EXPECT_EQ(refused.count(), n);
    }
    EXPECT_EQ(received.count(), 0);

    // A well-formed message still goes through afterwards.
    EXPECT_EQ(sendRaw(framed(R"(["/b.pdf"])")), "1");
    ASSERT_TRUE(spinUntil([&] { return received.count() == 1; }));
}

TEST_F(GuardTest, ParseTable) {
    struct Case {
        QByteArray json;
        // nullopt means refused, which differs from an empty list: "[]" is a valid message with no
        // arguments, while empty input is not a message.
        std::optional<QStringList> expected;
    };
    const Case cases[] = {
        {"[]", QStringList()},
        {R"(["a", "b=c"])", QStringList({"a", "b=c"})},
        {R"(["a", null])", std::nullopt},
        {"[1]", std::nullopt},
        {"{}", std::nullopt},
        {"", std::nullopt},
        {"[\"a\"] trailing", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SingleInstanceGuard::parseArguments(c.json), c.expected) << c.json.constData();
    QByteArray many = "[";
    // The <= makes one element more than kMaxArguments, the smallest count that must fail.
    for (int i = 0; i <= SingleInstanceGuard::kMaxArguments; ++i)
        many += (i ? ",\"x\"" : "\"x\"");
    EXPECT_EQ(SingleInstanceGuard::parseArguments(many + "]"), std::nullopt);
    // The sender holds the same bound as the parser, but throws where the parser returns nullopt.
    EXPECT_THROW(SingleInstanceGuard::encodeMessage(QStringList(SingleInstanceGuard::kMaxArguments + 1, "x")),
                 SingleInstanceException);
}

// The bounds are the hand-over's: a first start with arguments beyond them (one over 64 KiB, more
// than 256) starts, and only a later start that would forward them is refused.
TEST_F(GuardTest, ArgumentsBeyondTheBoundsStartAFirstInstanceAndOnlyTheirHandOverIsRefused) {
    QStringList many;
    for (int i = 0; i <= SingleInstanceGuard::kMaxArguments; ++i)
        many.append(QStringLiteral("key%1=value").arg(i));
    const struct {
        const char* name;
        QStringList arguments;
        const char* refusal;
    } cases[] = {
        {"a 70 KB argument", {QString(70 * 1000, QLatin1Char('a'))}, "arguments too large to forward"},
        {"257 arguments", many, "too many arguments to forward"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        id_ = QStringLiteral("test.quillora.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        SingleInstanceGuard first(id_);
        QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);
        // These arguments go to no one, so their size must not matter here.
        ASSERT_TRUE(first.isFirstInstance(c.arguments));

        QString error;
        EXPECT_THROW(secondStart(c.arguments, &error), SingleInstanceException);
        EXPECT_EQ(error, QString::fromLatin1(c.refusal));
        EXPECT_FALSE(secondStart({"/x.pdf"}));
        // A count of exactly one also shows that the refused hand-over delivered nothing, and that
        // the first still listens after it.
        ASSERT_TRUE(spinUntil([&] { return received.count() == 1; }));
        EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"/x.pdf"});
    }
}

TEST_F(GuardTest, StaleSocketOfAKilledInstanceIsRecovered) {
    // What a killed instance leaves: a socket file nobody listens on.
    const QByteArray path = QFile::encodeName(SingleInstanceGuard::serverName(id_));
    // bind creates the socket file and close leaves it on disk. As listen is never called, a
    // connection to it is refused, just as after a kill.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly smaller, so that the zeroed sun_path keeps a terminating null after the copy.
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof addr.sun_path);
    memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));

    SingleInstanceGuard first(id_);
    QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);
    ASSERT_TRUE(first.isFirstInstance({}));
    // Becoming first is not enough: the new instance must also be reachable at the path where the
    // old file lay.
    EXPECT_FALSE(secondStart({"/x.pdf"}));
    ASSERT_TRUE(spinUntil([&] { return received.count() == 1; }));
}

TEST_F(GuardTest, ASilentPeerIsDroppedAndDoesNotBlockOthers) {
    VirtualTime time;
    SingleInstanceGuard first(id_);
    QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);
    QSignalSpy refused(&first, &SingleInstanceGuard::messageRefused);
    ASSERT_TRUE(first.isFirstInstance({}));
    QLocalSocket silent;
    silent.connectToServer(SingleInstanceGuard::serverName(id_));
    ASSERT_TRUE(spinUntil([&] { return silent.state() == QLocalSocket::ConnectedState; }, 5000));
    // The length is given because the text starts with a null byte and would count as empty. Two
    // of the header's four bytes leave the first waiting for the rest.
    silent.write("\0\0", 2);  // half a header, then nothing

    EXPECT_FALSE(secondStart({"/y.pdf"}));
    ASSERT_TRUE(spinUntil([&] { return received.count() == 1; }));
    // The hand-over went through while the silent connection was still open and not yet timed out,
    // so connections are not served one after another.
    EXPECT_EQ(refused.count(), 0);
    time.advance(SingleInstanceGuard::kMessageTimeoutMs);
    ASSERT_TRUE(spinUntil([&] { return refused.count() == 1; }));
    EXPECT_EQ(refused.at(0).at(0).toString(), "incomplete message");
}

// Without a runtime folder of the user's own (as under su, sudo, cron and many ssh sessions), the
// socket and its lock go to a private folder in the user's data folder, never to a shared one.
TEST_F(GuardTest, WithoutAPrivateRuntimeFolderTheSocketIsInTheDataFolder) {
    QTemporaryDir open;
    // Mode 0705: only the owner can write, yet others may list and enter, which is enough to rule
    // the folder out.
    QFile::setPermissions(open.path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // A folder as the machine's temporary one is, made here: a fault that closed it would lock the
    // machine's other users out of a folder they all share.
    QTemporaryDir temporary;
    // chmod is called directly because QFile's permissions have no sticky bit.
    ASSERT_EQ(::chmod(QFile::encodeName(temporary.path()).constData(), 01777), 0);
    const struct {
        const char* name;
        std::optional<QString> runtime;
    } cases[] = {
        {"unset", std::nullopt},
        {"empty", QString()},
        {"a temporary folder everyone writes", temporary.path()},
        {"a relative path", QStringLiteral("run")},
        {"a folder others may enter", open.path()},
    };
    const QString run = home_.file(QStringLiteral(".quillora/run"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unset and empty are separate cases: nullopt removes the variable, an empty string leaves
        // it set without a value.
        if (c.runtime)
            qputenv("XDG_RUNTIME_DIR", c.runtime->toLocal8Bit());
        else
            qunsetenv("XDG_RUNTIME_DIR");
        id_ = QStringLiteral("test.quillora.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        SingleInstanceGuard first(id_);
        QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);
        ASSERT_TRUE(first.isFirstInstance({}));
        EXPECT_EQ(SingleInstanceGuard::serverName(id_), run + QLatin1Char('/') + id_ + QStringLiteral(".sock"));
        EXPECT_EQ(modeAndOwner(run), "folder 0700 mine");
        EXPECT_EQ(modeAndOwner(home_.file(QStringLiteral(".quillora"))), "folder 0700 mine");
        EXPECT_TRUE(QFileInfo::exists(SingleInstanceGuard::serverName(id_)));
        EXPECT_FALSE(secondStart({"/x.pdf"}));
        ASSERT_TRUE(spinUntil([&] { return received.count() == 1; }));
        // The pattern catches the socket and any lock named after the id. QDir::System is needed,
        // as sockets are not listed without it.
        for (const QString& shared : {temporary.path(), open.path()})
            EXPECT_TRUE(QDir(shared).entryList({id_ + QLatin1Char('*')}, QDir::AllEntries | QDir::System).isEmpty());
        // A folder the guard turns down must keep its mode; tightening it would shut out the
        // others who use it.
        EXPECT_EQ(modeAndOwner(temporary.path()), "folder 1777 mine");
        EXPECT_EQ(modeAndOwner(open.path()), "folder 0705 mine");
    }
}

TEST_F(GuardTest, ASocketFolderThatIsNotTheUsersAloneIsRefused) {
    qunsetenv("XDG_RUNTIME_DIR");
    const QString run = home_.file(QStringLiteral(".quillora/run"));
    // Only the parent is made, so that each case can plant its own thing at the run path.
    ASSERT_TRUE(QDir().mkpath(home_.file(QStringLiteral(".quillora"))));
    QTemporaryDir elsewhere;
    // plant puts something at the run path; usable tells whether the guard must then start or
    // throw. needsRoot marks the case that gives a folder to another user, which chown allows only
    // to root.
    const struct {
        const char* name;
        std::function<void()> plant;
        bool usable;
        bool needsRoot;
    } cases[] = {
        {"a link to a folder", [&] { ASSERT_TRUE(QFile::link(elsewhere.path(), run)); }, false, false},
        {"a file", [&] { ASSERT_TRUE(QFile(run).open(QIODevice::WriteOnly)); }, false, false},
        {"a folder of another user",
         [&] {
             ASSERT_TRUE(QDir().mkdir(run));
             ASSERT_EQ(::chown(QFile::encodeName(run).constData(), kOtherUser, kOtherUser), 0);
         },
         false, true},
        // The user's own folder, left open: closed, then used.
        {"an open folder of the user's",
         [&] {
             // Mode 0703 after the next call: others can write and enter. The guard must bring it
             // to 0700, as the check of the usable case expects.
             ASSERT_TRUE(QDir().mkdir(run));
             QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther);
         },
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        // A file or link must go first: removeRecursively on a link would empty the folder it
        // points to. On a real folder the first call fails and the second does the work.
        QFile::remove(run);
        QDir(run).removeRecursively();
        // A failed ASSERT inside the lambda ends only the lambda; the failure is recorded and the
        // case runs on.
        c.plant();
        SingleInstanceGuard first(id_);
        if (c.usable) {
            EXPECT_TRUE(first.isFirstInstance({}));
            EXPECT_EQ(modeAndOwner(run), "folder 0700 mine");
        } else {
            EXPECT_THROW(first.isFirstInstance({}), SingleInstanceException);
            // Both ways in must check the folder: becoming first, and sending to whoever listens
            // there.
            EXPECT_THROW(first.handOver({"/x.pdf"}), SingleInstanceException);
        }
        // Nothing may have been created through the planted link.
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    }
}

// A listener of another user where this user's socket should be: it gets no argument. Another
// user can only be played as root: a listener started with setpriv under nobody's uid, its socket
// then moved where this user's instance listens.
TEST_F(GuardTest, AHandOverToAListenerOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "playing another user needs root";
    QTemporaryDir theirs;
    // The listener runs without root's rights, so it can bind its socket only in a folder it owns.
    ASSERT_EQ(::chown(QFile::encodeName(theirs.path()).constData(), kOtherUser, kOtherUser), 0);
    const QString planted = QDir(theirs.path()).filePath(QStringLiteral("s"));
    // Accepts one connection, answers "1" to whatever comes, and says how many bytes came.
    const char* listener = R"(
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(1)
print("ready", flush=True)
s.settimeout(30)
c, _ = s.accept()
c.settimeout(10)
got = b""
try:
    while len(got) < 4:
        part = c.recv(65536)
        if not part:
            break
        got += part
    c.sendall(b"1")
except OSError:
    pass
print(len(got), flush=True)
)";
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral("setpriv"), {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3",
                                            "-c", QString::fromLatin1(listener), planted});
    // Also ends when the process stops, so a missing setpriv or Python fails at once instead of
    // after 20 seconds.
    ASSERT_TRUE(spinUntil([&] { return other.canReadLine() || other.state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(other.readLine().trimmed(), "ready");
    // A rename keeps the file's owner and the listening socket behind it, so connections to the
    // new path still reach the other user's process.
    ASSERT_EQ(::rename(QFile::encodeName(planted).constData(),
                       QFile::encodeName(SingleInstanceGuard::serverName(id_)).constData()),
              0);

    SingleInstanceGuard second(id_);
    // Caught by hand instead of with EXPECT_THROW, since the text must show that the refusal was
    // about the owner and not a failed connection.
    try {
        second.handOver({"/data/secret.pdf"});
        ADD_FAILURE() << "handed over to another user";
    } catch (const SingleInstanceException& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("another user")) << e.what();
    }
    ASSERT_TRUE(spinUntil([&] { return other.state() == QProcess::NotRunning; }, 20000));
    // The listener prints its count only after it has accepted a connection, so "0" means the
    // guard connected and left without sending a byte, not even the length header.
    EXPECT_EQ(other.readAll().trimmed(), "0");
}

}  // namespace
