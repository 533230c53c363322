/*
 * Shows a file in its folder over D-Bus, with opening the folder as the fallback. FakeBus runs a
 * server inside the process and FakeFileManager1 records or refuses the calls that reach it. The
 * tests go through DesktopNativeHost::openFinder, so an empty string means success and failures
 * surface as NativeHostException. A recorder takes the place of the opener, so no real folder
 * window appears.
 */
#include "run_loop.h"

#include "platform/file_manager.h"
#include "platform/native_host.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusServer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The freedesktop.org file manager, served over a private peer connection.
class FakeFileManager1 : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
    QStringList startupIds;
    bool refuse = false;

public slots:
    // The slot's name and argument types form the D-Bus signature a caller must match.
    // sendErrorReply works only while a call from the bus is being handled; a refused call leaves
    // both lists untouched.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        if (refuse) {
            sendErrorReply(QDBusError::ServiceUnknown, QStringLiteral("no file manager here"));
            return;
        }
        shown.append(uris);
        startupIds.append(startupId);
    }
};

// A D-Bus server in this process with the fake file manager on every connection to it.
class FakeBus {
public:
    FakeBus() : server_(std::make_unique<QDBusServer>()) {
        // Each connecting peer gets the same manager object, and a copy of the connection is kept
        // so that the destructor can close it by name.
        QObject::connect(server_.get(), &QDBusServer::newConnection, server_.get(), [this](QDBusConnection c) {
            c.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                             QDBusConnection::ExportAllSlots);
            peers_.append(c);
        });
        // Qt keeps connections by name for the whole process, so a counter gives each fake bus its
        // own: file-manager-test-1, then file-manager-test-2.
        static int n = 0;
        name_ = QStringLiteral("file-manager-test-%1").arg(++n);
        client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToPeer(server_->address(), name_));
    }
    // This runs before the members are destroyed, so both ends disconnect while the server still
    // exists.
    ~FakeBus() {
        QDBusConnection::disconnectFromPeer(name_);
        for (const QDBusConnection& c : peers_)
            QDBusConnection::disconnectFromPeer(c.name());
    }
    QDBusConnection client() const { return *client_; }

    FakeFileManager1 manager;

private:
    std::unique_ptr<QDBusServer> server_;
    std::unique_ptr<QDBusConnection> client_;
    QList<QDBusConnection> peers_;
    QString name_;
};

class FinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Spaces, a semicolon, a command substitution and quotes would all change the name if it
        // ever passed through a shell.
        file = QDir(dir.path()).filePath(QStringLiteral("a b; $(echo x) 'q'.pdf"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(bus.client().isConnected()) << bus.client().lastError().message().toStdString();
    }

    QString showIn(DBusFileManager& manager, const QString& path) {
        DesktopNativeHost host;
        host.setFileManager(&manager);
        return runTask(host.openFinder(path));
    }

    QTemporaryDir dir;
    QString file;
    FakeBus bus;
    QStringList opened;
    // Returning true reports the folder as opened; false makes the fallback fail too.
    DBusFileManager::UrlOpener recorder = [this](const QUrl& url) {
        opened.append(url.toLocalFile());
        return true;
    };
};

}  // namespace

TEST_F(FinderTest, ShowsTheFileThroughFileManager1) {
    DBusFileManager manager(bus.client(), recorder);
    EXPECT_EQ(showIn(manager, file), "");
    ASSERT_EQ(bus.manager.shown.size(), 1);
    const QStringList uris = bus.manager.shown[0];
    ASSERT_EQ(uris.size(), 1);
    // The name travels as an address, never through a shell.
    EXPECT_EQ(QUrl(uris[0]).toLocalFile(), file);
    EXPECT_TRUE(uris[0].startsWith("file:///"));
    EXPECT_TRUE(uris[0].contains("%20")) << uris[0].toStdString();
    EXPECT_EQ(bus.manager.startupIds, QStringList{""});
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(FinderTest, FallsBackToTheFolderWhenTheFileManagerRefusesOrIsAbsent) {
    bus.manager.refuse = true;
    DBusFileManager refusing(bus.client(), recorder);
    EXPECT_EQ(showIn(refusing, file), "");
    EXPECT_TRUE(refusing.lastError().contains("no file manager here")) << refusing.lastError().toStdString();
    EXPECT_EQ(opened, QStringList{dir.path()});

    // No connection was made under this name, so the object is a disconnected one and the call
    // fails without reaching any bus. opened keeps the entry from the refusal above, hence the
    // same folder twice.
    DBusFileManager noBus(QDBusConnection(QStringLiteral("not-connected")), recorder);
    EXPECT_EQ(showIn(noBus, file), "");
    EXPECT_EQ(opened, (QStringList{dir.path(), dir.path()}));
}

TEST_F(FinderTest, MissingFilesAndFailuresReachTheCaller) {
    DBusFileManager manager(bus.client(), recorder);
    // A file gone since it was opened: its folder is still worth showing.
    EXPECT_EQ(showIn(manager, QDir(dir.path()).filePath("gone.pdf")), "");
    // The manager would have accepted the call, so an empty list shows that a missing file goes
    // straight to the folder.
    EXPECT_TRUE(bus.manager.shown.isEmpty());
    EXPECT_EQ(opened, QStringList{dir.path()});

    // Here the folder is missing as well, which leaves nothing to show.
    EXPECT_THROW(showIn(manager, QDir(dir.path()).filePath("no/such/folder/x.pdf")), NativeHostException);
    EXPECT_THROW(showIn(manager, QString()), NativeHostException);

    bus.manager.refuse = true;
    // With the manager refusing and the opener answering false, both ways are used up and the
    // caller gets the exception.
    DBusFileManager nothingOpens(bus.client(), [](const QUrl&) { return false; });
    EXPECT_THROW(showIn(nothingOpens, file), NativeHostException);
}

#include "file_manager_test.moc"
