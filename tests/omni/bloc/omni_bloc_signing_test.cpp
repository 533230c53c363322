/*
 * Drives a signing request from its preparation through the run to the closed dialog, and checks
 * the save commands that can follow. The tests play the run themselves: they set the status in the
 * shared signProgress and move the clock, and the machine reads the status on its 200 ms poll,
 * emits the matching state and sets the session's completing value. The machine also writes that
 * status back, for example to processing when the dialog closes. A test that starts several runs
 * must set running to false between them.
 */
#include "omni_bloc_fixture.h"

#include "log_capture.h"

#include "core/models/signer.h"

namespace {

class SigningFlowTest : public OmniBlocTest {
protected:
    SignProgressStatus& progress() { return MultidocService::instance().signProgress; }
    CompletingState completing() { return Signer::instance().session.completing; }
    // Moves the run's status; the next 200 ms poll value carries it.
    void runReports(SignProgressStatusType status, qint64 thenMs = 200) {
        progress().status = status;
        time.advance(thenMs);
    }
};

TEST_F(SigningFlowTest, ASuccessfulRequest) {
    auto& params = MultidocService::instance().submissionParams;
    // A value other than empty, so the two events can be told apart: with false the choice stays,
    // with true it is set back to empty.
    params.padesTimestamp = ConfirmTimestamp::all;
    send(std::make_shared<const AuthenticationEvent>(false));
    EXPECT_EQ(params.padesTimestamp, ConfirmTimestamp::all);  // the dialog's choice stays
    send(std::make_shared<const AuthenticationEvent>(true));
    EXPECT_EQ(params.padesTimestamp, ConfirmTimestamp::empty);
    EXPECT_EQ(take(), (Names{"AuthenticationState", "AuthenticationState"}));
    EXPECT_EQ(completing(), CompletingState::show);

    send(sharedEvent<ProcessEvent>());
    EXPECT_EQ(take(), Names{"ProcessingState"});
    runReports(SignProgressStatusType::processing);
    EXPECT_EQ(take(), Names{"ProcessingState"});

    LogCapture log;
    progress().percent = 0.5;
    runReports(SignProgressStatusType::signed_);
    EXPECT_EQ(take(), Names{"SignedState"});
    // The machine itself moves the status on from signed, otherwise the next poll would report the
    // same signing again. LoadedState follows 200 ms later.
    EXPECT_EQ(progress().status, SignProgressStatusType::completing);  // later values repeat nothing
    time.advance(200);
    EXPECT_EQ(take(), Names{"LoadedState"});
    const LogRecord* signedLine = log.find(QStringLiteral("BLC.OMN.PROCESSING: "));
    ASSERT_NE(signedLine, nullptr);
    // After the marker come the state type, the percent, the success flag and the session's error
    // code, which is empty here.
    EXPECT_TRUE(signedLine->message.startsWith(
        QStringLiteral("BLC.OMN.PROCESSING: |COMPLETED1|OmniStateType.signed|0.5|true||")));
    EXPECT_EQ(signedLine->level, LogLevel::FINE);

    progress().percent = 1;
    runReports(SignProgressStatusType::completed);
    EXPECT_EQ(take(), Names{"SignedState"});
    EXPECT_EQ(completing(), CompletingState::success);
    time.advance(200);
    EXPECT_EQ(take(), Names{"LoadedState"});
    time.advance(1000);
    EXPECT_TRUE(take().empty());  // the subscription ended with completed

    // Closing hides the dialog and puts the progress back to processing, so the next request does
    // not start from the completed status of this one.
    send<SigningClosingEvent>();
    ASSERT_EQ(take(), Names{"SigningCloseState"});
    EXPECT_EQ(completing(), CompletingState::hidden);
    EXPECT_EQ(progress().status, SignProgressStatusType::processing);
}

TEST_F(SigningFlowTest, FailedAndErrorRunsEndInFailedState) {
    struct Case {
        SignProgressStatusType status;
        Names states;
        const char* marker;
    };
    // Both end in FailedState with completing at failed; an error is followed by LoadedState as
    // well, and the log marker tells them apart.
    for (const Case& c : {Case{SignProgressStatusType::failed, {"FailedState"}, "|FAILED|"},
                          Case{SignProgressStatusType::error, {"FailedState", "LoadedState"}, "|ERROR|"}}) {
        // Ends the fake's run; while one counts as running, a further ProcessEvent is refused, as
        // ADoubleConfirmStartsOneRun shows.
        services->running = false;
        // Puts error code 019 into the session, which the log line below must carry after the
        // percent and the success flag.
        Signer::instance().session.callback(QStringLiteral("019"), QStringLiteral("otp"));
        send(sharedEvent<ProcessEvent>());
        take();
        LogCapture log;
        progress().percent = 0.5;
        runReports(c.status);
        EXPECT_EQ(take(), c.states);
        EXPECT_EQ(completing(), CompletingState::failed);
        const LogRecord* line = log.find(QStringLiteral("BLC.OMN.PROCESSING: "));
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->message.startsWith(QStringLiteral("BLC.OMN.PROCESSING: ") + c.marker +
                                             QStringLiteral("OmniStateType.failed|0.5|false|019|")));
        EXPECT_EQ(line->level, LogLevel::WARNING);
        time.advance(1000);
        // A poll that still ran would find the same failed status every 200 ms and emit again,
        // about five times in this second.
        EXPECT_TRUE(take().empty());  // the subscription was cancelled
        send<SigningClosingEvent>();
        take();
    }
    // A new request subscribes again.
    services->running = false;
    send(sharedEvent<ProcessEvent>());
    runReports(SignProgressStatusType::processing);
    // The first state comes from the request and the second from the poll, so the cancelled
    // subscription was replaced by a new one.
    EXPECT_EQ(take(), (Names{"ProcessingState", "ProcessingState"}));
}

TEST_F(SigningFlowTest, ADoubleConfirmStartsOneRun) {
    LogCapture log;
    send(sharedEvent<ProcessEvent>());
    send(sharedEvent<ProcessEvent>());
    EXPECT_EQ(services->count(QStringLiteral("processing")), 1);
    // The refused request emits no state of its own; it leaves just a warning in the log.
    EXPECT_EQ(take(), Names{"ProcessingState"});
    EXPECT_EQ(log.find(QStringLiteral("BLC.OMN.PROCESS: |REFUSED"))->level, LogLevel::WARNING);
}

TEST_F(SigningFlowTest, CompletingValuesAndProcessingTicksLogNothing) {
    send(sharedEvent<ProcessEvent>());
    take();
    LogCapture log;
    // Three poll intervals with the status at completing must bring no state. The processing value
    // after them does emit, which shows that the poll was still alive.
    runReports(SignProgressStatusType::completing, 600);
    EXPECT_TRUE(take().empty());
    runReports(SignProgressStatusType::processing);
    EXPECT_EQ(take(), Names{"ProcessingState"});
    EXPECT_EQ(log.find(QStringLiteral("BLC.OMN.PROCESSING")), nullptr);
}

TEST_F(SigningFlowTest, SuccessOnlyWhenEverySignedDocumentWasSaved) {
    // A cancelled save dialog leaves the documents signed and unsaved without an error; a write
    // that failed reports the store error.
    for (const bool writeFailed : {false, true}) {
        SCOPED_TRACE(writeFailed ? "write failed" : "dialog cancelled");
        // Clears the error code and completing value of the round before, so that each round shows
        // its own result.
        Signer::instance().session.init();
        send(sharedEvent<ProcessEvent>());
        // The fake keeps reporting documents to save, so the run is completed but not everything
        // was written.
        services->toSave = true;
        services->saveFailed = writeFailed;
        // Two poll intervals: SignedState comes with the first and LoadedState 200 ms later.
        runReports(SignProgressStatusType::completed, 400);
        EXPECT_EQ(take(), (Names{"ProcessingState", "SignedState", "LoadedState"}));
        // SignedState is emitted even so; the missing save shows in the completing value alone.
        // The error code then tells a failed write, C.STORE, from a cancelled dialog, which leaves
        // it empty.
        EXPECT_EQ(completing(), CompletingState::failed);
        EXPECT_EQ(Signer::instance().session.errorCode, writeFailed ? QStringLiteral("C.STORE") : QString());
        services->running = false;
    }
}

TEST_F(SigningFlowTest, LastFieldsSignedHideTheCompleteButton) {
    bloc->presetFlags().completeButtonVisible = true;
    send(sharedEvent<ProcessEvent>());
    runReports(SignProgressStatusType::processing);
    // No field was added in this test, so the first processing value finds none left to sign and
    // hides the button that was preset above.
    EXPECT_FALSE(bloc->flags().completeButtonVisible);
}

TEST_F(SigningFlowTest, SaveCommandsCloseTheDialog) {
    struct Case {
        DashEventPtr event;
        QString call;
    };
    const QString key = addDoc(QStringLiteral("a.pdf"))->key;
    for (const Case& c : {Case{std::make_shared<const DownloadSignedEvent>(true), "downloadDocuments all"},
                          Case{std::make_shared<const DownloadSignedEvent>(false), "downloadDocuments signed"},
                          Case{std::make_shared<const OnDownloadDocumentEvent>(key), "downloadDocuments " + key}}) {
        services->calls.clear();
        // Success and completed are set first, so that hidden and processing afterwards prove that
        // the save command reset both.
        Signer::instance().session.completing = CompletingState::success;
        progress().status = SignProgressStatusType::completed;
        send(c.event);
        EXPECT_EQ(services->calls, QStringList{c.call});
        EXPECT_EQ(take(), Names{"SigningCloseState"});
        EXPECT_EQ(completing(), CompletingState::hidden);
        EXPECT_EQ(progress().status, SignProgressStatusType::processing);
    }
}

TEST_F(SigningFlowTest, ASaveThatLeavesASignedDocumentUnwrittenReportsTheStoreError) {
    struct Case {
        const char* name;
        SignProgressStatusType leaves;  // what the save leaves in the progress
        bool firstWritten;
        Names states;
    };
    // How the outcome is decided: error fails at once. Completed fails while a document is still
    // signed and unsaved, as in "one of two written", where the first one remains. Processing
    // means that the save never began, so the cancelled dialog closes without an error although
    // the first document is unsaved.
    const Case cases[] = {
        {"nothing written", SignProgressStatusType::error, false, {"FailedState"}},
        {"one of two written", SignProgressStatusType::completed, false, {"FailedState"}},
        {"both written", SignProgressStatusType::completed, true, {"SigningCloseState"}},
        {"dialog cancelled", SignProgressStatusType::processing, false, {"SigningCloseState"}},
    };
    const auto first = addDoc(QStringLiteral("a.pdf"));
    const auto second = addDoc(QStringLiteral("b.pdf"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Signer::instance().session = SignerSession();
        Signer::instance().session.completing = CompletingState::show;
        // Left over from an earlier run. The machine has to set it back before it starts the save,
        // or the old failure would be taken for the result of this save; the expectation inside
        // onDownload checks that order.
        progress().status = SignProgressStatusType::failed;  // the run before
        services->onDownload = [&](const QString&) {
            EXPECT_EQ(progress().status, SignProgressStatusType::processing);
            for (const auto& doc : {first, second}) {
                doc->toSave = true;
                // The second document always counts as written, so firstWritten alone decides
                // whether anything is left unsaved.
                doc->isSignedUnsaved = doc == first ? !c.firstWritten : false;
            }
            progress().status = c.leaves;
        };
        send(std::make_shared<const DownloadSignedEvent>(false));
        EXPECT_EQ(take(), c.states);
        const bool failed = c.states == Names{"FailedState"};
        EXPECT_EQ(completing(), failed ? CompletingState::failed : CompletingState::hidden);
        EXPECT_EQ(Signer::instance().session.errorCode, failed ? QStringLiteral("C.STORE") : QString());
        // Whatever the save left behind, the progress ends at processing, so the next run or save
        // starts from the same point.
        EXPECT_EQ(progress().status, SignProgressStatusType::processing);
    }
    // The document body's single save takes the same road.
    services->onDownload = [&](const QString&) { progress().status = SignProgressStatusType::error; };
    send(std::make_shared<const OnDownloadDocumentEvent>(first->key));
    EXPECT_EQ(take(), Names{"FailedState"});
}

// Two quick taps on Complete: one preparation, one OTP; a tap after it ended prepares again.
TEST_F(SigningFlowTest, OnePreparationAtATime) {
    services->prepareMs = 300;
    LogCapture log;
    send(std::make_shared<const AuthenticationEvent>(true));
    // The second tap comes at 100 ms, while the first preparation still has 200 ms to go. It is
    // refused and logged, and the service is not called again.
    time.advance(100);
    send(std::make_shared<const AuthenticationEvent>(true));
    EXPECT_EQ(services->count("prepareAuthentication"), 1);
    EXPECT_NE(log.find(QStringLiteral("BLC.OMN.AUTHENTICATION: |REFUSED")), nullptr);
    // At 300 ms the first preparation ends and emits the one AuthenticationState; the refused tap
    // adds none.
    time.advance(200);
    EXPECT_EQ(take(), Names{"AuthenticationState"});
    // Accepted again because the first preparation is over, so the count goes to 2 and a second
    // state follows after another 300 ms.
    send(std::make_shared<const AuthenticationEvent>(false));
    time.advance(300);
    EXPECT_EQ(services->count("prepareAuthentication"), 2);
    EXPECT_EQ(take(), Names{"AuthenticationState"});
}

TEST_F(SigningFlowTest, AFailedPreparationOpensNoDialog) {
    // Makes the fake throw from this call. The machine must log the exception as SEVERE and leave
    // the dialog hidden, without emitting a state.
    services->failing = QStringList{"prepareAuthentication"};
    LogCapture log;
    send(std::make_shared<const AuthenticationEvent>(true));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(completing(), CompletingState::hidden);
    EXPECT_EQ(log.find(QStringLiteral("ERROR: fake prepareAuthentication"))->level, LogLevel::SEVERE);
}

}  // namespace
