#include "platform/single_instance_guard.h"

#include "run_loop.h"
#include "virtual_time.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A private runtime folder per test, so parallel tests never meet, and a fresh instance id.
class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        id_ = QStringLiteral("test.quillora.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", oldRuntime_); }

    // A second start on a worker thread, so this thread's event loop can serve the first.
    bool secondStart(const QStringList& args, QString* error = nullptr) {
        auto future = QtConcurrent::run([id = id_, args]() -> std::pair<int, QString> {
            try {
                SingleInstanceGuard second(id);
                return {second.isFirstInstance(args) ? 1 : 0, QString()};
            } catch (const std::exception& e) {
                return {-1, QString::fromUtf8(e.what())};
            }
        });
        EXPECT_TRUE(spinUntil([&] { return future.isFinished(); }));
        const auto [result, text] = future.result();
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
        spinUntil([&] { return socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState; },
                  5000);
        return socket.readAll();
    }

    static QByteArray framed(const QByteArray& json) {
        QByteArray m(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(json.size()), m.data());
        return m + json;
    }

    QTemporaryDir runtime_;
    QByteArray oldRuntime_;
    QString id_;
};

TEST_F(GuardTest, SecondStartHandsItsArgumentsToTheFirst) {
    SingleInstanceGuard first(id_);
    QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);
    ASSERT_TRUE(first.isFirstInstance({}));
    EXPECT_TRUE(SingleInstanceGuard::serverName(id_).startsWith(runtime_.path()));

    EXPECT_FALSE(secondStart({"/data/contract è.pdf", "tenant=acme"}));
    ASSERT_TRUE(spinUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList({"/data/contract è.pdf", "tenant=acme"}));

    EXPECT_FALSE(secondStart({}));
    ASSERT_TRUE(spinUntil([&] { return received.count() == 2; }));
    EXPECT_TRUE(received.at(1).at(0).toStringList().isEmpty());
}

TEST_F(GuardTest, MalformedMessagesAreRefused) {
    SingleInstanceGuard first(id_);
    QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);
    QSignalSpy refused(&first, &SingleInstanceGuard::messageRefused);
    ASSERT_TRUE(first.isFirstInstance({}));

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
    for (int i = 0; i <= SingleInstanceGuard::kMaxArguments; ++i)
        many += (i ? ",\"x\"" : "\"x\"");
    EXPECT_EQ(SingleInstanceGuard::parseArguments(many + "]"), std::nullopt);
    EXPECT_THROW(SingleInstanceGuard::encodeMessage(QStringList(SingleInstanceGuard::kMaxArguments + 1, "x")),
                 SingleInstanceException);
}

TEST_F(GuardTest, StaleSocketOfAKilledInstanceIsRecovered) {
    // What a killed instance leaves: a socket file nobody listens on.
    const QByteArray path = QFile::encodeName(SingleInstanceGuard::serverName(id_));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof addr.sun_path);
    memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));

    SingleInstanceGuard first(id_);
    QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);
    ASSERT_TRUE(first.isFirstInstance({}));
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
    silent.write("\0\0", 2);  // half a header, then nothing

    EXPECT_FALSE(secondStart({"/y.pdf"}));
    ASSERT_TRUE(spinUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(refused.count(), 0);
    time.advance(SingleInstanceGuard::kMessageTimeoutMs);
    ASSERT_TRUE(spinUntil([&] { return refused.count() == 1; }));
    EXPECT_EQ(refused.at(0).at(0).toString(), "incomplete message");
}

}  // namespace
