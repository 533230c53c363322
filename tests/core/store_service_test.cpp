/*
 * Runs StoreService through whole program starts over a temporary home folder: first start,
 * restart, corrupt or odd files, proxy password handling, temporary files and configuration. A
 * test usually writes a settings file or stores values, calls start(), and then looks at the
 * Signer model, the JSON on disk, the secure store and the captured log. start() replaces the
 * singletons while the home folder and the secure store stay, which is what makes it act like a
 * restart. References to Signer or StoreService must therefore be fetched again after it. Tests
 * that install their own secure store put the fixture's one back before theirs is destroyed.
 */
#include "core/store_service.h"
#include "core/client_environment.h"
#include "core/environment_properties.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "core/secure_store.h"

#include "clean_state.h"
#include "log_capture.h"
#include "run_loop.h"
#include "virtual_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <coroutine>
#include <optional>
#include <utility>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

// A secure store that counts reads, keeps a copy of the settings file as it was when a password
// reached it, and can be told to leave reads unanswered until released.
class ObservedSecureStore final : public MemorySecureStore {
public:
    // Without a path the file cannot be opened in write(), and fileAtWrite just stays empty.
    explicit ObservedSecureStore(QString settingsFile = {}) : settingsFile_(std::move(settingsFile)) {}
    // Resumes suspended reads here, while the members and the base store still exist; coroutines
    // left waiting would never finish.
    ~ObservedSecureStore() override { release(); }

    // Counts the read before any waiting, so one that never gets an answer is counted too. After
    // release() it continues with the normal lookup of the base class.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++reads;
        if (hanging) {
            Pending pending{this};
            co_await pending;
        }
        co_return co_await MemorySecureStore::read(key);
    }
    // Takes the snapshot before handing the secret to the base store, so it shows the settings
    // file as it was at that moment, also when the base store is set to fail.
    QCoro::Task<> write(QString key, QString secret) override {
        QFile file(settingsFile_);
        if (file.open(QIODevice::ReadOnly))
            fileAtWrite = file.readAll();
        co_await MemorySecureStore::write(key, secret);
    }
    // Answers every read left pending.
    void release() {
        // The list is swapped out before anything is resumed, so a coroutine that suspends again
        // is added to a new list and does not disturb this loop.
        for (auto h : std::exchange(pending_, {}))
            h.resume();
    }

    int reads = 0;
    bool hanging = false;
    QByteArray fileAtWrite;

private:
    // Awaitable that is never ready, so co_await suspends each time and leaves the coroutine's
    // handle with the store until release().
    struct Pending {
        ObservedSecureStore* store;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) const { store->pending_.push_back(h); }
        void await_resume() const noexcept {}
    };
    QString settingsFile_;
    std::vector<std::coroutine_handle<>> pending_;
};

// A clean process state over a temporary HOME, with the in-memory secure store.
class StoreTest : public CleanStateTest {
protected:
    // Passes the address of a member, so the fixture keeps ownership and the instance is valid
    // only as long as the fixture lives.
    StoreTest() { SecureStore::setInstance(&secure); }

    // What a new start of the program finds in memory.
    static void resetModel() {
        // Only objects in memory are dropped. The settings file and the secure store are left
        // alone, since a restart has to find them again.
        ClientEnvironment::resetInstance();
        EnvironmentProperties::resetInstance();
        StoreService::resetInstance();
        Signer::resetInstance();
        SignerSettings::resetInstance();
    }

    // One program start: folders, then the stored values.
    void start() {
        // The order matters: the new instances must exist before init() prepares the folders, and
        // initStorage() works on the file inside them.
        resetModel();
        runTask(StoreService::instance().init());
        runTask(StoreService::instance().initStorage());
    }

    QString storeFile() const { return home.file(QStringLiteral(".quillora/") + StoreService::storeFileName()); }

    // Reads the file afresh on every call, so it reports what is on disk and not what the service
    // holds. Invalid JSON makes parse throw, which fails the test. EXPECT is used because ASSERT
    // cannot be used in a function that returns a value.
    Json storedJson() const {
        QFile f(storeFile());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return Json::parse(f.readAll().toStdString());
    }

    void writeStoreFile(const QByteArray& bytes) {
        // The folder is made here because tests call this before the first start has created it.
        // Opening with WriteOnly then replaces earlier content, which the looping tests rely on.
        QDir().mkpath(home.file(QStringLiteral(".quillora")));
        QFile f(storeFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The configuration of the next start (QUILLORA_ENVIRONMENT, unset by the test at its end).
    void useProperties(const QByteArray& text) {
        QFile properties(home.file(QStringLiteral("env.properties")));
        ASSERT_TRUE(properties.open(QIODevice::WriteOnly));
        properties.write(text);
        // The variable belongs to the process and outlives the test, so a test that calls this has
        // to unset it.
        qputenv("QUILLORA_ENVIRONMENT", properties.fileName().toLocal8Bit());
    }

    // Needs the exact level but only a part of the message, so a caller can name just the message
    // key.
    bool logged(LogLevel level, const QString& part) const {
        for (const auto& r : records)
            if (r.level == level && r.message.contains(part))
                return true;
        return false;
    }

    MemorySecureStore secure;
    LogCapture log{LogCapture::Levels::asConfigured};
    // Refers to the capture's own list, so it must be declared after log, and clearing it empties
    // the capture.
    std::vector<LogRecord>& records = log.records;
};

TEST_F(StoreTest, FirstStartCreatesFoldersAndWritesDefaults) {
    start();
    StoreService& store = StoreService::instance();
    EXPECT_EQ(store.dataFolder(), home.file(QStringLiteral(".quillora")));
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral(".quillora/tmp"))).isDir());
    EXPECT_EQ(store.sandboxTemporaries(), home.file(QStringLiteral(".quillora/tmp")));
    EXPECT_EQ(store.sandboxLogs(), home.file(QStringLiteral(".quillora/logs")));
    // Masks out everything but the two read bits for others and for the group; an empty result
    // means neither is set.
    EXPECT_EQ(QFileInfo(store.dataFolder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    Signer& signer = Signer::instance();
    // With nothing stored, the language comes from the device, and it is also written to the file,
    // so the next start finds it there.
    const QString device = LocaleService::deviceLanguageCode();
    EXPECT_EQ(signer.settings().languageCode(), device);
    EXPECT_EQ(storedJson()["language"], device.toStdString());
    EXPECT_TRUE(signer.auth.userId.isEmpty());
    EXPECT_EQ(signer.settings().logLevel, QStringLiteral("info"));
    EXPECT_EQ(Logging::rootLevel(), LogLevel::FINE);
    EXPECT_EQ(signer.showTutorial, QStringLiteral("1"));
    EXPECT_TRUE(signer.loginTourPending && signer.emptyTourPending && signer.docTourPending &&
                signer.settingTourPending);
    EXPECT_EQ(store.getProxySettings().mode, ProxyMode::automatic);
    // No value is different from a stored false: the choice has not been made yet.
    EXPECT_FALSE(store.getAnonymousAccess().has_value());
}

TEST_F(StoreTest, SecondStartRestoresWhatWasStored) {
    start();
    {
        // The inner scope ends the life of this reference before the restart replaces the Signer
        // it refers to.
        Signer& signer = Signer::instance();
        signer.auth.userId = QStringLiteral("mrossi");
        signer.auth.entraIdId = QStringLiteral("entra-1");
        signer.auth.password = QStringLiteral("secret-pw");
        signer.accessToken.accessToken = QStringLiteral("token-value");
        signer.email = QStringLiteral("m@example.com");
        signer.settings().setLanguage(QStringLiteral("en"));
        signer.settings().setLogLevel(QStringLiteral("debug"));
        signer.settings().supportUrl = QStringLiteral("https://support.example/Tickets/tickets.html");
        signer.showTutorial = QStringLiteral("0");
        runTask(StoreService::instance().storeSignerLogin());
        runTask(StoreService::instance().storeSignerSetting());
        runTask(StoreService::instance().storeEnabledServices({QStringLiteral("B|https://b.example/ZizovAdozev")}));
        StoreService::instance().markTutorialSeen(QStringLiteral("tutorial.omni.doc"));
    }
    // Neither the password nor the token reaches the file.
    const QByteArray file = [&] {
        // Takes the raw bytes rather than parsed JSON, so a secret would be found under any key.
        QFile f(storeFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_FALSE(file.contains("secret-pw"));
    EXPECT_FALSE(file.contains("token-value"));

    // Moves the root level away from the stored one. Finding FINEST after the restart then proves
    // that the start applied "debug", and that it was not simply left over.
    Logging::setRootLevel(LogLevel::FINE);
    start();
    Signer& signer = Signer::instance();
    EXPECT_EQ(signer.auth.userId, QStringLiteral("mrossi"));
    EXPECT_EQ(signer.auth.entraIdId, QStringLiteral("entra-1"));
    // The login password is expected to be gone after a restart, unlike the user id stored by the
    // same call.
    EXPECT_TRUE(signer.auth.password.isEmpty());
    EXPECT_EQ(signer.email, QStringLiteral("m@example.com"));
    EXPECT_EQ(signer.settings().selectedLanguage, LanguageTypes::english);
    EXPECT_EQ(signer.settings().logLevel, QStringLiteral("debug"));
    EXPECT_EQ(Logging::rootLevel(), LogLevel::FINEST);
    EXPECT_EQ(signer.settings().supportUrl, QStringLiteral("https://support.example/Tickets/tickets.html"));
    EXPECT_FALSE(signer.lastLogin.isEmpty());
    EXPECT_EQ(storedJson()["quillora.services"], Json::array({"B|https://b.example/ZizovAdozev"}));
    // Only the document tour was seen, and only unseen tours are shown.
    EXPECT_TRUE(signer.loginTourPending);
    EXPECT_TRUE(signer.emptyTourPending);
    EXPECT_FALSE(signer.docTourPending);
    EXPECT_TRUE(signer.settingTourPending);
}

TEST_F(StoreTest, TourFlagsFollowShowTutorial) {
    struct Case {
        const char* show;
        bool seen;
        bool pending;
    };
    // With "0" a tour is pending only if it has not been seen. Other values, including the unknown
    // "x", show the tours even when they were seen.
    const Case cases[] = {{"0", true, false}, {"0", false, true}, {"1", true, true}, {"x", true, true}};
    for (const Case& c : cases) {
        // The four tours share one value in each row, so the four checks below must agree.
        writeStoreFile(QByteArray::fromStdString(Json{
            {"show.tutorial", c.show},
            {"tutorial.login", c.seen},
            {"tutorial.omni.empty", c.seen},
            {"tutorial.omni.doc", c.seen},
            {"tutorial.setting", c.seen}}.dump()));
        start();
        const Signer& s = Signer::instance();
        SCOPED_TRACE(c.show);
        EXPECT_EQ(s.loginTourPending, c.pending);
        EXPECT_EQ(s.emptyTourPending, c.pending);
        EXPECT_EQ(s.docTourPending, c.pending);
        EXPECT_EQ(s.settingTourPending, c.pending);
    }
}

TEST_F(StoreTest, ResetLoginInfoKeepsSettingsToursAndProxy) {
    start();
    StoreService& store = StoreService::instance();
    Signer& signer = Signer::instance();
    signer.auth.userId = QStringLiteral("mrossi");
    signer.anonymous = true;
    signer.settings().setLogLevel(QStringLiteral("error"));
    runTask(store.storeSignerLogin());
    runTask(store.storeSignerSetting());
    runTask(store.storeEnabledServices({QStringLiteral("A|https://a.example")}));
    store.markTutorialSeen(QStringLiteral("tutorial.login"));
    // A manual proxy with a password is stored first, to show that resetting the login touches
    // neither the file entry nor the secret.
    EXPECT_EQ(runTask(store.storeProxySettings(
                  {ProxyMode::manual, QStringLiteral("proxy.lan"), 3128, QStringLiteral("u"), QStringLiteral("p")})),
              ProxyStoreResult::saved);

    runTask(store.resetLoginInfo());
    EXPECT_TRUE(signer.auth.userId.isEmpty());
    EXPECT_FALSE(signer.anonymous);
    const Json stored = storedJson();
    // Login values are overwritten with empty ones and their keys stay in the file, whereas the
    // level, the seen tour and the proxy keep their stored values.
    EXPECT_EQ(stored["quillora.userid"], "");
    EXPECT_EQ(stored["realm.key"], "");
    EXPECT_EQ(stored["quillora.services"], Json::array());
    EXPECT_EQ(stored["anonymous.access"], false);
    EXPECT_EQ(stored["loglevel"], "error");
    EXPECT_EQ(stored["tutorial.login"], true);
    EXPECT_TRUE(stored.contains("language"));
    EXPECT_EQ(stored["proxy.mode"], "manual");
    EXPECT_EQ(store.getProxySettings().password, QStringLiteral("p"));
}

TEST_F(StoreTest, CorruptStoreGivesDefaultsAndKeepsTheFile) {
    // The text breaks off in the middle of an object, so the parser fails even though the first
    // pair is readable; that user id must not be used.
    writeStoreFile("{\"quillora.userid\": \"mrossi\", broken");
    start();
    EXPECT_TRUE(Signer::instance().auth.userId.isEmpty());
    EXPECT_EQ(Signer::instance().showTutorial, QStringLiteral("1"));
    EXPECT_TRUE(logged(LogLevel::SEVERE, QStringLiteral("INIT.STORAGE.CORRUPT")));
    // The unreadable file is kept next to the store with a suffix and must match the original byte
    // for byte, so its content can still be recovered.
    QFile aside(storeFile() + QStringLiteral(".corrupt"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{\"quillora.userid\": \"mrossi\", broken"));
    // The store works again from the defaults.
    EXPECT_TRUE(storedJson().contains("language"));
}

TEST_F(StoreTest, StoredValuesOfTheWrongShapeAreIgnored) {
    // Every entry is wrong in its own way: a number inside the list, a blank realm, a mode in the
    // wrong case, a port above 65535 and a numeric user id. The file is still valid JSON, so the
    // start must get past each one and not treat the store as corrupt.
    writeStoreFile(R"({"quillora.services": ["A|a", 3], "realm.key": "   ", "proxy.mode": "MANUAL",
                       "proxy.port": 70000, "quillora.userid": 12})");
    start();
    EXPECT_TRUE(Signer::instance().auth.userId.isEmpty());
    // The mode is matched by exact case, so "MANUAL" ends as automatic, and 70000 ends as no port
    // at all.
    EXPECT_EQ(StoreService::instance().getProxySettings().mode, ProxyMode::automatic);
    EXPECT_FALSE(StoreService::instance().getProxySettings().port.has_value());
}

TEST_F(StoreTest, ProxyPasswordLivesInTheSecureStoreOnly) {
    start();
    StoreService& store = StoreService::instance();
    EXPECT_EQ(runTask(store.storeProxySettings({ProxyMode::manual, QStringLiteral("proxy.lan"), 8080,
                                                QStringLiteral("user"), QStringLiteral("pw-123")})),
              ProxyStoreResult::saved);
    EXPECT_EQ(secure.entries().value(QStringLiteral("proxy.password")), QStringLiteral("pw-123"));
    EXPECT_FALSE(storedJson().contains("proxy.password"));

    // The restart discards the service that was given the password, so the value read below has to
    // come from the secure store.
    start();
    const ProxySettings read = runTask(StoreService::instance().readProxySettings());
    EXPECT_EQ(read.mode, ProxyMode::manual);
    EXPECT_EQ(read.host, QStringLiteral("proxy.lan"));
    EXPECT_EQ(read.port, 8080);
    EXPECT_EQ(read.username, QStringLiteral("user"));
    EXPECT_EQ(read.password, QStringLiteral("pw-123"));

    // A full reset has to clear both places: the secret in the secure store, and the file, which
    // becomes an empty object.
    runTask(StoreService::instance().resetAll());
    EXPECT_FALSE(secure.entries().contains(QStringLiteral("proxy.password")));
    EXPECT_EQ(storedJson(), Json::object());
}

// An old file with the password in clear and no language yet, which the start writes: the
// password leaves the file before that write, also when the secure store cannot take it.
TEST_F(StoreTest, OldPlainProxyPasswordMovesToTheSecureStoreBeforeAnyWrite) {
    const QByteArray old = R"({"proxy.mode": "manual", "proxy.username": "u", "proxy.password": "old-pw"})";
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available);
        // Watches the same settings file the service uses, so fileAtWrite reveals the order of the
        // two steps.
        ObservedSecureStore observed(storeFile());
        observed.setFailing(!available);
        SecureStore::setInstance(&observed);
        records.clear();
        // Written again in each round, because the previous start has already taken the password
        // out of the file.
        writeStoreFile(old);
        start();

        if (available) {
            // The snapshot equals the old text byte for byte, so the secret reached the secure
            // store before the file was changed. At no point between the two steps is it missing
            // from both.
            EXPECT_EQ(observed.fileAtWrite, old);
            EXPECT_EQ(observed.entries().value(QStringLiteral("proxy.password")), QStringLiteral("old-pw"));
            EXPECT_TRUE(logged(LogLevel::INFO, QStringLiteral("PROXY.PASSWORD.MOVED")));
        } else {
            // Here the secure store refuses the password, and since the file may not keep it
            // either, a warning tells that it will not last beyond this run.
            EXPECT_TRUE(logged(LogLevel::WARNING, QStringLiteral("PROXY.PASSWORD.NOT.KEPT")));
        }
        QFile file(storeFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("old-pw"));
        EXPECT_TRUE(storedJson().contains("language"));
        // This run goes on with it either way.
        EXPECT_EQ(StoreService::instance().getProxySettings().password, QStringLiteral("old-pw"));
        // Done inside the loop, because observed is destroyed at the end of each round and must
        // not remain the installed instance.
        SecureStore::setInstance(&secure);
    }
}

// Without a secret service every start used to wait for it and log a stack.
TEST_F(StoreTest, TheProxyPasswordIsReadOnlyWhenTheModeSendsIt) {
    ObservedSecureStore observed;
    SecureStore::setInstance(&observed);
    // Three configurations that send no password: automatic mode, no proxy, and a manual proxy
    // without a user name.
    const char* unused[] = {R"({"proxy.mode": "auto", "proxy.username": "u"})",
                            R"({"proxy.mode": "none", "proxy.username": "u"})", R"({"proxy.mode": "manual"})"};
    for (const char* stored : unused) {
        SCOPED_TRACE(stored);
        writeStoreFile(stored);
        // The store is set to fail so that an unneeded read would show up twice, in the count and
        // as a warning in the log.
        observed.setFailing(true);
        records.clear();
        start();
        EXPECT_TRUE(runTask(StoreService::instance().readProxySettings()).password.isEmpty());
        EXPECT_EQ(observed.reads, 0);
        for (const auto& r : records)
            EXPECT_LT(r.level.value(), LogLevel::WARNING.value()) << r.message.toStdString();
    }

    // A manual proxy with a user reads it once per run.
    observed.setFailing(false);
    // Seeds the password directly in the store, as an earlier run would have left it. This goes
    // through write(), so the read count is still 0.
    runTask(observed.write(QStringLiteral("proxy.password"), QStringLiteral("pw-1")));
    writeStoreFile(R"({"proxy.mode": "manual", "proxy.username": "u"})");
    start();
    EXPECT_EQ(runTask(StoreService::instance().readProxySettings()).password, QStringLiteral("pw-1"));
    EXPECT_EQ(runTask(StoreService::instance().readProxySettings()).password, QStringLiteral("pw-1"));
    // The start and both calls together cost one read; the second answer comes from what the
    // service kept in memory.
    EXPECT_EQ(observed.reads, 1);
    SecureStore::setInstance(&secure);
}

// A secure store that fails or does not answer: an empty password, one WARNING a run, no stack.
TEST_F(StoreTest, AnUnavailableSecureStoreIsReportedOnceAndLeavesThePasswordEmpty) {
    // This start still has a working store. It leaves a manual mode and a user name in the file,
    // without which the later reads would not ask for a password.
    start();
    EXPECT_EQ(runTask(StoreService::instance().storeProxySettings(
                  {ProxyMode::manual, QStringLiteral("h"), 1, QStringLiteral("u"), QStringLiteral("pw-456")})),
              ProxyStoreResult::saved);

    ObservedSecureStore observed;
    SecureStore::setInstance(&observed);
    {
        // Lets the test reach the timeout by moving the clock instead of waiting for it.
        VirtualTime time;
        observed.hanging = true;
        start();
        // Cleared after the start, so the checks at the end cover the records from this point on.
        records.clear();
        std::optional<ProxySettings> read;
        // The target is passed as a parameter and not captured: the lambda object is gone after
        // this statement, while parameters live in the coroutine's frame. The task is kept in a
        // variable because the read is still unfinished.
        auto reading = [](std::optional<ProxySettings>* out) -> QCoro::Task<> {
            *out = co_await StoreService::instance().readProxySettings();
        }(&read);
        // Control came back with no result, so the coroutine is suspended on the unanswered read.
        EXPECT_FALSE(read.has_value());
        time.advance(StoreService::kSecureStoreTimeoutMs);
        // Reaching exactly the timeout is enough for the read to finish, with the mode intact and
        // the password empty.
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(read->password.isEmpty());
        EXPECT_EQ(read->mode, ProxyMode::manual);
        // Lets the late answer arrive after the timeout, while the clock and the reading task
        // still exist.
        observed.release();
    }
    observed.hanging = false;
    // The store now answers with an error instead of staying silent. This second kind of failure
    // in the same run must not add a second warning about reading.
    observed.setFailing(true);
    EXPECT_TRUE(runTask(StoreService::instance().readProxySettings()).password.isEmpty());
    EXPECT_EQ(runTask(StoreService::instance().storeProxySettings(
                  {ProxyMode::manual, QStringLiteral("h"), 1, QStringLiteral("u"), QStringLiteral("pw-789")})),
              ProxyStoreResult::secureStoreUnavailable);

    int warnings = 0;
    // Counts only warnings about reading, since the failed store call may log a message of its
    // own. No record may be SEVERE or carry a stack.
    for (const auto& r : records) {
        EXPECT_NE(r.level, LogLevel::SEVERE) << r.message.toStdString();
        EXPECT_FALSE(r.stack.has_value()) << r.message.toStdString();
        if (r.level == LogLevel::WARNING && r.message.startsWith(QStringLiteral("SECURE.STORE.UNAVAILABLE: read|")))
            ++warnings;
        // Joins the message, error and stack texts so that one search covers them; "pw-" begins
        // both passwords used in this test.
        const QString all = r.message + r.error.value_or(QString()) + r.stack.value_or(QString());
        EXPECT_FALSE(all.contains(QStringLiteral("pw-")));
    }
    EXPECT_EQ(warnings, 1);
    SecureStore::setInstance(&secure);
}

TEST_F(StoreTest, AnonymousAccessReadsBackTrueFalseOrNone) {
    start();
    StoreService& store = StoreService::instance();
    EXPECT_FALSE(store.getAnonymousAccess());
    runTask(store.storeAnonymousAccess(true));
    EXPECT_EQ(store.getAnonymousAccess(), true);
    runTask(store.storeAnonymousAccess(false));
    // An optional without a value does not equal false, so this passes only if false was really
    // stored and read back.
    EXPECT_EQ(store.getAnonymousAccess(), false);
    runTask(store.resetAll());
    EXPECT_FALSE(store.getAnonymousAccess());
}

TEST_F(StoreTest, TemporaryFilesAreNewPrivateAndReported) {
    start();
    StoreService& store = StoreService::instance();
    // The content is given in pieces that must be joined in order: "%PDF" and "-1.7" become
    // "%PDF-1.7".
    const QString path = runTask(store.sandboxStoreTemporary(QStringLiteral("a-signed.pdf"), {"%PDF", "-1.7"}));
    const QFileInfo info(path);
    EXPECT_EQ(info.absolutePath(), store.sandboxTemporaries());
    EXPECT_TRUE(info.fileName().endsWith(QStringLiteral("-a-signed.pdf")));
    // A prefix of 36 characters, a hyphen and the 12 characters of a-signed.pdf make 49.
    EXPECT_EQ(info.fileName().size(), 36 + 1 + 12);
    // Removes the owner's read and write bits; nothing may remain, so the file is neither
    // executable nor open to group or others.
    EXPECT_EQ(info.permissions() &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
              QFileDevice::Permissions());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("%PDF-1.7"));
    // The same name a second time gives another path, so an earlier result is not overwritten.
    EXPECT_NE(runTask(store.sandboxStoreTemporary(QStringLiteral("a-signed.pdf"), {"x"})), path);

    // A signed name near the limit of a name's bytes still keeps its result, under a name that
    // keeps the extension and cuts no character in two.
    const QString longName = QString(120, QChar(0xe8)) + QStringLiteral("-signed.pdf");
    // The letter takes two bytes in UTF-8, so 120 of them and the 11 bytes of "-signed.pdf" make
    // 251. The name fits by itself, but with 37 more characters in front it would need 288 bytes,
    // above the 255 checked below.
    ASSERT_EQ(longName.toUtf8().size(), 251);
    const QFileInfo kept(runTask(store.sandboxStoreTemporary(longName, {"%PDF"})));
    EXPECT_TRUE(kept.exists());
    EXPECT_LE(kept.fileName().toUtf8().size(), 255);
    // The end of the name is kept, so the shortening must happen further to the front. A
    // replacement character would show that a two-byte letter had been cut in half.
    EXPECT_TRUE(kept.fileName().endsWith(QString(10, QChar(0xe8)) + QStringLiteral("-signed.pdf")));
    EXPECT_FALSE(kept.fileName().contains(QChar::ReplacementCharacter));

    // A temporary folder that cannot be written reports the failure to the caller.
    QDir(store.sandboxTemporaries()).removeRecursively();
    // The folder is gone, so the file cannot be created, and the caller gets an exception instead
    // of a path to nothing.
    EXPECT_THROW(runTask(store.sandboxStoreTemporary(QStringLiteral("b-signed.pdf"), {"x"})), StoreException);
}

TEST_F(StoreTest, ADiscoveryAddressThatIsNotHttpsIsIgnoredWithAWarning) {
    useProperties("discovery.url=http://plain.example/ZizovAdozev\n");
    // Loads the configuration without a full start, because the address is judged before any
    // stored value comes into play.
    resetModel();
    runTask(StoreService::instance().loadEnvironmentProperties());
    qunsetenv("QUILLORA_ENVIRONMENT");
    // The plain http address is dropped and the built-in default stays in force.
    EXPECT_EQ(ClientEnvironment::quilEnv().discoveryUrl, QuilloraEnvironment::defaultDiscoveryUrl());
    EXPECT_TRUE(
        logged(LogLevel::WARNING, QStringLiteral("ENV.DISCOVERY.URL.NOT.HTTPS: http://plain.example/ZizovAdozev")));
}

TEST_F(StoreTest, StoredValuesOverrideTheConfiguration) {
    // The blanks around the address are deliberate: the value is expected to come back trimmed.
    useProperties("version.api=7\ndiscovery.url= https://disc.example/ZizovAdozev \nlang.default=en\n");

    struct Case {
        const char* stored;
        const char* version;
        const char* realm;
    };
    // A stored version " 8 " is trimmed and replaces the configured 7, while an empty one leaves 7
    // in place. The realm differs for blanks: an empty string keeps "BEFORE", but three spaces
    // count as a value and become empty after trimming.
    const Case cases[] = {
        {"{}", "7", "BEFORE"},
        {R"({"version.api": " 8 ", "realm.key": "  R1 "})", "8", "R1"},
        {R"({"version.api": "", "realm.key": ""})", "7", "BEFORE"},
        {R"({"realm.key": "   "})", "7", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeStoreFile(c.stored);
        // The steps of start() are run one by one, so that a realm can be set after the reset and
        // the configured language checked before the stored values are read.
        resetModel();
        // A marker that tells a realm left untouched from one replaced by an empty value.
        Globals::instance().realmKey = QStringLiteral("BEFORE");
        StoreService& store = StoreService::instance();
        runTask(store.init());
        runTask(store.loadEnvironmentProperties());
        EXPECT_EQ(Signer::instance().settings().selectedLanguage, LanguageTypes::english);
        EXPECT_EQ(ClientEnvironment::quilEnv().discoveryUrl, QStringLiteral("https://disc.example/ZizovAdozev"));
        runTask(store.initStorage());
        EXPECT_EQ(Globals::instance().apiVersion, QString::fromLatin1(c.version));
        EXPECT_EQ(Globals::instance().realmKey, QString::fromLatin1(c.realm));
        // With an empty store the device language replaces the configured one.
        EXPECT_EQ(Signer::instance().settings().languageCode(), LocaleService::deviceLanguageCode());
    }
    // Unset after the last round, since each round loads the same configuration again.
    qunsetenv("QUILLORA_ENVIRONMENT");
}

}  // namespace
