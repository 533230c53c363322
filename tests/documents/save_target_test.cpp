#include "planted_names.h"
#include "save_fixture.h"

#include "core/save_target.h"

using SaveTargetTest = SaveTest;

// What another user who can write the folder planted under the name is never written through: a
// save that replaces refuses every name that is no regular file, one that creates takes it as taken
// and goes on to the next free name, by the run's temporary taken over or by bytes written from
// memory. A folder that another user's link has replaced is refused by both. Nothing outside the
// folder is created or changed.
TEST_F(SaveTargetTest, APlantedNameIsRefusedOrPassedByAndNothingOutsideChanges) {
    const mode_t fresh = 0666 & ~currentUmask();
    const QString name = QDir(out).filePath("a-signed.pdf");
    for (const PlantedRow& row : plantedRows()) {
        for (const bool overwrite : {true, false}) {
            for (const bool fromMemory : {false, true}) {
                SCOPED_TRACE(std::string(row.what) + (overwrite ? ", replacing" : ", into a folder") +
                             (fromMemory ? ", bytes from memory" : ", temporary taken over"));
                clean();
                QDir(out).removeRecursively();
                QDir().mkpath(out);
                const Outside outside(home.file("outside"));
                if (!plant(row.planted, name, outside)) {
                    ASSERT_TRUE(row.needsRoot);
                    continue;
                }
                const auto a = open(docs, "a.pdf");
                sign(a);
                // A size the temporary does not have makes the save write the bytes in memory.
                if (fromMemory)
                    a->signedPieces = {QByteArray("signed a.pdf, from memory")};
                if (!overwrite)
                    sign(open(docs, "b.pdf"));
                const QByteArray expected = fromMemory ? "signed a.pdf, from memory" : "signed a.pdf";
                for (const auto& doc : DocumentsStack::instance().getDocuments())
                    doc->toSave = doc->isSignedUnsaved;
                const auto before = outside.snapshot();
                dialogs.choose(overwrite ? name : out);
                dialogs.hold = true;
                std::optional<SwappedFolder> swapped;
                const auto whileShown = [&] {
                    if (dialogs.openDialogs() != 1)
                        return;
                    if (row.planted == Planted::swappedForLink)
                        swapForLink(name, outside);
                    if (row.planted == Planted::folderSwappedForLink)
                        swapped.emplace(out, outside);
                    dialogs.release();
                };
                const QString planted = row.planted == Planted::swappedForLink ? QString() : Outside::entry(name);

                const StoreResult result = runTask(
                    StoreServiceSaving::instance().localStoreDocuments(DocumentsStack::instance().getDocuments()),
                    60000, whileShown);

                EXPECT_EQ(outside.snapshot(), before) << "something outside the folder changed";
                const QStringList entries =
                    QDir(swapped ? swapped->aside() : out)
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                if (swapped) {
                    EXPECT_EQ(result.saved, 0);
                    EXPECT_EQ(result.failed, overwrite ? 1 : 2);
                    EXPECT_TRUE(result.refusedName);
                    EXPECT_TRUE(entries.isEmpty()) << "a staging file stayed";
                    EXPECT_TRUE(a->isSignedUnsaved);
                    EXPECT_EQ(readAll(a->temporaryPath), "signed a.pdf");
                    EXPECT_EQ(Signer::instance().session.errorCode, "C.STORE");
                } else if (!overwrite) {
                    EXPECT_EQ(result.saved, 2);
                    EXPECT_EQ(entries, (QStringList{"a-signed-1.pdf", "a-signed.pdf", "b-signed.pdf"}));
                    if (!planted.isEmpty()) {
                        EXPECT_EQ(Outside::entry(name), planted) << "the planted name was touched";
                    }
                    EXPECT_EQ(readAll(QDir(out).filePath("a-signed-1.pdf")), expected);
                    EXPECT_EQ(statOf(QDir(out).filePath("a-signed-1.pdf")).st_mode & 07777, fresh);
                } else if (row.refused) {
                    EXPECT_EQ(result.saved, 0);
                    EXPECT_EQ(result.failedNames, QStringList{"a.pdf"});
                    EXPECT_TRUE(result.refusedName);
                    EXPECT_EQ(entries, QStringList{"a-signed.pdf"}) << "a staging file stayed";
                    EXPECT_FALSE(S_ISREG(statOf(name).st_mode));
                    if (!planted.isEmpty()) {
                        EXPECT_EQ(Outside::entry(name), planted);
                    }
                    EXPECT_TRUE(a->isSignedUnsaved);
                    EXPECT_EQ(readAll(a->temporaryPath), "signed a.pdf");
                    EXPECT_EQ(statOf(a->temporaryPath).st_mode & 077, 0u);
                    EXPECT_EQ(Signer::instance().session.errorCode, "C.STORE");
                } else {
                    EXPECT_EQ(result.saved, 1);
                    EXPECT_FALSE(result.refusedName);
                    EXPECT_EQ(entries, QStringList{"a-signed.pdf"});
                    const struct stat info = statOf(name);
                    EXPECT_TRUE(S_ISREG(info.st_mode));
                    EXPECT_EQ(info.st_uid, ::geteuid());
                    EXPECT_EQ(info.st_mode & 07777, row.replacedMode);
                    EXPECT_EQ(readAll(name), expected);
                }
            }
        }
    }
}

// A name as long as a file name may be still saves, over an existing file too: the hidden file
// written beside it first keeps within the same limit, cut where a character begins.
TEST_F(SaveTargetTest, ANameAsLongAsTheLimitSaves) {
    const QString longAscii = QString(246, QLatin1Char('n')) + QStringLiteral(".pdf");  // 250 bytes
    const QString longAccented = QStringLiteral("a") + QString(127, QChar(0xe8));       // 255 bytes
    for (const QString& chosen : {longAscii, longAccented}) {
        for (const bool existing : {false, true}) {
            for (const bool fromMemory : {false, true}) {
                SCOPED_TRACE(std::to_string(chosen.toUtf8().size()) + " bytes" + (existing ? ", replacing" : "") +
                             (fromMemory ? ", bytes from memory" : ", temporary taken over"));
                clean();
                QDir(out).removeRecursively();
                QDir().mkpath(out);
                const QString name = QDir(out).filePath(chosen);
                if (existing)
                    writeFile(name, "the file that stood there");
                const auto a = open(docs, "a.pdf");
                sign(a);
                if (fromMemory)
                    a->signedPieces = {QByteArray("signed a.pdf, from memory")};
                dialogs.choose(name);

                const StoreResult result = saveSigned();

                EXPECT_EQ(result.saved, 1);
                EXPECT_EQ(result.failedNames, QStringList());
                EXPECT_EQ(readAll(name), fromMemory ? "signed a.pdf, from memory" : "signed a.pdf");
                EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                          QStringList{chosen});
                EXPECT_EQ(a->fileName, chosen);
            }
        }
    }
}

// Links on the way to the folder are followed as the dialog followed them when the user or root
// owns them, absolute, relative, up and down or one after another; another user's link on the way
// is refused wherever it stands.
TEST_F(SaveTargetTest, LinksOnTheWayToTheFolderAreFollowedOnlyWhenTheirOwnerIsTheUserOrRoot) {
    const QString real = home.file("real");
    const QString via = home.file("via");
    const QString via2 = home.file("via2");
    const QString parent = QFileInfo(QFileInfo(real).absolutePath()).fileName();
    const struct {
        const char* what;
        QStringList links;  // name, target, name, target...
        QString path;       // the chosen file
        QString written;    // where it lands; empty: refused
        bool foreign = false;
    } cases[] = {
        {"an absolute link", {via, real}, via + "/x.pdf", real + "/x.pdf"},
        {"a relative link", {via, "real"}, via + "/x.pdf", real + "/x.pdf"},
        {"a link up and down", {via, "../" + parent + "/real/sub"}, via + "/x.pdf", real + "/sub/x.pdf"},
        {"a link to a link", {via2, real, via, "via2"}, via + "/x.pdf", real + "/x.pdf"},
        {"a link in the middle", {via, real}, via + "/sub/x.pdf", real + "/sub/x.pdf"},
        {"another user's link in the middle", {via, real}, via + "/sub/x.pdf", QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.foreign && ::geteuid() != 0)
            continue;  // another owner needs root
        QFile::remove(via);
        QFile::remove(via2);
        QDir(real).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(real + "/sub"));
        for (qsizetype i = 0; i + 1 < c.links.size(); i += 2) {
            const QByteArray link = QFile::encodeName(c.links[i]);
            ASSERT_EQ(::symlink(QFile::encodeName(c.links[i + 1]).constData(), link.constData()), 0);
            if (c.foreign) {
                ASSERT_EQ(::lchown(link.constData(), 65534, 65534), 0);
            }
        }

        SaveTarget target(c.path);
        if (c.written.isEmpty()) {
            EXPECT_THROW(target.replace("signed"), SaveTargetRefused);
            EXPECT_THROW(target.create("signed"), SaveTargetRefused);
            EXPECT_TRUE(QDir(real + "/sub").isEmpty());
            continue;
        }
        EXPECT_TRUE(target.replace("signed")) << target.error().toStdString();
        EXPECT_EQ(readAll(c.written), "signed");
        EXPECT_EQ(SaveTarget(c.path).create("again"), SaveTarget::Made::taken);
    }
}
