#pragma once

#include "documents_fixture.h"
#include "fake_file_dialogs.h"
#include "run_loop.h"
#include "test_output.h"

#include "core/models/signer.h"
#include "core/store_service.h"
#include "documents/multidoc_service.h"
#include "documents/store_service_saving.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

// Checksums of every file below a folder, by relative path.
inline QMap<QString, QByteArray> checksums(const QString& folder) {
    QMap<QString, QByteArray> sums;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        sums.insert(QDir(folder).relativeFilePath(path),
                    QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }
    return sums;
}

// Writes past limit bytes fail with EFBIG while it lives, for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lower = old_;
        lower.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// What lstat says of path.
inline struct stat statOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

// A document's temporary moved to another file system, where it cannot become the saved file: the
// save writes its bytes again, and that write is what can fail.
class TemporaryElsewhere {
public:
    bool move(const DocumentsStack::Document& doc) {
        if (!dir_.isValid() || statOf(dir_.path()).st_dev == statOf(doc->temporaryPath).st_dev)
            return false;
        const QString moved = QDir(dir_.path()).filePath(QFileInfo(doc->temporaryPath).fileName());
        if (!QFile::copy(doc->temporaryPath, moved) || !QFile::remove(doc->temporaryPath))
            return false;
        doc->temporaryPath = moved;
        return true;
    }

private:
    QTemporaryDir dir_{QStringLiteral("/dev/shm/quillora-save-XXXXXX")};
};

// A temporary HOME with a "docs" folder of source files, scripted dialogs, and clean document,
// store and progress state. The source files are checksummed at the start and must be unchanged
// at the end of every test.
class SaveTest : public DocumentsTest {
protected:
    void SetUp() override {
        DocumentsTest::SetUp();
        runTask(StoreService::instance().init());
        docs = home.file(QStringLiteral("docs"));
        out = home.file(QStringLiteral("out"));
        QDir().mkpath(docs);
        QDir().mkpath(out);
    }
    void TearDown() override {
        EXPECT_EQ(checksums(docs), sourceSums) << "a source file changed";
        DocumentsTest::TearDown();
    }

    // A source file in folder, opened as a document.
    DocumentsStack::Document open(const QString& folder, const QString& name) {
        const QString path = QDir(folder).filePath(name);
        const QByteArray bytes = "source of " + name.toUtf8();
        if (!QFile::exists(path))
            writeFile(path, bytes);
        if (path.startsWith(docs))
            sourceSums = checksums(docs);
        return DocumentsStack::instance().addNativeFile(path, readAll(path));
    }

    // As a signing step leaves it: the signed bytes ("signed <name>" unless given) only in a
    // temporary file, the source bytes still in the content, an output name, unsaved.
    static void sign(const DocumentsStack::Document& doc, std::optional<QByteArray> bytes = std::nullopt) {
        doc->setSignedName(doc->getSignedPdfName());
        doc->setTypeByName();
        const QByteArray signedBytes = bytes.value_or("signed " + doc->fileName.toUtf8());
        doc->temporaryPath = runTask(StoreService::instance().sandboxStoreTemporary(doc->signedName, {signedBytes}));
        doc->isSignedUnsaved = true;
    }

    static StoreResult saveMarked() {
        return runTask(StoreServiceSaving::instance().localStoreDocuments(DocumentsStack::instance().getDocuments()));
    }
    // Marks the signed-unsaved documents and saves them, as the signing run does.
    static StoreResult saveSigned() {
        for (const auto& doc : DocumentsStack::instance().getDocuments())
            doc->toSave = doc->index > 0 && doc->isSignedUnsaved && !doc->isRemoved;
        return saveMarked();
    }

    static SignProgressStatus& progress() { return MultidocService::instance().signProgress; }

    FakeFileDialogs dialogs;
    QString docs;
    QString out;
    QMap<QString, QByteArray> sourceSums;
};
