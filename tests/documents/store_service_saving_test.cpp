/*
 * Saves signed or marked documents through scripted dialogs and checks the result on disk, in the
 * document objects, in the progress and in the log. The usual path is open() for a source, sign()
 * for signed bytes with a temporary file, an answer laid ready in dialogs, then saveSigned() or
 * saveMarked(), which return the counts of saved and failed documents. The answer has to be laid
 * ready before the save starts. The documents stack, the signer and the saving service are shared
 * singletons, so tests that save in a loop reset the stack at the top of each round.
 */
#include "planted_names.h"
#include "save_fixture.h"

#include "core/locale_service.h"
#include "core/trace_event.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

namespace {

// QFileInfo takes what follows the last slash: "/o/a.pdf" gives "a.pdf", and a path that ends in a
// slash gives an empty string.
QString name(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

using SingleSaveTest = SaveTest;

// A file name that comes back from the save-as dialog counts as confirmed, so the older file there
// is replaced. Saves into a chosen folder differ: there a taken name is left alone and a numbered
// one is used.
TEST_F(SingleSaveTest, ProposesTheOutputNameAndReplacesTheConfirmedFile) {
    const auto doc = open(docs, "Report.pdf");
    sign(doc);
    // Copied before the save, because a successful save clears temporaryPath and the test could
    // then no longer ask whether the file is gone.
    const QString temporary = doc->temporaryPath;
    const QString target = QDir(out).filePath("chosen.pdf");
    writeFile(target, "an older file");
    dialogs.choose(target);

    LogCapture logs;
    const StoreResult result = saveSigned();

    ASSERT_EQ(dialogs.calls.size(), 1u);
    const auto& call = dialogs.calls[0];
    EXPECT_EQ(call.kind, "saveAs");
    EXPECT_EQ(call.title, LocaleService::instance().translate("modal.file.sign.file.saveas"));
    // The dialog starts beside the source, with a trailing separator, although the user ends up
    // choosing a file in another folder.
    EXPECT_EQ(call.startFolder, docs + QDir::separator());
    // The suffix goes before the extension, so Report.pdf is proposed as Report-signed.pdf. The
    // user's answer, chosen.pdf, overrides the proposal.
    EXPECT_EQ(call.proposedName, "Report-signed.pdf");

    EXPECT_EQ(result.saved, 1);
    EXPECT_EQ(result.failed, 0);
    EXPECT_TRUE(result.failedNames.isEmpty());
    EXPECT_EQ(readAll(target), "signed Report.pdf");
    // From here on the document stands for the saved file: name, path and folder move to the
    // target, and the signed name and the unsaved flag are cleared, after which isToSave() finds
    // no work left.
    EXPECT_EQ(doc->fileName, "chosen.pdf");
    EXPECT_EQ(doc->fullPath, QDir::toNativeSeparators(target));
    EXPECT_EQ(doc->folderPath, QDir::toNativeSeparators(out));
    EXPECT_TRUE(doc->signedName.isEmpty());
    EXPECT_FALSE(doc->isSignedUnsaved);
    EXPECT_TRUE(doc->isPdf);
    EXPECT_FALSE(StoreServiceSaving::instance().isToSave());
    EXPECT_FALSE(QFile::exists(temporary)) << "the temporary file outlived the save";
    EXPECT_TRUE(doc->temporaryPath.isEmpty());
    EXPECT_EQ(progress().status, SignProgressStatusType::completed);

    const LogRecord* line = logs.find("SRV.STORE.DOCS.STORELOCAL ");
    ASSERT_TRUE(line);
    // Matching one unbroken piece of text checks the order of the steps as well as their presence:
    // the permission comes first, then the dialog, the stored name and the totals.
    EXPECT_TRUE(
        line->message.contains("|PERM:false|false|PICKING...|STORED: chosen.pdf | chosen.pdf|DONE|SAVED:1|FAILED:0"))
        << line->message.toStdString();
}

// A save that breaks off must cost the user nothing. The old target keeps its bytes, and the
// document stays unsaved with its temporary, so the save can be repeated.
TEST_F(SingleSaveTest, AFailedReplaceLeavesTheOldFileWhole) {
    const auto doc = open(docs, "a.pdf");
    // 64 KiB are 65536 bytes, sixteen times the 4096 allowed during the save below, so writing
    // them cannot finish.
    sign(doc, QByteArray(64 * 1024, 'S'));
    // A temporary on the target's own file system can become the saved file without a byte being
    // written, and the size limit would then never be met. On another file system its bytes have
    // to be copied. Where the machine has no second one, the failure cannot be produced and the
    // test is skipped.
    TemporaryElsewhere elsewhere;
    if (!elsewhere.move(doc))
        GTEST_SKIP() << "no second file system for the temporary";
    const QString target = QDir(out).filePath("a-signed.pdf");
    writeFile(target, "the file the user had");
    dialogs.choose(target);

    StoreResult result;
    {
        // The block confines the limit to the save. sign() and the move above handle the full 64
        // KiB and have to run before it.
        FileSizeLimit limit(4096);
        result = saveSigned();
    }
    EXPECT_EQ(result.saved, 0);
    EXPECT_EQ(result.failed, 1);
    // Failures are listed by the source name, a.pdf, not by the output name that could not be
    // written.
    EXPECT_EQ(result.failedNames, QStringList{"a.pdf"});
    EXPECT_EQ(readAll(target), "the file the user had");
    // Hidden files are listed too, since a half-written helper file with a leading dot would be
    // missing from a plain listing.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"a-signed.pdf"}) << "a partial file stayed";
    EXPECT_TRUE(doc->isSignedUnsaved);
    EXPECT_EQ(doc->signedName, "a-signed.pdf");
    EXPECT_TRUE(QFile::exists(doc->temporaryPath)) << "the signed bytes must survive a failed save";
    EXPECT_EQ(progress().status, SignProgressStatusType::error);
    EXPECT_EQ(Signer::instance().session.errorCode, "C.STORE");
}

// The source has to survive even when the user picks it on purpose. The dialog offers plain-1.pdf,
// and an answer that names the source all the same ends as a failed save, with the reason in the
// log record's error.
TEST_F(SingleSaveTest, NeverProposesNorWritesTheSourceFile) {
    // Saving a document that carries no signature proposes its own name: offer a free one instead.
    const auto doc = open(docs, "plain.pdf");
    // Without a signature the document enters the save through this mark and saveMarked(), not
    // through the unsaved flag that saveSigned() works with.
    doc->toSave = true;
    dialogs.choose(doc->fullPath);  // the user insists on the source file

    LogCapture logs;
    const StoreResult result = saveMarked();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].proposedName, "plain-1.pdf");
    EXPECT_EQ(result.saved, 0);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.failedNames, QStringList{"plain.pdf"});
    const LogRecord* severe = logs.find("STORE.SERVICE.SAVE.FILE.ERR");
    ASSERT_TRUE(severe);
    EXPECT_TRUE(severe->error->contains("own source file"));
    EXPECT_EQ(progress().status, SignProgressStatusType::error);
}

// The flag alone brings the document into the run, as sign() is not called and the content is
// taken away. Counting it as saved would clear the flag with no file on disk, so it has to end as
// a failure and stay unsaved.
TEST_F(SingleSaveTest, ADocumentWithoutBytesFailsInsteadOfCountingAsSaved) {
    const auto doc = open(docs, "a.pdf");
    doc->isSignedUnsaved = true;
    doc->content.reset();
    dialogs.choose(QDir(out).filePath("a-signed.pdf"));

    LogCapture logs;
    const StoreResult result = saveSigned();
    EXPECT_EQ(result.saved, 0);
    EXPECT_EQ(result.failed, 1);
    EXPECT_TRUE(logs.find("STORE.SERVICE.SAVE.FILE.ERR"));
    EXPECT_FALSE(QFile::exists(QDir(out).filePath("a-signed.pdf")));
    EXPECT_TRUE(doc->isSignedUnsaved);
    EXPECT_EQ(progress().status, SignProgressStatusType::error);
}

using TakeOverTest = SaveTest;

// The saved file is the run's temporary itself under a second name, its bytes not written again,
// with the modes a save file gives: a replaced file's own, else those of a new file. (A chosen name
// that is a link is refused: SaveTargetTest.)
TEST_F(TakeOverTest, TheTemporaryBecomesTheSavedFileWithTheModesOfASave) {
    // A new file gets 0666 less the bits of the umask; a umask of 022 gives 0644. The temporary is
    // closed to other users, so its own mode would be too narrow for a saved file and cannot
    // simply be carried over.
    const mode_t fresh = 0666 & ~currentUmask();
    struct Case {
        const char* what;
        const char* target;  // empty: several documents into the folder
        // Mode of a file placed at the target beforehand; nullopt leaves the name free.
        std::optional<mode_t> existing;
        mode_t expected;
    } cases[] = {
        {"a replaced file", "chosen.pdf", 0640, 0640},
        {"a new name from the dialog", "chosen.pdf", std::nullopt, fresh},
        {"several into a folder", "", std::nullopt, fresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty stack and an empty folder, because the listing at the end of
        // the round must show the files of this case and nothing from the one before.
        DocumentsStack::instance().reset();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        const auto doc = open(docs, "a.pdf");
        sign(doc);
        // An empty target stands for the folder case: a second document is signed, and the dialog
        // answers with the folder itself instead of a file in it.
        const bool several = *c.target == '\0';
        if (several)
            sign(open(docs, "b.pdf"));
        const QString temporary = doc->temporaryPath;
        // The inode identifies a file on its file system whatever its name. It has to be read
        // before the save, while the temporary's name still exists, so that it can be compared
        // with the saved file's.
        const ino_t inode = statOf(temporary).st_ino;
        const QString real = QDir(out).filePath(c.target);
        // The mode is set after writing, so the umask has no say in it: the file really has 0640,
        // which the saved file must then show in place of the mode of a new file.
        if (c.existing) {
            writeFile(real, "the file the user had");
            ::chmod(QFile::encodeName(real).constData(), *c.existing);
        }
        dialogs.choose(several ? out : QDir(out).filePath(c.target));

        const StoreResult result = saveSigned();
        EXPECT_EQ(result.saved, several ? 2 : 1);
        // With several documents the service builds the name itself. The check goes by a.pdf,
        // since temporary and inode were taken from that document and not from b.pdf.
        const QString saved = several ? QDir(out).filePath("a-signed.pdf") : real;
        EXPECT_EQ(readAll(saved), "signed a.pdf");
        const struct stat info = statOf(saved);
        EXPECT_EQ(info.st_ino, inode) << "the bytes were written again";
        // A count of 2 would mean that the temporary's name still leads to the saved file, and a
        // write through that name would change what the user saved.
        EXPECT_EQ(info.st_nlink, 1u) << "the temporary's name outlived the save";
        // st_mode carries the file type as well. The mask 07777 drops it and keeps the permission,
        // set-id and sticky bits, so 0100640 compares as 0640.
        EXPECT_EQ(info.st_mode & 07777, c.expected);
        EXPECT_FALSE(QFile::exists(temporary));
        // entryList() sorts by name, which puts a-signed.pdf before b-signed.pdf. The System
        // filter adds broken links and special files, so such a leftover would show too.
        const QStringList expected = several ? QStringList{"a-signed.pdf", "b-signed.pdf"} : QStringList{c.target};
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System), expected);
    }
}

// What cannot be taken over is written from the signed bytes in memory, and a refused replace (the
// target a folder) leaves no trace and keeps the temporary.
TEST_F(TakeOverTest, ATemporaryThatCannotBeTakenOverIsWrittenOrKept) {
    const auto doc = open(docs, "a.pdf");
    sign(doc);
    // The temporary holds "signed a.pdf", and the bytes in memory are now longer. Making that file
    // the saved one would store the wrong content, so held.pdf must carry the longer text.
    doc->signedPieces = {QByteArray("signed a.pdf, as the run holds it")};
    dialogs.choose(QDir(out).filePath("held.pdf"));
    EXPECT_EQ(saveSigned().saved, 1);
    EXPECT_EQ(readAll(QDir(out).filePath("held.pdf")), "signed a.pdf, as the run holds it");

    const auto other = open(docs, "b.pdf");
    sign(other);
    // Writing inside.txt beneath it makes b-signed.pdf a folder. A rename cannot put a file over a
    // folder, so this save has to fail.
    const QString folder = QDir(out).filePath("b-signed.pdf");
    writeFile(QDir(folder).filePath("inside.txt"), "kept");
    dialogs.choose(folder);
    const StoreResult result = saveSigned();
    EXPECT_EQ(result.failedNames, QStringList{"b.pdf"});
    EXPECT_EQ(readAll(QDir(folder).filePath("inside.txt")), "kept");
    // held.pdf comes from the first half of the test. With it and the folder as the sole entries,
    // the failed save has added nothing and removed nothing.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{"b-signed.pdf", "held.pdf"}));
    EXPECT_TRUE(other->isSignedUnsaved);
    EXPECT_EQ(readAll(other->temporaryPath), "signed b.pdf");
    // One link and no bits for group or others, which 077 selects: whatever a refused take-over
    // had begun, a second name or a wider mode, must be undone.
    EXPECT_EQ(statOf(other->temporaryPath).st_nlink, 1u);
    EXPECT_EQ(statOf(other->temporaryPath).st_mode & 077, 0u) << "the kept temporary is readable by others";
}

using SeveralSaveTest = SaveTest;

// Three saves show when the chooser appears: once for documents in docs, then no more, because the
// chosen folder is remembered and covers what lies in it and below it. The number of calls staying
// at 1 proves it.
TEST_F(SeveralSaveTest, ChooserOnceThenTheRememberedFolderAndItsSubfolders) {
    std::vector<DocumentsStack::Document> list = {open(docs, "a.pdf"), open(docs, "b.pdf"), open(docs, "c.pdf")};
    for (const auto& d : list)
        sign(d);
    dialogs.choose(out);

    StoreResult result = saveSigned();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, "chooseFolder");
    EXPECT_EQ(dialogs.calls[0].title, LocaleService::instance().translate("modal.file.sign.download.choose.folder"));
    EXPECT_EQ(dialogs.calls[0].startFolder, docs + QDir::separator());
    EXPECT_EQ(result.saved, 3);
    for (const char* n : {"a-signed.pdf", "b-signed.pdf", "c-signed.pdf"})
        EXPECT_TRUE(QFile::exists(QDir(out).filePath(n))) << n;
    // The folder is remembered in its cleaned form, so another spelling of it, such as one with a
    // trailing slash, does not become a second entry.
    EXPECT_EQ(StoreServiceSaving::instance().pickedFolders, QStringList{QDir::cleanPath(out)});

    // The documents now lie in the chosen folder: a second save asks nothing.
    for (const auto& d : list)
        sign(d);
    result = saveSigned();
    EXPECT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(result.saved, 3);
    // Since the first save the document is called a-signed.pdf, so signing it again adds the
    // suffix once more.
    EXPECT_TRUE(QFile::exists(QDir(out).filePath("a-signed-signed.pdf")));

    // Nor for documents in a subfolder of it.
    DocumentsStack::instance().reset();
    const QString sub = QDir(out).filePath("Sub");
    list = {open(sub, "x.pdf"), open(sub, "y.pdf")};
    for (const auto& d : list)
        sign(d);
    result = saveSigned();
    EXPECT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(result.saved, 2);
    // The files land in Sub beside their sources, not in out, although out is the folder that was
    // remembered.
    EXPECT_TRUE(QFile::exists(QDir(sub).filePath("x-signed.pdf")));
}

TEST_F(SeveralSaveTest, DifferentFoldersAndGeneratedDocumentsAlwaysAsk) {
    // docs is remembered by hand and covers docs/other as its subfolder, so permission is not what
    // is lacking. The dialog still appears, because two source folders leave no single place to
    // save into.
    StoreServiceSaving::instance().pickedFolders = {docs};
    sign(open(docs, "a.pdf"));
    sign(open(QDir(docs).filePath("other"), "b.pdf"));
    dialogs.choose(out);
    EXPECT_EQ(saveSigned().saved, 2);
    EXPECT_EQ(dialogs.calls.size(), 1u);

    // A generated document has no folder of its own ("./"), so it never shares one.
    DocumentsStack::instance().reset();
    sign(open(docs, "c.pdf"));
    // A generated document is stored under the name it was given, c.pdf.tsd, with no suffix. It
    // never goes through sign(), so the unsaved flag is set directly.
    const auto tsd = DocumentsStack::instance().addGeneratedDocument("c.pdf.tsd", "timestamped");
    tsd->isSignedUnsaved = true;
    dialogs.choose(out);
    EXPECT_EQ(saveSigned().saved, 2);
    // The calls add up over the whole test: one from the first part, two here, three after the
    // cancelled save-as and four at the end, which makes calls[3] the last.
    EXPECT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(readAll(QDir(out).filePath("c.pdf.tsd")), "timestamped");

    // Alone, a generated document's save dialog starts in the folder of its source.
    DocumentsStack::instance().reset();
    DocumentsStack::instance().addGeneratedDocument("f.pdf.tsd", "t", docs + QDir::separator())->isSignedUnsaved = true;
    // A cancel is enough, as the kind and the start folder are recorded even when no file is
    // chosen.
    dialogs.cancel();
    saveSigned();
    EXPECT_EQ(dialogs.calls.back().kind, "saveAs");
    EXPECT_EQ(dialogs.calls.back().startFolder, docs + QDir::separator());

    // Only generated documents: "./" is no folder the user chose, even when the working folder is.
    DocumentsStack::instance().reset();
    // Resolved against the working folder, "./" would give exactly this remembered folder. A check
    // that did so would skip the dialog and write there unasked.
    StoreServiceSaving::instance().pickedFolders = {QDir::currentPath()};
    for (const char* n : {"d.tsd", "e.tsd"})
        DocumentsStack::instance().addGeneratedDocument(n, "t")->isSignedUnsaved = true;
    dialogs.choose(out);
    EXPECT_EQ(saveSigned().saved, 2);
    EXPECT_EQ(dialogs.calls.size(), 4u);
    // With no source folder among the documents, the chooser is given an empty start folder, not
    // "./".
    EXPECT_EQ(dialogs.calls[3].startFolder, "");
}

// _rememberPickedFolder() fills the list that _hasFolderPermission() looks through, so the first
// calls build the single entry that the table is then tested against.
TEST(FolderPermission, RememberedFolderMatching) {
    const CleanState clean;
    StoreServiceSaving& store = StoreServiceSaving::instance();
    TraceEvent trace("T");
    // The first call stores "/data/Out/" without its slash. The second cleans to the same
    // "/data/Out" and adds nothing, and the empty string is ignored, which leaves one entry.
    store._rememberPickedFolder("/data/Out/", trace);
    store._rememberPickedFolder("/data/./Out", trace);
    store._rememberPickedFolder("", trace);
    EXPECT_EQ(store.pickedFolders, QStringList{"/data/Out"});
    // The trace shows the folder as it was passed, slash included, and has a piece just for the
    // call that added an entry.
    EXPECT_EQ(trace.toString(), "T|STACK+:/data/Out/");

    // Folders are compared by whole path parts after cleaning: "/data/x/../Out" becomes
    // "/data/Out" and passes, while "/data/Outer" merely begins with the same letters. Permission
    // runs downwards, so the parent "/data" fails. Empty and relative folders fail as well, since
    // they name no fixed place.
    struct Case {
        const char* folder;
        bool allowed;
    } cases[] = {
        {"/data/Out", true},
        {"/data/Out/", true},
        {"/data/Out/Sub/", true},
        {"/data/x/../Out", true},
        {"/data/Outer", false},
        {"/data", false},
        {"", false},
        {"./", false},
        {"relative/Out", false},
#ifdef Q_OS_WIN
        {"/data/out", true},
#else
        {"/data/out", false},  // letter case makes another folder here
#endif
    };
    for (const Case& c : cases)
        EXPECT_EQ(store._hasFolderPermission(c.folder), c.allowed) << c.folder;
}

// The number goes before the extension, or at the end when there is none. The leading dot of
// ".hidden" starts no extension, and the dot in the folder "o.d" must not be taken for one. A
// doubled ".p7m.p7m" comes back as a single one, so "x.p7m.p7m" with 2 gives "x-2.p7m".
TEST(AlternativeNames, Table) {
    struct Case {
        const char* path;
        // The number to insert; 29 is the highest that a save tries before it gives up on a
        // document.
        int i;
        const char* expected;
    } cases[] = {
        {"/o/Report-signed.pdf", 1, "/o/Report-signed-1.pdf"},
        {"/o/Report-signed.pdf", 29, "/o/Report-signed-29.pdf"},
        {"/o/notes", 1, "/o/notes-1"},
        {"/o/x.p7m.p7m", 2, "/o/x-2.p7m"},
        {"/o/a.pdf.p7m", 1, "/o/a.pdf-1.p7m"},
        {"/o/.hidden", 1, "/o/.hidden-1"},
        {"/o.d/notes", 3, "/o.d/notes-3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoreServiceSaving::alternativeName(c.path, c.i), c.expected) << c.path;
}

using ClashTest = SaveTest;

// A folder chooser confirms no particular file, so whatever already lies in the folder must keep
// its bytes. The lowest free number is used: with a-signed.pdf and a-signed-2.pdf taken, the gap
// at 1 is filled.
TEST_F(ClashTest, TakenNamesAreNeverReplaced) {
    struct Case {
        QStringList existing;
        QString expected;
    } cases[] = {
        {{}, "a-signed.pdf"},
        {{"a-signed.pdf"}, "a-signed-1.pdf"},
        {{"a-signed.pdf", "a-signed-1.pdf"}, "a-signed-2.pdf"},
        {{"a-signed.pdf", "a-signed-2.pdf"}, "a-signed-1.pdf"},
    };
    for (const Case& c : cases) {
        DocumentsStack::instance().reset();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        for (const QString& e : c.existing)
            writeFile(QDir(out).filePath(e), "kept " + e.toUtf8());
        // Taken while the folder holds the existing files alone, so the loop at the end goes over
        // those names and not the new ones.
        const auto before = checksums(out);
        sign(open(docs, "a.pdf"));
        // The second document is what brings up the folder chooser; a.pdf alone would get the
        // save-as dialog, where a confirmed name is replaced. z-signed.pdf clashes with nothing,
        // so both documents are saved.
        sign(open(docs, "z.pdf"));
        dialogs.choose(out);
        const StoreResult result = saveSigned();
        EXPECT_EQ(result.saved, 2) << c.expected.toStdString();
        EXPECT_EQ(readAll(QDir(out).filePath(c.expected)), "signed a.pdf") << c.expected.toStdString();
        // value() gives an empty checksum for a missing name, so an existing file that was removed
        // is caught as well as one that was changed.
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_EQ(checksums(out).value(it.key()), it.value()) << it.key().toStdString() << " was replaced";
    }
}

// The plain name and the numbers 1 to 29 are thirty candidates. With all of them taken a.pdf has
// nowhere to go, but b.pdf in the same run must still be saved.
TEST_F(ClashTest, WhenAllThirtyNamesAreTakenThatDocumentFails) {
    writeFile(QDir(out).filePath("a-signed.pdf"), "taken");
    for (int i = 1; i <= 29; ++i)
        writeFile(QDir(out).filePath(QStringLiteral("a-signed-%1.pdf").arg(i)), "taken");
    const auto before = checksums(out);
    const auto a = open(docs, "a.pdf");
    const auto b = open(docs, "b.pdf");
    sign(a);
    sign(b);
    dialogs.choose(out);

    LogCapture logs;
    const StoreResult result = saveSigned();
    EXPECT_EQ(result.saved, 1);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.failedNames, QStringList{"a.pdf"});
    auto after = checksums(out);
    // take() returns the checksum of the new file and removes it from the map, which leaves the
    // old names to be compared with before in one step.
    EXPECT_EQ(after.take("b-signed.pdf").isEmpty(), false);
    EXPECT_EQ(after, before) << "a taken name was overwritten";
    EXPECT_TRUE(a->isSignedUnsaved);
    EXPECT_TRUE(QFile::exists(a->temporaryPath));
    const LogRecord* fail = logs.find("STORE.SAVE.FAIL multi-doc a.pdf -> ");
    ASSERT_TRUE(fail);
    // Naming number 29, the last candidate, shows that the search went up to its limit before the
    // document was given up.
    EXPECT_TRUE(fail->message.contains("a-signed-29.pdf is taken")) << fail->message.toStdString();
    // One saved is enough for the run to stand.
    EXPECT_EQ(progress().status, SignProgressStatusType::completed);
}

// Both sources are called a.pdf, so both want a-signed.pdf in the same folder. The second has to
// see the file that the first has just written and move on to the next number; names looked up
// once before the run would let it overwrite the first.
TEST_F(ClashTest, TwoDocumentsWithOneOutputName) {
    const auto a = open(docs, "a.pdf");
    const auto b = open(QDir(docs).filePath("other"), "a.pdf");
    sign(a);
    sign(b);
    dialogs.choose(out);
    EXPECT_EQ(saveSigned().saved, 2);
    EXPECT_EQ(name(a->fullPath), "a-signed.pdf");
    EXPECT_EQ(name(b->fullPath), "a-signed-1.pdf");
    // Both outputs hold the same text, because the signed bytes are built from the file name. The
    // paths above, not this content, tell the two documents apart.
    EXPECT_EQ(readAll(QDir(out).filePath("a-signed-1.pdf")), "signed a.pdf");
}

// Both documents are saved under the same limit: the 65536 bytes of a exceed 4096 and the few
// bytes of b do not. One failure must neither stop the run nor leave part of a file behind.
TEST_F(ClashTest, AFailedWriteLeavesNothingBehindAndTheOthersAreSaved) {
    const auto a = open(docs, "a.pdf");
    const auto b = open(docs, "b.pdf");
    sign(a, QByteArray(64 * 1024, 'S'));
    sign(b);
    TemporaryElsewhere elsewhere;
    if (!elsewhere.move(a))
        GTEST_SKIP() << "no second file system for the temporary";
    dialogs.choose(out);
    StoreResult result;
    {
        FileSizeLimit limit(4096);
        result = saveSigned();
    }
    EXPECT_EQ(result.saved, 1);
    EXPECT_EQ(result.failedNames, QStringList{"a.pdf"});
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"b-signed.pdf"});
}

using OutcomeTest = SaveTest;

// A cancel counts neither as saved nor as failed. A failed write names its document, while a
// dialog that fails ends the whole run as one failure called "<uncaught>", even with two documents
// waiting.
TEST_F(OutcomeTest, SavedFailedCancelledAndUncaught) {
    enum class Script { save, failWrite, cancel, dialogFails };
    struct Case {
        const char* label;
        // A number of documents; the plain docs passed to open() further down is the source
        // folder.
        int docs;
        Script script;
        int saved, failed;
        QStringList failedNames;
        SignProgressStatusType status;
        QString errorCode;
        const char* tracePiece;
    } cases[] = {
        {"single saved", 1, Script::save, 1, 0, {}, SignProgressStatusType::completed, "", "|SAVED:1|FAILED:0"},
        {"single failed",
         1,
         Script::failWrite,
         0,
         1,
         {"a.pdf"},
         SignProgressStatusType::error,
         "C.STORE",
         "|FAILED:a.pdf"},
        {"single cancelled", 1, Script::cancel, 0, 0, {}, SignProgressStatusType::processing, "", "|CANCEL|DONE"},
        {"several cancelled", 2, Script::cancel, 0, 0, {}, SignProgressStatusType::processing, "", "|RESET1|CANCEL"},
        {"dialog fails",
         2,
         Script::dialogFails,
         0,
         1,
         {"<uncaught>"},
         SignProgressStatusType::error,
         "C.STORE",
         "|ERROR "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DocumentsStack::instance().reset();
        // A failed case leaves C.STORE in the signer's session, and the next case may expect an
        // empty error code, so the signer is replaced.
        Signer::resetInstance();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        // The cancelled cases expect to find the status at processing with 0 percent, so the
        // progress must not carry anything over from the case before.
        progress().init(4);
        std::vector<DocumentsStack::Document> list;
        for (int i = 0; i < c.docs; ++i) {
            list.push_back(open(docs, i == 0 ? "a.pdf" : "b.pdf"));
            sign(list.back());
        }
        switch (c.script) {
            case Script::save:
                // This a.pdf lies in out. It shares just its name with the source in docs, so the
                // save may write it.
                dialogs.choose(QDir(out).filePath("a.pdf"));
                break;
            case Script::failWrite:
                // Nothing creates the folder missing/folder, so the write fails and out stays
                // empty.
                dialogs.choose(QDir(out).filePath("missing/folder/a.pdf"));
                break;
            case Script::cancel:
                dialogs.cancel();
                break;
            case Script::dialogFails:
                dialogs.failNext();
                break;
        }
        LogCapture logs;
        const StoreResult result = saveSigned();
        EXPECT_EQ(result.saved, c.saved);
        EXPECT_EQ(result.failed, c.failed);
        EXPECT_EQ(result.failedNames, c.failedNames);
        EXPECT_EQ(progress().status, c.status);
        EXPECT_EQ(Signer::instance().session.errorCode, c.errorCode);
        // A run that saved nothing leaves its documents unsaved and isToSave() true, so the user
        // can try again.
        if (c.script != Script::save) {
            EXPECT_TRUE(QDir(out).isEmpty()) << "nothing is written";
            for (const auto& d : list)
                EXPECT_TRUE(d->isSignedUnsaved);
            EXPECT_TRUE(StoreServiceSaving::instance().isToSave());
        }
        if (c.status == SignProgressStatusType::processing) {
            EXPECT_DOUBLE_EQ(progress().percent, 0) << "a cancel leaves the progress alone";
        }
        // The loop goes on after a match, so line ends up on the last such record.
        const LogRecord* line = nullptr;
        for (const LogRecord& r : logs.records) {
            if (r.message.startsWith("SRV.STORE.DOCS.STORELOCAL "))
                line = &r;
        }
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->message.contains(c.tracePiece)) << line->message.toStdString();
    }
}

// The cancelled save counts too: one rebuild for it and one for the save that goes through make
// two.
TEST_F(OutcomeTest, TheToolbarIsRebuiltAfterEverySave) {
    int rebuilt = 0;
    StoreServiceSaving::instance().onTopMenusReset = [&] { ++rebuilt; };
    sign(open(docs, "a.pdf"));
    dialogs.cancel();
    saveSigned();
    dialogs.choose(QDir(out).filePath("a.pdf"));
    saveSigned();
    EXPECT_EQ(rebuilt, 2);
}

using TemporaryTest = SaveTest;

// The temporary holds a signed document before the user has chosen a place for it, so other users
// must not read it. Undoing the signature deletes it and puts the source bytes back.
TEST_F(TemporaryTest, ReadableByTheUserOnlyAndGoneAfterUndo) {
    const auto doc = open(docs, "a.pdf");
    sign(doc);
    const QString temporary = doc->temporaryPath;
    // Takes away read and write for the user and the owner, which Qt reports as separate flags.
    // Any bit left over, such as execute or one for group or others, fails the comparison.
    EXPECT_EQ(QFile::permissions(temporary) &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
              QFileDevice::Permissions());
    EXPECT_TRUE(runTask(doc->undoTemporary()));
    EXPECT_FALSE(QFile::exists(temporary));
    EXPECT_EQ(*doc->content, "source of a.pdf");
}

// The first path is plainly outside. The second begins with the temporary folder and then leaves
// it through "..", so comparing just the start of the text would let it pass.
TEST_F(TemporaryTest, AFileOutsideTheTemporaryFolderIsNeverDeleted) {
    const QString outside = QDir(out).filePath("keep.pdf");
    writeFile(outside, "keep");
    EXPECT_FALSE(StoreService::instance().removeTemporary(outside));
    EXPECT_FALSE(StoreService::instance().removeTemporary(StoreService::instance().sandboxTemporaries() +
                                                          "/../../out/keep.pdf"));
    EXPECT_TRUE(QFile::exists(outside));
}

using DownloadTest = SaveTest;

// downloadDocuments() is called with a single key, with "signed" and with "all". c is signed but
// has left the stack, so none of the three may write it.
TEST_F(DownloadTest, ModesMarkAndRemovedDocumentsAreNeverWritten) {
    const auto a = open(docs, "a.pdf");
    const auto b = open(docs, "b.pdf");
    const auto c = open(docs, "c.pdf");
    sign(a);
    sign(c);
    // The local c keeps the document reachable, so its key and its mark can still be read after
    // the removal.
    DocumentsStack::instance().removeDocument(c->key);

    // A key of a removed document marks nothing: no dialog, nothing written.
    runTask(MultidocService::instance().downloadDocuments(c->key));
    EXPECT_TRUE(dialogs.calls.empty());

    // Set to show first, so that hidden afterwards can be put down to the download.
    Signer::instance().session.completing = CompletingState::show;
    dialogs.choose(QDir(out).filePath("a-signed.pdf"));
    runTask(MultidocService::instance().downloadDocuments("signed"));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, "saveAs") << "only a is signed and active";
    EXPECT_EQ(Signer::instance().session.completing, CompletingState::hidden);

    // a now lives in out as a-signed.pdf: saving it there again would write its own file.
    dialogs.choose(out);
    LogCapture logs;
    runTask(MultidocService::instance().downloadDocuments("all"));
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[1].kind, "chooseFolder");
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"a-signed.pdf", "b.pdf"}));
    EXPECT_EQ(readAll(QDir(out).filePath("a-signed.pdf")), "signed a.pdf");
    EXPECT_FALSE(c->toSave);
    // The two documents are a and b. b is saved under its own name, a is refused because the
    // target is its own file, and the removed c does not enter the counts.
    const LogRecord* line = logs.find("SRV.MULTIDOC.DOWNLOAD: all|DOCS:2|DESKTOP.SAVED:1|FAILED:1");
    EXPECT_TRUE(line);
}
