/*
 * Runs the log export from end to end and opens the result with outside tools. An export packs the
 * log files into a ZIP in the temporary folder, asks a dialog for a target, writes the encrypted
 * archive there and removes the ZIP, whichever way the run ends. LogExportTest passes all settings
 * by hand, while ConfiguredExportTest gets them from the store and the configuration. The dialog
 * is a function given by the caller, which lets a test look at the folders or change them between
 * the question and the write.
 */
#include "core/log_export.h"

#include "core/environment_properties.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "core/save_target.h"
#include "core/store_service.h"

#include "clean_state.h"
#include "fake_file_dialogs.h"
#include "planted_names.h"
#include "test_home.h"

#include "run_loop.h"
#include "run_tool.h"
#include "test_output.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// 32 bytes, the length AES-256 needs. The cipher test below shows that shorter keys and one of 33
// bytes are refused.
const QByteArray kKey = "0123456789abcdefghijklmnopqrstuv";
// 16 bytes, used as they are. The reader in Python has to be given the same ones.
const QByteArray kNonce = "NONCE-0123456789";

// ASSERT leaves only this helper, so a failure marks the test as failed but the caller goes on.
// The file closes on return, which puts the bytes on disk.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Decrypts with Debian's python3-cryptography, a reader that shares no code with ours.
ToolResult independentDecrypt(const QString& in, const QString& out, const QByteArray& key, const QByteArray& nonce) {
    // Key and nonce travel as hex because raw bytes do not fit a command line. Decryption raises
    // an error when the tag does not match, and that shows as a nonzero exit code. The output file
    // is opened before decrypting, so its existence alone proves nothing.
    const QString script = QStringLiteral(
        "import sys\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "key, nonce = bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2])\n"
        "data = open(sys.argv[3], 'rb').read()\n"
        "open(sys.argv[4], 'wb').write(AESGCM(key).decrypt(nonce, data, None))\n");
    return runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, QString::fromLatin1(key.toHex()),
                                                        QString::fromLatin1(nonce.toHex()), in, out});
}

class LogExportTest : public ::testing::Test {
protected:
    // Sets up two log files to be packed, a foreign file to be left alone, and two old archives to
    // be cleared away. The "chosen" folder is not created here; tests that save into it make it
    // themselves.
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(logDir()));
        ASSERT_TRUE(QDir().mkpath(tmpDir()));
        writeFile(logDir() + "/2026-01-01-log.txt", "FINE 2026-01-01T10:00:00.000 APP: one\n");
        writeFile(logDir() + "/2026-01-02-log.txt", QByteArray(200000, 'x') + "\nlast line\n");
        writeFile(logDir() + "/notes.log", "not a log file of ours\n");
        writeFile(logDir() + "/Quillora-Log-20251231_080000.zip.p7e", "old export");
        writeFile(logDir() + "/stray.zip", "old zip");
    }

    QString logDir() const { return root.filePath("data/logs"); }
    QString tmpDir() const { return root.filePath("data/tmp"); }
    QString target() const { return root.filePath("chosen/export.zip.p7e"); }

    // The fixed time makes the name predictable: 4 March 2026, 05:06:07 gives 20260304_050607. The
    // key is a parameter so that tests can pass bad ones.
    LogExport::Settings settings(QByteArray key = kKey) const {
        return {logDir(),
                tmpDir(),
                QStringLiteral("Quillora"),
                QStringLiteral("Choose"),
                key,
                kNonce,
                QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
    }

    // A dialog that answers `answer` and keeps a copy of the ZIP as it stood when it was shown.
    LogExport::SaveDialog dialog(QString answer) {
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame,
        // so the dialog has to live until its task has ended.
        return [this, answer](QString title, QString proposed) -> QCoro::Task<QString> {
            shownTitle = title;
            proposedName = proposed;
            // Cutting the four characters of ".p7e" off the proposed name gives the name of the
            // ZIP, which must already be complete in the temporary folder.
            zipAtDialog = readAll(QDir(tmpDir()).filePath(proposed.chopped(4)));
            co_return answer;
        };
    }

    QTemporaryDir root;
    QString shownTitle, proposedName;
    QByteArray zipAtDialog;
};

TEST_F(LogExportTest, SavedExportDecryptsIndependentlyToTheZipOfTheLogFiles) {
    ASSERT_TRUE(QDir().mkpath(root.filePath("chosen")));
    // A file already at the target is overwritten, since the user chose it in the dialog.
    writeFile(target(), "a file the user chose to replace");

    const QString zipPath = runTask(LogExport::run(settings(), dialog(target())));

    // run() returns the path of the ZIP, not of the saved file. The path still tells the name
    // although the ZIP itself is gone.
    EXPECT_EQ(zipPath, tmpDir() + "/Quillora-Log-20260304_050607.zip");
    EXPECT_EQ(proposedName, "Quillora-Log-20260304_050607.zip.p7e");
    EXPECT_EQ(shownTitle, "Choose");
    EXPECT_FALSE(QFile::exists(zipPath));
    // Archives from earlier exports are cleared out of the log folder, encrypted or not, while
    // other files there stay.
    EXPECT_FALSE(QFile::exists(logDir() + "/Quillora-Log-20251231_080000.zip.p7e"));
    EXPECT_FALSE(QFile::exists(logDir() + "/stray.zip"));
    EXPECT_TRUE(QFile::exists(logDir() + "/notes.log"));

    const QByteArray encrypted = readAll(target());
    keepTestOutput("log-export.zip.p7e", encrypted);
    ASSERT_FALSE(zipAtDialog.isEmpty());
    // AES-GCM keeps the length of its input and adds a 16-byte tag. The nonce is not in the file,
    // so a reader must know it from elsewhere.
    EXPECT_EQ(encrypted.size(), zipAtDialog.size() + 16);

    const QString decrypted = testOutputPath("log-export-decrypted.zip");
    // A result left by an earlier run could otherwise be mistaken for this one.
    QFile::remove(decrypted);
    const ToolResult py = independentDecrypt(target(), decrypted, kKey, kNonce);
    ASSERT_EQ(py.exitCode, 0) << py.output.toStdString();
    EXPECT_EQ(readAll(decrypted), zipAtDialog);

    // unzip -t checks the stored checksum of each entry, and -Z1 below lists the bare names, one
    // per line.
    const ToolResult test = runTool("unzip", {"-t", decrypted});
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
    const ToolResult list = runTool("unzip", {"-Z1", decrypted});
    ASSERT_EQ(list.exitCode, 0) << list.output.toStdString();
    QStringList names = list.output.split('\n', Qt::SkipEmptyParts);
    // The order inside the archive is not part of the check.
    names.sort();
    EXPECT_EQ(names, QStringList({"2026-01-01-log.txt", "2026-01-02-log.txt"}));

    // A wrong nonce must not decrypt: the tag really is checked.
    const ToolResult wrong = independentDecrypt(target(), decrypted + ".bad", kKey, "NONCE-0123456780");
    EXPECT_NE(wrong.exitCode, 0);
}

TEST_F(LogExportTest, CancelWritesNothingAndLeavesNoZip) {
    // An empty answer from the dialog means that the user cancelled.
    const QString zipPath = runTask(LogExport::run(settings(), dialog(QString())));
    EXPECT_FALSE(QFile::exists(zipPath));
    EXPECT_FALSE(QFile::exists(target()));
    EXPECT_TRUE(QDir(tmpDir()).isEmpty());
    // The old archives are cleared even when the user cancels.
    EXPECT_FALSE(QFile::exists(logDir() + "/Quillora-Log-20251231_080000.zip.p7e"));
}

TEST_F(LogExportTest, CipherFailureWritesNothingAndIsReported) {
    ASSERT_TRUE(QDir().mkpath(root.filePath("chosen")));
    writeFile(target(), "keep me");
    // Keys of 0, 9 and 33 bytes.
    for (const QByteArray& key : {QByteArray(), QByteArray("short key"), kKey + "x"}) {
        try {
            runTask(LogExport::run(settings(key), dialog(target())));
            // Reached only when nothing was thrown. The try block is used because the code of the
            // exception is checked too.
            ADD_FAILURE() << "no failure for a key of " << key.size() << " bytes";
        } catch (const LogExportException& e) {
            EXPECT_EQ(e.code(), "LOG.EXPORT.CIPHER");
        }
        // The encryption fails before the target is opened for writing, so the old file survives.
        EXPECT_EQ(readAll(target()), "keep me");
        EXPECT_TRUE(QDir(tmpDir()).isEmpty());
    }
}

TEST_F(LogExportTest, UnwritableTargetIsReportedAndLeavesNoZip) {
    // The export does not create missing folders for its target.
    EXPECT_THROW(runTask(LogExport::run(settings(), dialog(root.filePath("missing/folder/x.zip.p7e")))),
                 LogExportException);
    EXPECT_TRUE(QDir(tmpDir()).isEmpty());
}

// The archive is never written through a name another user planted where the user saves it: any
// name but a regular file is refused, one swapped for a link after the dialog too, and so is a
// folder that another user's link replaced; another owner's file is replaced by one of the user's
// own. Nothing outside the folder is created or changed.
TEST_F(LogExportTest, APlantedNameIsRefusedAndNothingOutsideChanges) {
    const QString folder = root.filePath("chosen");
    for (const PlantedRow& row : plantedRows()) {
        SCOPED_TRACE(row.what);
        // Each row needs a fresh folder, because the row before leaves either its planted name or
        // a saved export.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        const Outside outside(root.filePath("outside"));
        // Some names can be planted only by root. Such a row is skipped, but only if it says that
        // it needs root; any other failure to plant ends the test.
        if (!plant(row.planted, target(), outside)) {
            ASSERT_TRUE(row.needsRoot);
            continue;
        }
        const auto before = outside.snapshot();
        // In this case the link appears while the dialog is open, so there is no earlier entry to
        // remember.
        const bool swap = row.planted == Planted::swappedForLink;
        const QString planted = swap ? QString() : Outside::entry(target());
        // Filled inside the dialog and read after the run, so it is declared out here. It knows
        // where the real folder was moved to.
        std::optional<SwappedFolder> swapped;
        // The swaps happen here, after the export has asked and before it has the answer, so a
        // check made ahead of the dialog would miss them.
        const LogExport::SaveDialog answer = [&](QString, QString) -> QCoro::Task<QString> {
            if (swap)
                swapForLink(target(), outside);
            if (row.planted == Planted::folderSwappedForLink)
                swapped.emplace(folder, outside);
            co_return target();
        };
        bool refused = false;
        try {
            runTask(LogExport::run(settings(), answer));
        } catch (const SaveTargetRefused&) {
            refused = true;
        }
        EXPECT_EQ(refused, row.refused);
        EXPECT_EQ(outside.snapshot(), before) << "something outside the folder changed";
        EXPECT_TRUE(QDir(tmpDir()).isEmpty());
        // After a folder swap the real folder is the one moved aside. Hidden and system entries
        // are listed too, so a leftover temporary file or a broken link would show.
        const QStringList entries =
            QDir(swapped ? swapped->aside() : folder)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (swapped) {
            EXPECT_TRUE(entries.isEmpty());
            continue;
        }
        // The target name is the only entry, so no helper file is left beside it.
        EXPECT_EQ(entries, QStringList{"export.zip.p7e"});
        struct stat info {};
        // lstat looks at the name itself, where stat would follow a link and describe what it
        // points to.
        ASSERT_EQ(::lstat(QFile::encodeName(target()).constData(), &info), 0);
        if (refused) {
            EXPECT_FALSE(S_ISREG(info.st_mode));
            if (!planted.isEmpty()) {
                // A refusal also leaves the planted entry as it was.
                EXPECT_EQ(Outside::entry(target()), planted);
            }
        } else {
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_uid, ::geteuid());
            // The mask drops the file type bits from the mode and keeps the permission bits with
            // setuid, setgid and sticky.
            EXPECT_EQ(info.st_mode & 07777, row.replacedMode);
            // The replacement must be the complete export, not just a file with the right owner.
            EXPECT_EQ(independentDecrypt(target(), root.filePath("planted.zip"), kKey, kNonce).exitCode, 0);
        }
    }
}

TEST_F(LogExportTest, EmptyLogFolderStillGivesAValidZip) {
    QDir(logDir()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(logDir()));
    ASSERT_TRUE(QDir().mkpath(root.filePath("chosen")));
    runTask(LogExport::run(settings(), dialog(target())));
    const QString decrypted = root.filePath("empty.zip");
    ASSERT_EQ(independentDecrypt(target(), decrypted, kKey, kNonce).exitCode, 0);
    const ToolResult test = runTool("unzip", {"-t", decrypted});
    // unzip gives a warning for an archive without entries, so its text is searched instead of
    // expecting exit code 0.
    EXPECT_NE(test.output.indexOf("empty"), -1) << test.output.toStdString();
}

TEST(LogExportName, EmptyBrandStartsWithLog) {
    // The brand is put in front as it is, so an empty one leaves the leading dash.
    EXPECT_EQ(LogExport::archiveName(QString(), QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58))),
              "-Log-20261231_235958.zip");
}

// The export as the settings dialog starts it: folders of the store, key and nonce of the configuration.
class ConfiguredExportTest : public CleanStateTest {
protected:
    // The order matters: the file is closed and named in the variable before the reset, and the
    // store is started before its log folder is asked for.
    void SetUp() override {
        QFile props(home.file("environment.properties"));
        ASSERT_TRUE(props.open(QIODevice::WriteOnly));
        props.write("log.export.key=" + kKey + "\nlog.export.nonce=" + kNonce + "\n");
        props.close();
        qputenv("QUILLORA_ENVIRONMENT", props.fileName().toLocal8Bit());
        EnvironmentProperties::resetInstance();
        runTask(StoreService::instance().init());
        ASSERT_TRUE(QDir().mkpath(StoreService::instance().sandboxLogs()));
        writeFile(StoreService::instance().sandboxLogs() + "/2026-02-03-log.txt",
                  "INFO 2026-02-03T10:00:00.000 APP: x\n");
    }
    void TearDown() override { qunsetenv("QUILLORA_ENVIRONMENT"); }

    // Stands in for the platform's dialogs. It returns the answer it was given and records each
    // question as title, " | " and proposed name.
    FakeFileDialogs dialogs;
};

// The save dialog the settings page hands over: the platform's, here the fake behind it.
LogExport::SaveDialog platformDialog() {
    return [](QString title, QString proposed) {
        return FileDialogs::instance().saveFile(std::move(title), std::move(proposed));
    };
}

TEST_F(ConfiguredExportTest, UsesTheConfiguredKeyAndNonce) {
    dialogs.answer = home.file("saved.zip.p7e");
    // No settings are passed here. Folders, brand, title, key and nonce all come from the
    // services.
    const QString zipPath = runTask(StoreService::instance().zipCipherAndDownloadLog(platformDialog()));
    ASSERT_EQ(dialogs.shown.size(), 1);
    const QString brand = LocaleService::instance().translate("label.brand.name");
    EXPECT_TRUE(dialogs.shown[0].startsWith(
        LocaleService::instance().translate("modal.settings.log.download.choose.folder") + " | " + brand + "-Log-"))
        << dialogs.shown[0].toStdString();
    EXPECT_TRUE(dialogs.shown[0].endsWith(".zip.p7e"));
    // The ZIP is made in the store's own temporary folder, not next to the chosen target.
    EXPECT_EQ(QFileInfo(zipPath).path(), StoreService::instance().sandboxTemporaries());
    EXPECT_FALSE(QFile::exists(zipPath));

    const QString decrypted = home.file("saved.zip");
    const ToolResult py = independentDecrypt(dialogs.answer, decrypted, kKey, kNonce);
    ASSERT_EQ(py.exitCode, 0) << py.output.toStdString() << dialogs.answer.toStdString() << "|"
                              << decrypted.toStdString();
    EXPECT_EQ(runTool("unzip", {"-t", decrypted}).exitCode, 0);
}

TEST_F(ConfiguredExportTest, WithoutAConfiguredKeyNothingIsEncryptedOrAskedAndNoSecretIsLogged) {
    // The variable still names this file, so rewriting it and resetting the instance is enough to
    // change the configuration.
    QFile props(home.file("environment.properties"));
    ASSERT_TRUE(props.open(QIODevice::WriteOnly));
    props.write("log.export.key=\nlog.export.nonce=" + kNonce + "\n");
    props.close();
    EnvironmentProperties::resetInstance();
    QStringList severe;
    const auto id = Logging::listen([&](const LogRecord& r) {
        if (r.level == LogLevel::SEVERE)
            severe.append(r.loggerName + ": " + r.message);
    });
    // Called directly, the cipher reports a missing key by returning no bytes and logging it. The
    // whole export below throws instead.
    EXPECT_TRUE(LogExport::cipher("zip bytes").isEmpty());
    // The listener refers to the local list, so it must be removed before that list is gone.
    Logging::unlisten(id);
    ASSERT_EQ(severe.size(), 1);
    // The logger name is padded with blanks before the colon that the listener adds.
    EXPECT_TRUE(severe[0].startsWith("Utils          : "));
    // The log entry may say that the configuration is incomplete but must not quote the nonce.
    EXPECT_FALSE(severe[0].contains(QString::fromLatin1(kNonce)));

    // The export stops before it asks where to save.
    dialogs.answer = home.file("saved.zip.p7e");
    EXPECT_FALSE(LogExport::configured());
    try {
        runTask(LogExport::zipCipherAndDownloadLog(platformDialog()));
        ADD_FAILURE() << "no failure without a key";
    } catch (const LogExportException& e) {
        EXPECT_EQ(e.code(), QLatin1String(LogExport::kNotConfigured));
    }
    // No recorded question means that the dialog did not open at all.
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_FALSE(QFile::exists(dialogs.answer));
}

}  // namespace
