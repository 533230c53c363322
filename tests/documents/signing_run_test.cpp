/*
 * Drives whole signing runs against a fake engine and checks what each leaves behind: progress,
 * error codes, documents, remaining fields and saved files. A test opens documents, adds fields,
 * sets the engine's failures and the dialog's answer, and only then calls run(), because the save
 * is offered within the run. Results are read from the shared services, the captured log and, for
 * PDFs, external tools. A run uses up its OTP, so a test that runs again sets a new one first.
 */
#include "signing_fixture.h"

#include "pdf_checks.h"
#include "pdf_samples.h"
#include "test_output.h"

#include "core/store_service.h"

#include <QFileInfo>

namespace {

// An exception_ptr lets the engine rethrow errors of different types through one interface, with
// the type kept for the handlers that choose the code.
std::exception_ptr refusal(const char* code) {
    return std::make_exception_ptr(AuthenticationException(code, "refused"));
}

}  // namespace

TEST_F(SigningRunTest, PadesRunSignsSavesAndLogsTheProgressInOrder) {
    const auto doc = openPdf("contract.pdf");
    addField(doc, MySignType::pades);
    const QString target = QDir(out).filePath("contract-signed.pdf");
    dialogs.choose(target);

    // The capture has to exist before the run, or the first steps would be missing from the lists
    // below.
    LogCapture logs;
    run();

    EXPECT_EQ(progress().status, SignProgressStatusType::completed);
    // COMPLETED stands before RELOAD and STORED.OK: it marks the end of the signing steps, not of
    // the save.
    EXPECT_EQ(progressTags(logs), QStringList({"OPEN", "PADES", "COMPLETED", "RELOAD", "STORED.OK"}));
    // The whole list is compared, so a step that is left out, repeated or moved fails the test.
    EXPECT_EQ(runSteps(logs),
              QStringList({"01", "02", "03", "04", "05", "06", "09", "10", "11", "14", "15", "16", "17", "18", "19"}));
    const LogRecord* trace = runTrace(logs);
    ASSERT_NE(trace, nullptr);
    // The trace names all four signing kinds although only a PAdES field exists, so a name there
    // does not mean that something was signed. DOCS:2 is the opened document plus one further
    // entry in the stack.
    EXPECT_TRUE(trace->message.contains("|OSS|TIMESTAMP|PADES|XADES|CADES|CSS|DOCS:2|STATUS:completed"))
        << trace->message.toStdString();

    EXPECT_TRUE(FieldsService::instance().fieldsToSign().empty());
    EXPECT_FALSE(doc->isSignedUnsaved);
    EXPECT_TRUE(doc->temporaryPath.isEmpty());
    EXPECT_TRUE(session().ok);
    EXPECT_TRUE(session().sessionId.isEmpty());
    EXPECT_EQ(session().completing, CompletingState::show);
    // The counter is kept as text and rises by one for each PAdES signature; the test with three
    // fields and one field ends at "4".
    EXPECT_EQ(Signer::instance().perm.signNumber, "1");
    // The close was built from the open session; the OTP is gone after the run.
    ASSERT_EQ(engine.count("close"), 1);
    // The close is the last call the engine receives, and its detail is the id given when the
    // session was opened.
    EXPECT_EQ(engine.calls.back().detail, "SESSION-1");
    EXPECT_TRUE(MultidocService::instance().submissionParams.otp.isEmpty());
    EXPECT_TRUE(Signer::instance().auth.signaturePassword.isEmpty());
    EXPECT_EQ(DocumentsStack::instance().firstSignedKey, doc->key);

    const QString kept = keepTestOutput("signing_run_pades.pdf", readAll(target));
    const PdfsigReport report = pdfsig(kept);
    EXPECT_EQ(report.signatures, 1) << report.text.toStdString();
    EXPECT_EQ(report.valid, 1) << report.text.toStdString();
    // pdfsig judges the signature and the field name, while qpdf checks that the structure of the
    // file is still sound.
    EXPECT_EQ(report.fieldNames, QStringList({"Signature1"}));
    EXPECT_EQ(runTool("qpdf", {"--check", kept}).exitCode, 0);
}

TEST_F(SigningRunTest, FieldsAreNamedInRegistryOrderPerDocument) {
    const auto first = openPdf("a.pdf", 2);
    const auto second = openPdf("b.pdf");
    addField(first, MySignType::pades, 40, 40);
    addField(first, MySignType::pades, 40, 200);
    addField(first, MySignType::pades, 40, 400);
    addField(second, MySignType::pades);
    // Two documents are saved together, so the answer is a folder and the names come from the
    // documents.
    dialogs.choose(out);

    run();

    ASSERT_EQ(progress().status, SignProgressStatusType::completed);
    const PdfsigReport a =
        pdfsig(keepTestOutput("signing_run_three_fields.pdf", readAll(QDir(out).filePath("a-signed.pdf"))));
    // Names follow the order in which the fields were added, and the three signatures must all
    // stay valid although each later one extends the file.
    EXPECT_EQ(a.fieldNames, QStringList({"Signature1", "Signature2", "Signature3"}));
    EXPECT_EQ(a.valid, 3) << a.text.toStdString();
    const PdfsigReport b =
        pdfsig(keepTestOutput("signing_run_second_doc.pdf", readAll(QDir(out).filePath("b-signed.pdf"))));
    // Numbering starts again with each document; a count across the run would have given
    // Signature4 here.
    EXPECT_EQ(b.fieldNames, QStringList({"Signature1"}));
    EXPECT_EQ(Signer::instance().perm.signNumber, "4");
}

TEST_F(SigningRunTest, ReasonOffLeavesTheReasonLineEmpty) {
    const auto doc = openPdf("contract.pdf");
    const auto field = addField(doc, MySignType::pades);
    field->fieldSettings.reason = false;
    // The text is set although the reason is off, so that the switch, not an empty text, has to
    // keep it out.
    field->fieldSettings.reasonText = QStringLiteral("I agree");
    const auto withReason = addField(doc, MySignType::pades, 40, 300);
    // A copy gives this field a preference object of its own, so the checks below can tell whether
    // either of the two was changed.
    withReason->fieldSettings.preference = std::make_shared<SignaturePreference>(*preference);
    withReason->fieldSettings.reason = true;
    withReason->fieldSettings.reasonText = QStringLiteral("I agree");
    // The cancelled save leaves the temporary file in place, and the signed PDF is read from
    // there.
    dialogs.cancel();

    run();

    // The reason is drawn for its field only; the preferences stay as they were.
    EXPECT_EQ(preference->reasonText, "");
    EXPECT_EQ(withReason->fieldSettings.preference->reasonText, "");
    const QByteArray signedPdf = readAll(doc->temporaryPath);
    const PdfsigReport report = pdfsig(keepTestOutput("signing_run_reasons.pdf", signedPdf));
    EXPECT_EQ(report.valid, 2) << report.text.toStdString();
    // Only the field with its reason on carries the text.
    EXPECT_EQ(signedPdf.count("(I agree)"), 1);
}

TEST_F(SigningRunTest, ShortOtpFailsBeforeAnySessionRequest) {
    const auto doc = openPdf("contract.pdf");
    addField(doc, MySignType::pades);
    // One digit short of the six used elsewhere in these tests.
    MultidocService::instance().submissionParams.otp = QStringLiteral("12345");

    LogCapture logs;
    run();

    EXPECT_EQ(progress().status, SignProgressStatusType::failed);
    EXPECT_FALSE(session().ok);
    EXPECT_EQ(session().errorCode, "019");
    EXPECT_EQ(engine.count("pades"), 0);
    // No session was opened, so there is none to close; compare the refusal on the second
    // document, where the close is still sent.
    EXPECT_EQ(engine.count("close"), 0);
    EXPECT_EQ(progressTags(logs), QStringList({"FAILED"}));
    // A failed run leaves its fields in the registry, ready for another attempt.
    EXPECT_EQ(FieldsService::instance().fieldsToSign().size(), 1u);
    // The secrets are cleared on the failing path as well, not just after a successful run.
    EXPECT_TRUE(MultidocService::instance().submissionParams.otp.isEmpty());
    EXPECT_TRUE(Signer::instance().auth.signaturePassword.isEmpty());
    const LogRecord* trace = runTrace(logs);
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->message.contains("|EXC.AUE: 019-OTP|FAILED: 019|DOCS:2|STATUS:failed"))
        << trace->message.toStdString();
}

TEST_F(SigningRunTest, SessionWithoutIdEndsFailed) {
    const auto doc = openPdf("contract.pdf");
    addField(doc, MySignType::pades);
    // The engine still answers the request, but with an empty id, which the run has to treat as a
    // failure before it signs anything.
    engine.sessionId.clear();

    run();

    EXPECT_EQ(progress().status, SignProgressStatusType::failed);
    EXPECT_EQ(session().errorCode, "C.SESSION");
    EXPECT_EQ(session().completing, CompletingState::hidden);
    EXPECT_EQ(engine.count("pades"), 0);
    EXPECT_EQ(engine.count("close"), 0);
}

TEST_F(SigningRunTest, RunWithNothingToSaveEndsCompleted) {
    openPdf("contract.pdf");

    run();

    EXPECT_EQ(progress().status, SignProgressStatusType::completed);
    EXPECT_TRUE(session().ok);
    // There is no signed document, so the run ends without asking where to save.
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(SigningRunTest, CancelledSaveEndsCompletedAndKeepsTheSignedDocuments) {
    const auto doc = openPdf("contract.pdf");
    addField(doc, MySignType::pades);
    dialogs.cancel();

    run();

    // Declining to save is no failure: the signatures exist, and the documents just stay marked as
    // unsaved.
    EXPECT_EQ(progress().status, SignProgressStatusType::completed);
    EXPECT_TRUE(doc->isSignedUnsaved);
    ASSERT_FALSE(doc->temporaryPath.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(doc->temporaryPath));
    // The reload took place before the save was offered, so the content already holds the signed
    // bytes.
    EXPECT_EQ(doc->content, readAll(doc->temporaryPath));
    EXPECT_EQ(doc->signedName, "contract-signed.pdf");
    EXPECT_TRUE(FieldsService::instance().fieldsToSign().empty());

    // Undo: back to the source bytes, the temporary file gone.
    const QString temporary = doc->temporaryPath;
    drive(MultidocService::instance().undoSigned(), time);
    EXPECT_FALSE(doc->isSignedUnsaved);
    EXPECT_EQ(doc->content, readAll(QDir(docs).filePath("contract.pdf")));
    EXPECT_TRUE(doc->temporaryPath.isEmpty());
    EXPECT_TRUE(doc->signedName.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temporary));
    // The bytes have changed back, so what was rendered and analyzed from the signed version no
    // longer applies.
    EXPECT_FALSE(doc->isRendered);
    EXPECT_FALSE(doc->isAnalyzed);
}

TEST_F(SigningRunTest, RefusalOnTheSecondDocumentKeepsTheFirstSignedAndAllFields) {
    const auto first = openPdf("a.pdf");
    const auto second = openPdf("b.pdf");
    addField(first, MySignType::pades);
    addField(second, MySignType::pades);
    addField(second, MySignType::cades);
    // The calls are counted over the run: a.pdf takes the first and b.pdf the second, so the
    // failure falls on b.pdf.
    engine.failAt("pades", 2, refusal("027"));

    run();

    EXPECT_EQ(progress().status, SignProgressStatusType::failed);
    EXPECT_EQ(session().errorCode, "027");
    // The session was opened, so it is closed even though the run failed.
    EXPECT_EQ(engine.count("close"), 1);
    // The CAdES step comes after PAdES and is not started once a step has been refused.
    EXPECT_EQ(engine.count("cades"), 0);
    // The field of a.pdf stays too, although it is signed. The retry therefore cannot go by the
    // registry alone to decide what is left to do.
    EXPECT_EQ(FieldsService::instance().fieldsToSign().size(), 3u);
    EXPECT_TRUE(first->isSignedUnsaved);
    EXPECT_TRUE(QFileInfo::exists(first->temporaryPath));
    EXPECT_EQ(first->signedName, "a-signed.pdf");
    // Not reloaded: the content is still the source until a run succeeds.
    EXPECT_EQ(first->content, readAll(QDir(docs).filePath("a.pdf")));
    EXPECT_FALSE(second->isSignedUnsaved);
    EXPECT_TRUE(second->signedName.isEmpty());
    EXPECT_TRUE(second->temporaryPath.isEmpty());
    EXPECT_TRUE(dialogs.calls.empty());

    // The retry signs what the failed run left unsigned and saves both documents.
    MultidocService::instance().submissionParams.otp = QStringLiteral("654321");
    dialogs.choose(out);
    run();

    EXPECT_EQ(progress().status, SignProgressStatusType::completed);
    EXPECT_TRUE(session().ok);
    EXPECT_EQ(engine.count("pades"), 3) << "a's field signed once, b's tried twice";
    EXPECT_TRUE(FieldsService::instance().fieldsToSign().empty());
    const PdfsigReport a =
        pdfsig(keepTestOutput("signing_run_retry_a.pdf", readAll(QDir(out).filePath("a-signed.pdf"))));
    EXPECT_EQ(a.signatures, 1) << a.text.toStdString();
    EXPECT_EQ(a.valid, 1) << a.text.toStdString();
    // b.pdf has both kinds of field, so what is saved is the envelope around its signed PDF, under
    // the envelope's name.
    const QByteArray envelope = readAll(QDir(out).filePath("b.pdf.p7m"));
    EXPECT_TRUE(envelope.startsWith("P7M[%PDF")) << envelope.left(20).toStdString();
    EXPECT_FALSE(first->isSignedUnsaved);
    EXPECT_FALSE(second->isSignedUnsaved);
}

// Errors that carry a code pass it on unchanged; any other exception takes the code of the step it
// came from. The PAdES step reports C.CADES.SIGN, the same as CAdES.
TEST_F(SigningRunTest, FailuresCarryTheirCodes) {
    struct Case {
        const char* name;
        MySignType type;
        const char* failing;
        std::exception_ptr error;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"refusal", MySignType::xades, "xades", refusal("028"), "028"},
        {"transport", MySignType::cades, "cades", std::make_exception_ptr(QLCException("C001", "time-out")), "C001"},
        {"xades other", MySignType::xades, "xades", std::make_exception_ptr(std::runtime_error("broken")),
         "C.XADES.SIGN"},
        {"cades other", MySignType::cades, "cades", std::make_exception_ptr(std::runtime_error("broken")),
         "C.CADES.SIGN"},
        {"pades other", MySignType::pades, "pades", std::make_exception_ptr(std::runtime_error("broken")),
         "C.CADES.SIGN"},
        {"timestamp other", MySignType::timestamp, "timestamp", std::make_exception_ptr(std::runtime_error("broken")),
         "C.TS.SIGN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts afresh: the previous run has cleared the password and the OTP and left
        // its document and field behind.
        clean();
        prepareSigner();
        engine.calls.clear();
        // Without this the "failed" of the previous case would still stand and could hide a run
        // that never reported.
        progress() = SignProgressStatus();
        MultidocService::instance().submissionParams.otp = QStringLiteral("123456");
        const auto doc = openPdf(QStringLiteral("doc %1.pdf").arg(c.name));
        addField(doc, c.type);
        engine.failAt(c.failing, 1, c.error);
        run();
        EXPECT_EQ(progress().status, SignProgressStatusType::failed);
        EXPECT_EQ(session().errorCode, c.code);
        // A step that throws must not mark the document, or a later save would offer a result that
        // does not exist.
        EXPECT_FALSE(doc->isSignedUnsaved);
        EXPECT_TRUE(doc->signedName.isEmpty());
    }
}

// A run that may have used the OTP up forgets the one prepared; other refusals keep it for reuse.
TEST_F(SigningRunTest, AnOtpTheServiceMayHaveUsedUpIsForgotten) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool forgotten;
    };
    const std::vector<Case> cases = {
        {"time-out", std::make_exception_ptr(QLCException("C001", "Timeout2")), true},
        {"transport", std::make_exception_ptr(QLCException("C002", "000 - NO.RESPONSE")), true},
        {"refused OTP", refusal("019"), true},
        {"other refusal", refusal("031"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        prepareSigner();
        MultidocService::instance().submissionParams.otp = QStringLiteral("123456");
        addField(openPdf(QStringLiteral("doc %1.pdf").arg(c.name)), MySignType::pades);
        // Prepares an OTP as already requested, with its id and label, so that there is something
        // to forget.
        session().setOtpUuid(QStringLiteral("U-1"), QStringLiteral("ABC"));
        // The failure comes while the session is opened, before any signing call. A missing answer
        // counts like a refused OTP, since the service may have consumed it.
        engine.openFailure = c.error;
        run();
        EXPECT_EQ(progress().status, SignProgressStatusType::failed);
        // Validity and label have to go together: for "031" both remain, for the other three both
        // are gone.
        EXPECT_EQ(session().isSmsStillValid(), !c.forgotten);
        EXPECT_EQ(session().otpLabel.isEmpty(), c.forgotten);
    }
}

TEST_F(SigningRunTest, FailureOutsideTheStepsIsXXX) {
    const auto doc = openPdf("contract.pdf");
    addField(doc, MySignType::pades);
    // The same kind of exception inside a step would take that step's code; here no step has
    // begun, so the general code is used.
    engine.openFailure = std::make_exception_ptr(std::runtime_error("unexpected"));

    run();

    EXPECT_EQ(progress().status, SignProgressStatusType::failed);
    EXPECT_EQ(session().errorCode, "XXX");
}

TEST_F(SigningRunTest, MissingPageHandleFailsThePadesStep) {
    const auto doc = openPdf("contract.pdf");
    const auto field = addField(doc, MySignType::pades);
    // The key matches no page, so the step fails while preparing its request, and the engine's
    // PAdES count stays at 0.
    field->pageHandleKey = QStringLiteral("no such page");

    LogCapture logs;
    run();

    EXPECT_EQ(session().errorCode, "C.CADES.SIGN");
    EXPECT_EQ(engine.count("pades"), 0);
    // The code is shared with CAdES: the trace names the step.
    EXPECT_EQ(logs.containing("|STEP:PADES").size(), 1u);
}

TEST_F(SigningRunTest, TimestampsMakeNewDocumentsFromTheOriginalBytes) {
    const auto doc = openPdf("invoice.pdf");
    // Copied before the run, because the test has to show that timestamping leaves the source
    // document's content as it was.
    const QByteArray original = *doc->content;
    const auto attached = addField(doc, MySignType::timestamp);
    // The toggle gives one timestamp field per document; a second one is added as the registry would hold it.
    auto detached = PdfFieldHandle::generic(doc->key, 2, attached->pageHandleKey, MySignType::timestamp);
    detached->fieldSettings.timestampMode = TimestampMode::detached;
    // The cast gets round the read-only view of the registry, so this field does not pass through
    // the service's own adding of fields.
    const_cast<FieldsService::Handles&>(FieldsService::instance().fieldsToSign()).push_back(detached);
    dialogs.choose(out);

    run();

    ASSERT_EQ(progress().status, SignProgressStatusType::completed);
    // One for each of the two fields, although both belong to the same document.
    EXPECT_EQ(Signer::instance().perm.tsaNumber, "2");
    EXPECT_EQ(*doc->content, original);
    EXPECT_FALSE(doc->isSignedUnsaved);
    EXPECT_TRUE(doc->temporaryPath.isEmpty());
    // One entry that is there from the start, the invoice, and the two generated documents; these
    // come last, at positions 2 and 3.
    ASSERT_EQ(DocumentsStack::instance().numDoc(), 4);
    EXPECT_EQ(DocumentsStack::instance().get(2)->fileName, "invoice.pdf.tsd");
    EXPECT_EQ(DocumentsStack::instance().get(3)->fileName, "invoice.pdf-detached.zip");
    // Generated from the invoice, they are saved from where it lies.
    ASSERT_FALSE(dialogs.calls.empty());
    EXPECT_EQ(dialogs.calls.back().kind, "chooseFolder");
    EXPECT_EQ(dialogs.calls.back().startFolder, doc->filePath());
    const QByteArray tsd = readAll(QDir(out).filePath("invoice.pdf.tsd"));
    EXPECT_TRUE(tsd.contains(original));
    // The detached form packs the file name, the untouched source bytes and the token together,
    // whereas the .tsd is a single file with the source inside.
    EXPECT_EQ(readAll(QDir(out).filePath("invoice.pdf-detached.zip")), "ZIP[invoice.pdf|" + original + "|3003020105]");
    // Parsing it as DER shows that the lengths in the structure add up, which the search for the
    // source bytes alone would not.
    EXPECT_EQ(runTool("openssl", {"asn1parse", "-inform", "DER", "-in", keepTestOutput("signing_run_fake.tsd", tsd)})
                  .exitCode,
              0);
}

TEST_F(SigningRunTest, TimestampQuotaTooSmallFailsBeforeAnyRequest) {
    const auto a = openPdf("a.pdf");
    const auto b = openPdf("b.pdf");
    addField(a, MySignType::timestamp);
    addField(b, MySignType::timestamp);
    // The numbers are text: a maximum of 3 with 2 used leaves 1, and the two fields ask for 2.
    Signer::instance().perm.tsaMax = QStringLiteral("3");
    Signer::instance().perm.tsaNumber = QStringLiteral("2");

    LogCapture logs;
    run();

    EXPECT_EQ(progress().status, SignProgressStatusType::failed);
    EXPECT_EQ(session().errorCode, "C.TS.SIGN");
    // The quota is checked for the run as a whole, so the one timestamp that would still fit is
    // not requested either.
    EXPECT_EQ(engine.count("timestamp"), 0);
    const LogRecord* trace = runTrace(logs);
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(
        trace->message.contains("|EXC.QLE: C.TS.SIGN-Timestamp not allowed or not enough: requested 2, usable 1"))
        << trace->message.toStdString();
}

TEST_F(SigningRunTest, PadesThenCadesWrapsTheSignedPdf) {
    const auto doc = openPdf("report.pdf");
    addField(doc, MySignType::pades);
    addField(doc, MySignType::cades);
    dialogs.cancel();

    LogCapture logs;
    run();

    EXPECT_EQ(progressTags(logs), QStringList({"OPEN", "PADES", "CADES", "COMPLETED", "RELOAD", "STORED.OK"}));
    ASSERT_EQ(engine.count("cades"), 1);
    // The envelope took the PAdES result of the same run, not the source.
    const QByteArray envelope = readAll(doc->temporaryPath);
    // Must hold before the slice below, which counts on 4 bytes in front and 1 behind.
    ASSERT_TRUE(envelope.startsWith("P7M[%PDF"));
    const QByteArray inner = envelope.mid(4, envelope.size() - 5);
    // Equal bytes would mean that the envelope was built from the source, with the PAdES signature
    // lost.
    EXPECT_NE(inner, readAll(QDir(docs).filePath("report.pdf")));
    EXPECT_EQ(pdfsig(keepTestOutput("signing_run_pades_inside.pdf", inner)).valid, 1);
    EXPECT_EQ(doc->signedName, "report.pdf.p7m");
    // The type flags follow the new content: the document is now an envelope, and the content to
    // view is held apart from it.
    EXPECT_TRUE(doc->isP7m);
    EXPECT_FALSE(doc->isPdf);
    EXPECT_TRUE(doc->contentToView.has_value());
    EXPECT_EQ(doc->content, envelope);
    // Only the envelope's temporary file is left.
    EXPECT_EQ(QDir(StoreService::instance().sandboxTemporaries()).entryList(QDir::Files).size(), 1);
}

TEST_F(SigningRunTest, UnwritableTemporaryFailsTheStepWithoutMarkingTheDocument) {
    const auto doc = openPdf("contract.pdf");
    addField(doc, MySignType::pades);
    const QString tmp = StoreService::instance().sandboxTemporaries();
    QDir(tmp).removeRecursively();
    // With a file where the folder belongs nothing can be created below it, even by root, for whom
    // read-only permissions would not be enough.
    writeFile(tmp, "a file where the folder was");

    run();

    EXPECT_EQ(progress().status, SignProgressStatusType::failed);
    EXPECT_EQ(session().errorCode, "C.CADES.SIGN");
    // The engine did sign, but the result could not be stored, so the document must not claim to
    // have one.
    EXPECT_FALSE(doc->isSignedUnsaved);
    EXPECT_TRUE(doc->temporaryPath.isEmpty());
    EXPECT_TRUE(doc->signedName.isEmpty());
    EXPECT_EQ(FieldsService::instance().fieldsToSign().size(), 1u);
    // Clears the way for the folder to be created again.
    QFile::remove(tmp);
}

TEST_F(SigningRunTest, UnreadableTemporaryEndsInStoreErrorAndIsNotSaved) {
    const auto lost = openPdf("a.pdf");
    const auto kept = openPdf("b.pdf");
    addField(lost, MySignType::pades);
    addField(kept, MySignType::pades);
    // Between the steps and the reload, one signed result disappears: its file, and its copy in
    // memory, as in a process that no longer holds it.
    engine.onClose = [&] {
        QFile::remove(lost->temporaryPath);
        lost->signedPieces.clear();
    };
    // Only b.pdf can still be saved, so the answer is a single file and not a folder.
    dialogs.choose(QDir(out).filePath("b-signed.pdf"));

    run();

    EXPECT_EQ(progress().status, SignProgressStatusType::error);
    EXPECT_EQ(session().errorCode, "C.STORE");
    // The session itself went well, so ok stays true beside the error code; the status is what
    // tells of the failed reload.
    EXPECT_TRUE(session().ok);
    EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath("a-signed.pdf")));
    // The mark stays although the bytes are gone, so the document is not passed off as saved.
    EXPECT_TRUE(lost->isSignedUnsaved);
    EXPECT_EQ(pdfsig(keepTestOutput("signing_run_kept.pdf", readAll(QDir(out).filePath("b-signed.pdf")))).valid, 1);
    EXPECT_FALSE(kept->isSignedUnsaved);
}

TEST_F(SigningRunTest, XadesFieldSignsTheXmlDocument) {
    writeFile(QDir(docs).filePath("invoice.xml"), "<invoice/>");
    const auto doc = open(docs, "invoice.xml");
    addField(doc, MySignType::xades);
    dialogs.choose(QDir(out).filePath("invoice-signed.xml"));

    LogCapture logs;
    run();

    EXPECT_EQ(progress().status, SignProgressStatusType::completed);
    // The XML document goes through the same sequence as a PDF, with its own step in the place of
    // PADES.
    EXPECT_EQ(progressTags(logs), QStringList({"OPEN", "XADES", "COMPLETED", "RELOAD", "STORED.OK"}));
    EXPECT_EQ(readAll(QDir(out).filePath("invoice-signed.xml")), "<invoice/><Signature/>");
}

TEST_F(SigningRunTest, OnlyOneRunAtATime) {
    const auto doc = openPdf("contract.pdf");
    addField(doc, MySignType::pades);
    dialogs.cancel();
    // The task starts running when it is called and stops at its first wait, so the first run is
    // already under way on the next line.
    auto first = MultidocService::instance().processing();
    // Started while the first waits for its session: it does nothing.
    drive(MultidocService::instance().processing(), time);
    // Lets the first run finish; the single "open" below shows that the second never reached the
    // engine.
    drive(std::move(first), time);
    EXPECT_EQ(engine.count("open"), 1);
    EXPECT_EQ(progress().status, SignProgressStatusType::completed);
}
