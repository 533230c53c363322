// A signature the service made is never lost nor made twice: saving after a failed run or a
// failed reload, the retry, the runs the user cannot disturb, and the temporary files.

#include "signing_fixture.h"

#include "pdf_checks.h"
#include "test_output.h"

#include "core/clock.h"
#include "core/store_service.h"

#include <QFileInfo>

namespace {

std::exception_ptr refusal(const char* code) {
    return std::make_exception_ptr(AuthenticationException(code, "refused"));
}

// The PDF inside the fake engine's envelope "P7M[...]".
QByteArray insideEnvelope(const QByteArray& envelope) {
    // A failed expectation does not stop the helper, so the slice below is returned even for a
    // wrong envelope.
    EXPECT_TRUE(envelope.startsWith("P7M[%PDF")) << envelope.left(20).toStdString();
    // Drops the 4 bytes of "P7M[" and the closing bracket, 5 in all: an envelope of 105 bytes
    // gives the 100 bytes from offset 4.
    return envelope.mid(4, envelope.size() - 5);
}

}  // namespace

using SignedResultsTest = SigningRunTest;

TEST_F(SignedResultsTest, AfterAFailedRunTheSignedDocumentIsSavedFromItsSignedBytes) {
    const auto first = openPdf("a.pdf");
    const auto second = openPdf("b.pdf");
    addField(first, MySignType::pades);
    addField(second, MySignType::pades);
    // The second PAdES call is the one for b.pdf, so a.pdf is already signed when the run fails.
    engine.failAt("pades", 2, refusal("027"));
    run();
    ASSERT_EQ(progress().status, SignProgressStatusType::failed);
    // Taken before the save, because a saved document no longer holds its temporary path.
    const QString temporary = first->temporaryPath;

    dialogs.choose(QDir(out).filePath("a-signed.pdf"));
    drive(MultidocService::instance().downloadDocuments(QStringLiteral("signed")), time);

    const QString saved =
        keepTestOutput("signed_results_after_failed_run.pdf", readAll(QDir(out).filePath("a-signed.pdf")));
    const PdfsigReport report = pdfsig(saved);
    EXPECT_EQ(report.valid, 1) << report.text.toStdString();
    EXPECT_FALSE(first->isSignedUnsaved);
    // A failed run does not reload its documents, so it is the save that has to bring the content
    // up to the signed bytes.
    EXPECT_EQ(first->content, readAll(saved));
    EXPECT_FALSE(QFileInfo::exists(temporary));
}

TEST_F(SignedResultsTest, TheSignedResultInMemoryIsSavedWithoutReadingItsFileBack) {
    const auto doc = openPdf("a.pdf");
    addField(doc, MySignType::pades);
    // The temporary file cannot be read between the steps and the reload: the result in memory
    // is reloaded and saved all the same, and the file is still removed after the save.
    QString temporary;
    // The hook runs once the signing steps are over, when the temporary path is set and the reload
    // has not begun.
    engine.onClose = [&] {
        temporary = doc->temporaryPath;
        QFile::remove(temporary);
        // A folder under the same name makes opening the path as a file fail, which is stronger
        // than a file that is merely absent.
        QDir().mkpath(temporary);
    };
    dialogs.choose(QDir(out).filePath("a-signed.pdf"));
    run();

    EXPECT_EQ(progress().status, SignProgressStatusType::completed);
    const QString saved = keepTestOutput("signed_results_from_memory.pdf", readAll(QDir(out).filePath("a-signed.pdf")));
    EXPECT_EQ(pdfsig(saved).valid, 1);
    EXPECT_FALSE(doc->isSignedUnsaved);
    // Once the result is on disk the copy in memory is dropped, so a later save cannot write it
    // again.
    EXPECT_TRUE(doc->signedPieces.isEmpty());
    QDir().rmdir(temporary);
}

TEST_F(SignedResultsTest, AFailedReloadKeepsTheSignedBytesForALaterSave) {
    const auto doc = openPdf("a.pdf");
    addField(doc, MySignType::pades);
    // Between the steps and the reload the signed result cannot be read for a while.
    QByteArray signedBytes;
    QString temporary;
    engine.onClose = [&] {
        temporary = doc->temporaryPath;
        // Read before the file is removed: after the hook this is the only copy left, and the last
        // part of the test puts it back.
        signedBytes = readAll(temporary);
        QFile::remove(temporary);
        QDir().mkpath(temporary);
        doc->signedPieces.clear();  // and no copy left in memory
    };
    run();
    // The status is "error" and not "failed": the signing steps succeeded, and only reading the
    // result back went wrong.
    ASSERT_EQ(progress().status, SignProgressStatusType::error);
    EXPECT_EQ(session().errorCode, "C.STORE");
    EXPECT_TRUE(doc->isSignedUnsaved);
    EXPECT_EQ(doc->temporaryPath, temporary);

    // Still unreadable: the save fails with the store code and the temporary file stays.
    dialogs.choose(QDir(out).filePath("a-signed.pdf"));
    drive(MultidocService::instance().downloadDocuments(QStringLiteral("signed")), time);
    EXPECT_EQ(session().errorCode, "C.STORE");
    EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath("a-signed.pdf")));
    EXPECT_TRUE(doc->isSignedUnsaved);
    EXPECT_EQ(doc->temporaryPath, temporary);

    // Readable again: the signed bytes are what gets saved.
    QDir().rmdir(temporary);
    writeFile(temporary, signedBytes);
    dialogs.choose(QDir(out).filePath("a-signed.pdf"));
    drive(MultidocService::instance().downloadDocuments(QStringLiteral("signed")), time);
    EXPECT_EQ(readAll(QDir(out).filePath("a-signed.pdf")), signedBytes);
    EXPECT_EQ(pdfsig(keepTestOutput("signed_results_after_failed_reload.pdf", signedBytes)).valid, 1);
    EXPECT_FALSE(doc->isSignedUnsaved);
}

// A refused CAdES or XAdES step after PAdES: the retry wraps the PDF signed once.
TEST_F(SignedResultsTest, ARetryNeverSignsAFieldTwice) {
    for (const MySignType second : {MySignType::cades, MySignType::xades}) {
        const bool envelope = second == MySignType::cades;
        const QString name = envelope ? QStringLiteral("a.pdf") : QStringLiteral("a.xml");
        // The comma expression writes the XML file before opening it, so both branches yield an
        // open document.
        const auto doc = envelope ? openPdf(name) : (writeFile(QDir(docs).filePath(name), "<a/>"), open(docs, name));
        if (envelope)
            addField(doc, MySignType::pades);
        addField(doc, MySignType::timestamp);
        addField(doc, second);
        const QString kind = envelope ? QStringLiteral("cades") : QStringLiteral("xades");
        // Refuses the first call of the last step, after the timestamp and, for the PDF, the PAdES
        // signature have been made.
        engine.failAt(kind, 1, refusal("027"));
        MultidocService::instance().submissionParams.otp = QStringLiteral("123456");
        run();
        ASSERT_EQ(progress().status, SignProgressStatusType::failed);
        // Counts the timestamp document from the failed run too, so that a second one made by the
        // retry would show as a higher number.
        const int stacked = DocumentsStack::instance().numDoc();

        // A run clears the OTP even when it fails, so the retry needs a new one.
        MultidocService::instance().submissionParams.otp = QStringLiteral("654321");
        // With the save cancelled the documents stay as the run left them and can be examined
        // below.
        dialogs.cancel();
        run();

        ASSERT_EQ(progress().status, SignProgressStatusType::completed) << kind.toStdString();
        // The calls add up over both runs: 1 means that the retry did not ask for the PAdES
        // signature again.
        EXPECT_EQ(engine.count(QStringLiteral("pades")), envelope ? 1 : 0);
        EXPECT_EQ(engine.count(QStringLiteral("timestamp")), 1) << kind.toStdString();
        EXPECT_EQ(DocumentsStack::instance().numDoc(), stacked) << "a second timestamp document";
        if (envelope) {
            const QByteArray inner = insideEnvelope(*doc->content);
            const PdfsigReport report = pdfsig(keepTestOutput("signed_results_retry_inner.pdf", inner));
            // The count of signatures in the PDF matters as well as the count of calls, since a
            // field signed twice could still validate.
            EXPECT_EQ(report.signatures, 1) << report.text.toStdString();
            EXPECT_EQ(report.valid, 1) << report.text.toStdString();
        } else {
            EXPECT_EQ(*doc->content, "<a/><Signature/>");
        }
        // Starts the second kind with no documents and no recorded calls; otherwise the counts of
        // the first kind would add to its own.
        MultidocService::instance().reset();
        engine.calls.clear();
    }
}

TEST_F(SignedResultsTest, TheRunLeavesTheSharedPreferenceAlone) {
    const auto doc = openPdf("contract.pdf");
    const auto field = addField(doc, MySignType::pades);
    field->fieldSettings.reason = true;
    field->fieldSettings.reasonText = QStringLiteral("I agree");
    addField(doc, MySignType::pades, 40, 300)->fieldSettings.reason = false;
    preference->reasonText = QStringLiteral("as stored");
    dialogs.cancel();

    run();

    ASSERT_EQ(progress().status, SignProgressStatusType::completed);
    EXPECT_EQ(preference->reasonText, "as stored");
    // Two fields are signed but only the first has its reason on, hence one occurrence.
    EXPECT_EQ(readAll(doc->temporaryPath).count("(I agree)"), 1);
}

TEST_F(SignedResultsTest, UndoAfterAFailedRunSignsEverythingAgain) {
    const auto doc = openPdf("a.pdf");
    addField(doc, MySignType::pades);
    addField(doc, MySignType::cades);
    engine.failAt("cades", 1, refusal("027"));
    run();
    ASSERT_TRUE(doc->isSignedUnsaved);

    // Undo drops the PAdES result that the failed run left behind, so the next run starts from the
    // source again.
    drive(MultidocService::instance().undoSigned(), time);
    ASSERT_FALSE(doc->isSignedUnsaved);
    MultidocService::instance().submissionParams.otp = QStringLiteral("654321");
    dialogs.cancel();
    run();

    // One call from the failed run and one after the undo; a plain retry would have stayed at 1.
    EXPECT_EQ(engine.count(QStringLiteral("pades")), 2);
    EXPECT_EQ(pdfsig(keepTestOutput("signed_results_undo_retry.pdf", insideEnvelope(*doc->content))).valid, 1);
}

// While a run goes, removing, resetting and undoing are refused; the forced logout waits for the
// current call, stops the run and then discards.
TEST_F(SignedResultsTest, TheRunsDocumentsStayPutUntilItEnds) {
    const auto doc = openPdf("a.pdf");
    addField(doc, MySignType::pades);
    addField(doc, MySignType::cades);
    MultidocService& service = MultidocService::instance();
    LogCapture logs;
    bool tried = false;
    // The engine calls this from inside the PAdES step, so the three requests below arrive while
    // the run is under way.
    engine.onCall = [&](const QString& what) {
        if (what != "pades" || tried)
            return;
        // Set before the requests, so that they are made once even if the hook is entered again.
        tried = true;
        drive(service.deleteDocument(doc->key), time);
        EXPECT_FALSE(service.reset());
        drive(service.undoSigned(), time);
    };
    dialogs.cancel();
    run();

    // Without this the refusals could pass unseen, because a hook that was never entered makes no
    // expectation fail.
    ASSERT_TRUE(tried);
    EXPECT_EQ(progress().status, SignProgressStatusType::completed);
    EXPECT_FALSE(doc->isRemoved);
    EXPECT_TRUE(doc->isSignedUnsaved);
    for (const char* what : {"DELETE", "RESET", "UNDO"}) {
        const LogRecord* line = logs.find(QStringLiteral("SRV.MULTIDOC.") + what + ": refused");
        ASSERT_NE(line, nullptr) << what;
        EXPECT_EQ(line->level, LogLevel::WARNING);
    }

    // The logout: the PAdES call under way ends, the CAdES call never starts.
    const auto next = openPdf("b.pdf");
    addField(next, MySignType::pades);
    addField(next, MySignType::cades);
    service.submissionParams.otp = QStringLiteral("654321");
    engine.calls.clear();
    // Holds the logout task beyond the hook. Waiting for it inside the hook would block the call
    // it is itself waiting for, so it is driven after the run.
    std::optional<QCoro::Task<>> logout;
    engine.onCall = [&](const QString& what) {
        if (what == "pades" && !logout)
            logout.emplace(service.discardForLogout());
    };
    auto running = service.processing();
    drive(std::move(running), time);
    ASSERT_TRUE(logout);
    drive(std::move(*logout), time);
    // The stack counts one entry besides the opened documents, so 1 means that both a.pdf and
    // b.pdf are gone.
    EXPECT_EQ(DocumentsStack::instance().numDoc(), 1);
    EXPECT_EQ(engine.count(QStringLiteral("cades")), 0);
    EXPECT_EQ(dialogs.calls.size(), 1u) << "only the first run offered a save";
    EXPECT_TRUE(FieldsService::instance().fieldsToSign().empty());
    // This covers the result of a.pdf, kept since its save was cancelled, and the PAdES result of
    // b.pdf.
    EXPECT_TRUE(QDir(StoreService::instance().sandboxTemporaries()).entryList(QDir::Files).isEmpty());
}

TEST_F(SignedResultsTest, TemporaryFilesGoWithTheirDocumentsAndOldOnesAtStart) {
    const auto removed = openPdf("a.pdf");
    const auto kept = openPdf("b.pdf");
    sign(removed);
    sign(kept);
    // Noted before the deletion, so the file can be looked for without asking the removed
    // document.
    const QString removedFile = removed->temporaryPath;
    drive(MultidocService::instance().deleteDocument(removed->key), time);
    EXPECT_FALSE(QFileInfo::exists(removedFile));
    EXPECT_TRUE(QFileInfo::exists(kept->temporaryPath));

    const QString keptFile = kept->temporaryPath;
    ASSERT_TRUE(MultidocService::instance().reset());
    EXPECT_FALSE(QFileInfo::exists(keptFile));

    // At start: a file older than a day goes, a younger one stays.
    const QString folder = StoreService::instance().sandboxTemporaries();
    const QString old = QDir(folder).filePath("old-a-signed.pdf");
    const QString young = QDir(folder).filePath("young-a-signed.pdf");
    writeFile(old, "old");
    writeFile(young, "young");
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs(), Qt::UTC);
    // The limit of a day is 86400 seconds: 25 hours make 90000 and 23 hours make 82800, one on
    // each side.
    for (const auto& [path, age] : {std::pair{old, 25 * 3600}, std::pair{young, 23 * 3600}}) {
        QFile file(path);
        // The modification time can be set only on an open file; leaving the loop body closes it
        // before the sweep starts.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addSecs(-age), QFileDevice::FileModificationTime));
    }
    runTask(StoreService::instance().init());
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(young));
}
