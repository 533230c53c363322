/*
 * Brings files in through the open dialog, by dropping, from a path left in Globals and as a
 * picture for the signature settings, and checks what the program holds afterwards. A pick or a
 * drop is a coroutine that appends the files it can show to the documents stack and puts the
 * others on a list that takeRefused() hands out once. runTask() waits for such a task, and
 * runWithTime() also moves a virtual clock. The stack starts with a placeholder at index 0, so the
 * first file gets index 1 and document counts are one higher than the number of files.
 */
#include "upload_fixture.h"

#include "fake_native_host.h"
#include "virtual_time.h"

#include "core/client_environment.h"
#include "documents/finder_service.h"
#include "documents/upload_service.h"

#include <QTemporaryDir>
#include <QUuid>

namespace {

// Runs a task that waits on virtual time: starts it, then moves the clock until it ends.
template <typename T>
T runWithTime(VirtualTime& time, QCoro::Task<T> task) {
    // Stays empty until the task has ended, which is how the loop below knows when to stop.
    std::optional<T> value;
    // The task and the result are passed as parameters and not captured: a coroutine keeps its
    // parameters in its own frame, while captures live in the lambda object.
    auto wrapper = [](QCoro::Task<T> t, std::optional<T>& v) -> QCoro::Task<> { v.emplace(co_await std::move(t)); };
    auto running = wrapper(std::move(task), value);
    EXPECT_TRUE(spinUntil([&] {
        // The clock moves on by 50 in each turn; a task that waits on it would never end if it
        // stood still.
        time.advance(50);
        return value.has_value();
    }));
    // If the task did not end, the expectation above has already failed, and a default value is
    // returned instead of reading an empty optional.
    return value.value_or(T());
}

// The PNG signature of 8 bytes followed by zeros, enough for a check of the first bytes: a size of
// 1000000 gives 8 plus 999992. The size has to be 8 or more for the length to come out right.
QByteArray pngOfSize(qsizetype size) {
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

}  // namespace

TEST_F(UploadTest, ThreeFilesFromTheDialogGetConsecutiveIndexes) {
    UploadService& upload = UploadService::instance();
    const QString other = QDir(docs).filePath("other");
    dialogs.choose(QStringList{source("a.pdf"), source("b.txt"), source("other/c.p7m")});

    LogCapture logs;
    EXPECT_EQ(runTask(upload.pickFile()), 3);
    const auto& list = DocumentsStack::instance().getDocuments();
    ASSERT_EQ(list.size(), 4u);
    const char* names[] = {"a.pdf", "b.txt", "c.p7m"};
    // The position in the list equals index, while names counts from 0. The third file comes from
    // the subfolder, so its expected bytes are made from "other/c.p7m" and not from the bare name.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(list[i]->index, i);
        EXPECT_EQ(list[i]->fileName, names[i - 1]);
        EXPECT_EQ(*list[i]->content, sampleBytes((i == 3 ? "other/" : QString()) + names[i - 1]));
    }
    EXPECT_TRUE(list[1]->isPdf);
    EXPECT_FALSE(list[2]->isPdf || list[2]->isP7m || list[2]->isXml);
    EXPECT_TRUE(list[2]->contentToView) << "a document that is not a PDF shows a placeholder page";
    EXPECT_EQ(upload.lastFolder, QDir::toNativeSeparators(other));
    // Picking leaves the selection open, so further files can be added, and a cancelled dialog
    // does not end it either; selectCompleted() does.
    EXPECT_EQ(upload.selectingStatus, SelectingStatusType::selecting);
    EXPECT_FALSE(pickerOpen);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, "openFiles");
    EXPECT_EQ(dialogs.calls[0].title, "Loading...");
    const LogRecord* line = logs.find("SRV.UPLOAD.PICK.FILE : false|SELECTED: 3|a.pdf|b.txt|c.p7m|LOADED: 3");
    EXPECT_TRUE(line);

    // The next dialog starts where the last file came from; a cancel adds nothing.
    dialogs.cancel();
    EXPECT_EQ(runTask(upload.pickFile()), 0);
    EXPECT_EQ(dialogs.calls[1].startFolder, QDir::toNativeSeparators(other));
    EXPECT_EQ(DocumentsStack::instance().numDoc(), 4);
    EXPECT_EQ(upload.selectingStatus, SelectingStatusType::selecting);
    upload.selectCompleted();
    EXPECT_EQ(upload.selectingStatus, SelectingStatusType::finished);
}

// A dropped envelope is appended after the placeholder, typed and with its folder; one gone
// since the drop is refused, and appended nowhere.
TEST_F(UploadTest, ADroppedFileAppendsWhenRead) {
    const QString other = QDir(docs).filePath("other");
    EXPECT_EQ(runTask(UploadService::instance().dropFile({{source("other/c.p7m")}})), 1);
    const auto doc = DocumentsStack::instance().get(1);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->index, 1);
    EXPECT_TRUE(doc->isP7m);
    EXPECT_EQ(doc->folderPath, QDir::toNativeSeparators(other));
    EXPECT_EQ(runTask(UploadService::instance().dropFile({{QDir(other).filePath("missing")}})), 0);
    // The placeholder and the envelope; the missing file has left no entry.
    EXPECT_EQ(DocumentsStack::instance().numDoc(), 2);
}

// pickerOpen stays true for as long as the first dialog is held. The second pick then returns 0 at
// once instead of opening another dialog, and the first still delivers its file.
TEST_F(UploadTest, ASecondPickWhileTheDialogIsOpenDoesNothing) {
    UploadService& upload = UploadService::instance();
    // Keeps the dialog unanswered until release(), so the first pick is suspended half way and the
    // test can act in between.
    dialogs.hold = true;
    dialogs.choose(source("a.pdf"));
    std::optional<int> first;
    // runTask() would wait for an end that cannot come while the dialog is held. This wrapper
    // starts the pick and returns, and the count reaches first later.
    auto wrapper = [](QCoro::Task<int> t, std::optional<int>& v) -> QCoro::Task<> { v = co_await std::move(t); };
    auto running = wrapper(upload.pickFile(), first);
    ASSERT_EQ(dialogs.openDialogs(), 1);
    EXPECT_TRUE(pickerOpen);

    LogCapture logs;
    EXPECT_EQ(runTask(upload.pickFile()), 0);
    EXPECT_EQ(dialogs.calls.size(), 1u) << "only one dialog";
    EXPECT_FALSE(logs.find("SRV.UPLOAD.PICK.FILE")) << "the refused pick is not logged";

    dialogs.release();
    ASSERT_TRUE(spinUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, 1);
    EXPECT_FALSE(pickerOpen);
    EXPECT_EQ(DocumentsStack::instance().numDoc(), 2);
}

// A failed dialog must not leave pickerOpen set, as if a dialog were still showing. The caller
// gets 0 and the log a severe record.
TEST_F(UploadTest, AFailingDialogYieldsZeroAndClosesThePicker) {
    dialogs.failNext();
    LogCapture logs;
    EXPECT_EQ(runTask(UploadService::instance().pickFile()), 0);
    EXPECT_FALSE(pickerOpen);
    const LogRecord* severe = logs.find("SRV.UPLOAD.PICK.FILE.ERR");
    ASSERT_TRUE(severe);
    EXPECT_EQ(severe->level, LogLevel::SEVERE);
}

// droppedFiles() turns addresses into local paths and dropFile() loads them. Of the five addresses
// three are left, in the order given.
TEST_F(UploadTest, DroppedFilesAndFileAddresses) {
    const QString spaced = source("a b.pdf");
    const QString plain = source("notes.txt");
    const QString third = source("c.xml");
    // Put together by hand, since the address has to arrive already encoded: %20 must turn back
    // into the space in "a b.pdf".
    QUrl encoded(QStringLiteral("file://") + QDir(docs).absolutePath() + QStringLiteral("/a%20b.pdf"),
                 QUrl::StrictMode);
    ASSERT_TRUE(encoded.isValid());
    // The host localhost means this machine, so the third address is taken like a plain local one,
    // while "elsewhere" is another host and https another scheme.
    const QList<QUrl> urls = {encoded, QUrl::fromLocalFile(plain),
                              QUrl(QStringLiteral("file://localhost") + QDir(docs).absolutePath() + "/c.xml"),
                              QUrl(QStringLiteral("file://elsewhere/share/x.pdf")),
                              QUrl(QStringLiteral("https://example.org/x.pdf"))};
    const std::vector<DroppedFile> files = UploadService::droppedFiles(urls);
    ASSERT_EQ(files.size(), 3u) << "other hosts and schemes are refused";
    EXPECT_EQ(files[0].path, spaced);
    EXPECT_EQ(files[2].path, third);

    LogCapture logs;
    EXPECT_EQ(runTask(UploadService::instance().dropFile(files)), 3);
    const auto& list = DocumentsStack::instance().getDocuments();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1]->fileName, "a b.pdf");
    EXPECT_EQ(list[1]->index, 1);
    EXPECT_TRUE(list[1]->isPdf);
    EXPECT_EQ(list[2]->fileName, "notes.txt");
    EXPECT_FALSE(list[2]->isPdf || list[2]->isP7m || list[2]->isXml);
    EXPECT_TRUE(list[3]->isXml);
    EXPECT_EQ(UploadService::instance().lastFolder, QDir::toNativeSeparators(docs));
    EXPECT_TRUE(logs.find("SRV.UPLOAD.DROP.FILE: SELECTED:3|a b.pdf|notes.txt|c.xml"));
}

// The second drop starts without waiting for the first. Its short file could be read sooner, but
// it must still come after both files of the first drop.
TEST_F(UploadTest, DropsAreAppendedInTheOrderTheyArrive) {
    // The first drop's first file takes longest to read.
    const QString big = QDir(docs).filePath("big.bin");
    writeFile(big, QByteArray(32 * 1024 * 1024, 'x'));
    const QString second = source("a2.pdf");
    const QString later = source("b1.pdf");
    // big.bin was written into docs by hand, so the checksums of that folder are taken again once
    // all the sources are there.
    sourceSums = checksums(docs);

    std::optional<int> first;
    std::optional<int> next;
    auto keep = [](QCoro::Task<int> t, std::optional<int>& v) -> QCoro::Task<> { v = co_await std::move(t); };
    auto one = keep(UploadService::instance().dropFile({{big}, {second}}), first);
    auto two = keep(UploadService::instance().dropFile({{later}}), next);
    // Waits for both drops, with a limit of its own because 32 MiB have to be read first.
    ASSERT_TRUE(spinUntil([&] { return first && next; }, 30000));

    EXPECT_EQ(*first, 2);
    EXPECT_EQ(*next, 1);
    QStringList names;
    for (const auto& doc : DocumentsStack::instance().getDocuments())
        names << doc->fileName;
    // The empty first name belongs to the placeholder.
    EXPECT_EQ(names, QStringList({"", "big.bin", "a2.pdf", "b1.pdf"}));
}

// A file the viewer could not show is refused by name and reason, through a drop or the dialog;
// the others are taken as if it had not been there.
TEST_F(UploadTest, FilesThatCannotBeShownAreRefusedWithTheirReason) {
    // Encrypts a sample PDF with the given user password. With "user" the file cannot be opened
    // without it; with an empty one it opens freely although an owner password is set, so it is
    // taken.
    auto pdf = [](const char* user) {
        SampleOptions locked;
        locked.configureWriter = [user](QPDFWriter& w) {
            w.setR6EncryptionParameters(user, "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
        };
        const std::vector<std::uint8_t> bytes = makeSamplePdf(2, locked);
        // The constructor copies the bytes, which is needed because the vector ends with this
        // lambda.
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    };
    const QByteArray whole = sampleBytes("whole.pdf");
    // The length is given because the header contains a zero byte, where the text would otherwise
    // end. Ten header bytes and the closing zero of the literal make 11.
    const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF", 11) + QByteArray(500, '\x7f');
    const struct {
        const char* name;
        QByteArray bytes;
        const char* refused;  // nullptr: taken
    } cases[] = {
        {"empty.pdf", QByteArray(), RefusedFile::kEmpty},
        {"truncated.pdf", whole.left(whole.size() / 3), RefusedFile::kDamaged},
        {"photo.pdf", jpeg, RefusedFile::kDamaged},
        {"user password.pdf", pdf("user"), RefusedFile::kPassword},
        {"owner password.pdf", pdf(""), nullptr},
        {"EMPTY.TXT", QByteArray(), nullptr},  // not a PDF: it only has to be readable
    };
    std::vector<DroppedFile> dropped;
    std::vector<RefusedFile> expected;
    // Starts with the empty name of the placeholder, so the list can be compared with the whole
    // stack.
    QStringList taken = {""};
    for (const auto& c : cases) {
        dropped.push_back({source(c.name, c.bytes)});
        if (c.refused)
            expected.push_back({c.name, c.refused});
        else
            taken << c.name;
    }
    // A folder under a PDF name, a file gone since it was dropped, and one this user may not read.
    QTemporaryDir elsewhere;
    const QString folder = QDir(elsewhere.path()).filePath("folder.pdf");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString secret = QDir(elsewhere.path()).filePath("secret.pdf");
    writeFile(secret, whole);
    QFile::setPermissions(secret, QFileDevice::Permissions());
    const bool readable = QFile(secret).open(QIODevice::ReadOnly);  // as root, anything is
    // The folder and the missing file are refused for any user. secret.pdf is a whole PDF, so it
    // goes to the taken files if the probe could open it and to the refused ones if not.
    for (const QString& path : {folder, QDir(elsewhere.path()).filePath("gone.pdf"), secret}) {
        dropped.push_back({path});
        if (readable && path == secret)
            taken << "secret.pdf";
        else
            expected.push_back({FileExtention::name(path), RefusedFile::kUnreadable});
    }

    LogCapture logs;
    // One less than the names, as the placeholder was not dropped.
    EXPECT_EQ(runTask(UploadService::instance().dropFile(dropped)), taken.size() - 1);
    QStringList names;
    for (const auto& doc : DocumentsStack::instance().getDocuments())
        names << doc->fileName;
    EXPECT_EQ(names, taken);
    // Handing out the list empties it. Otherwise the refusals of this drop would come back
    // together with those of the dialog below.
    EXPECT_EQ(UploadService::instance().takeRefused(), expected);
    EXPECT_TRUE(UploadService::instance().takeRefused().empty()) << "taken once";
    // Nine are the six files of the table and the three paths added after it.
    const LogRecord* line = logs.find("SRV.UPLOAD.DROP.FILE: SELECTED:9");
    ASSERT_TRUE(line);
    // Each refusal leaves one such piece in the line: seven, or six where secret.pdf can be read.
    EXPECT_EQ(line->message.count("|EXC.EXC1"), qsizetype(expected.size())) << line->message.toStdString();

    // The dialog refuses the same way.
    const QString good = source("good.pdf");
    dialogs.choose(QStringList{QDir(docs).filePath("truncated.pdf"), good});
    EXPECT_EQ(runTask(UploadService::instance().pickFile()), 1);
    EXPECT_EQ(DocumentsStack::instance().getDocuments().back()->fileName, "good.pdf");
    EXPECT_EQ(UploadService::instance().takeRefused(),
              (std::vector<RefusedFile>{{"truncated.pdf", RefusedFile::kDamaged}}));
    QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// openWith() empties the path whether or not the file could be loaded, so a second call finds
// nothing and a missing file is not tried again.
TEST_F(UploadTest, OpenWithTakesTheFileOnceAndConsumesThePath) {
    source("a b.pdf");
    // The path may be a file address, in which case %20 is decoded to the space of the real name.
    Globals::instance().openWithPath = QStringLiteral("file://") + QDir(docs).absolutePath() + "/a%20b.pdf";
    EXPECT_EQ(runTask(UploadService::instance().openWith()), 1);
    EXPECT_TRUE(Globals::instance().openWithPath.isEmpty());
    EXPECT_EQ(DocumentsStack::instance().get(1)->fileName, "a b.pdf");
    EXPECT_EQ(runTask(UploadService::instance().openWith()), 0) << "consumed";

    Globals::instance().openWithPath = QDir(docs).filePath("missing.pdf");
    EXPECT_EQ(runTask(UploadService::instance().openWith()), 0);
    EXPECT_TRUE(Globals::instance().openWithPath.isEmpty());
    EXPECT_EQ(DocumentsStack::instance().numDoc(), 2);
}

// 1000000 bytes still pass and 1000001 do not. Content and extension both count: GIF data named
// .png is refused, and so is photo.jpeg, although photo.jpg passes with the same bytes. Letter
// case in the extension makes no difference.
TEST_F(UploadTest, PictureLimitsAndContent) {
    VirtualTime time;
    struct Case {
        const char* name;
        QByteArray bytes;
        int result;
        const char* piece;
    } cases[] = {
        {"exact.png", pngOfSize(1'000'000), 1, "|exact.png|1000000|OK"},
        {"over.png", pngOfSize(1'000'001), 0, "|over.png|1000001|TO.BIG"},
        {"photo.jpg", QByteArray("\xff\xd8\xff\xe0rest", 8), 1, "|OK"},
        {"upper.JPG", QByteArray("\xff\xd8\xff\xe0rest", 8), 1, "|OK"},
        {"fake.png", QByteArray("GIF89a not a png"), 0, "|NOT.IMAGE"},
        {"photo.jpeg", QByteArray("\xff\xd8\xff\xe0rest", 8), 0, "|NOT.IMAGE"},
    };
    UploadService& upload = UploadService::instance();
    // A reference into the signer's settings, so what an upload changes is seen here without
    // fetching the preference again.
    SignaturePreference& edited = *Signer::instance().selection.settings.preference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so that a refused picture which cleared or replaced either field
        // would be noticed.
        edited.image = "previous picture";
        edited.imgKey = "previous key";
        const QString path = QDir(out).filePath(c.name);
        writeFile(path, c.bytes);
        dialogs.choose(path);
        LogCapture logs;
        EXPECT_EQ(runWithTime(time, upload.uploadSettingsImage()), c.result);
        const LogRecord* line = logs.find("UPLOAD.SETTINGS.IMAGE: ");
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->message.contains(c.piece)) << line->message.toStdString();
        if (c.result == 1) {
            EXPECT_EQ(edited.image, c.bytes);
            // A picture that is taken gets a UUID as its key. fromString() gives a null UUID for
            // text like "previous key", so a key left unchanged fails too.
            EXPECT_FALSE(QUuid::fromString(edited.imgKey).isNull());
        } else {
            EXPECT_EQ(edited.image, "previous picture") << "a refused picture changes nothing";
            EXPECT_EQ(edited.imgKey, "previous key");
        }
    }
    EXPECT_EQ(dialogs.calls.back().kind, "openImage");
    dialogs.cancel();
    EXPECT_EQ(runWithTime(time, upload.uploadSettingsImage()), 0);
}

// Starts from resetting, so that finished has to come from resetDocuments() itself.
TEST_F(UploadTest, ResetDocumentsFinishesTheSelection) {
    UploadService::instance().selectingStatus = SelectingStatusType::resetting;
    LogCapture logs;
    runTask(UploadService::instance().resetDocuments());
    EXPECT_EQ(UploadService::instance().selectingStatus, SelectingStatusType::finished);
    EXPECT_TRUE(logs.find("XXCONTENT.RESET.DOCUMENT: "));
}

// The fake host must exist before the call, as it records the request. The path arrives with its
// space as it is, neither quoted nor encoded.
TEST(FinderService, AsksTheHostToShowTheFile) {
    FakeNativeHost host;
    EXPECT_EQ(runTask(FinderService().gotoFinder("/data/a b.pdf")), "");
    EXPECT_EQ(host.requests, QStringList{"openFinder /data/a b.pdf"});
}
