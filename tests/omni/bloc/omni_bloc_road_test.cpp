// The workspace machine on the real document services, with only the signature engine faked: the
// roads of a run that ends without every signature, and what the user can still save.

#include "signing_fixture.h"

#include "omni/bloc/method_channel_omni_bloc.h"
#include "omni/bloc/omni_bloc.h"

#include "pdf_checks.h"
#include "test_output.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class WorkspaceRoadTest : public SigningRunTest {
protected:
    void SetUp() override {
        SigningRunTest::SetUp();
        bloc = std::make_unique<OmniBloc>();
        QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] { seen.push_back(bloc->state()->name()); });
    }
    void TearDown() override {
        bloc.reset();
        // A loading that a run started polls the clock until its documents render or time out:
        // it ends on its own, given the time.
        for (qint64 passed = 0; passed < 3 * MultidocService::kRenderLimitMs;
             passed += MultidocService::kLoadingPollMs) {
            time.advance(MultidocService::kLoadingPollMs);
            QCoreApplication::processEvents();
        }
        MethodChannelOmniBloc::resetInstance();
        SigningRunTest::TearDown();
    }

    // Moves virtual time on at every idle turn until done.
    bool until(const std::function<bool()>& done) {
        return spinUntil(done, 60000, [this] { time.idleTurn(); });
    }
    // Until the machine has emitted a state of that class, however soon another followed it.
    bool reaches(const std::string& stateName) {
        seen.clear();
        return until([&] { return std::find(seen.begin(), seen.end(), stateName) != seen.end(); });
    }

    // Until the loadings are over and no state came for 5 virtual seconds: a run loads its
    // documents again after it ends, and the next step or the test's end must not cut that short.
    bool idle() {
        std::size_t states = 0;
        int quietTurns = 0;
        return until([&] {
            quietTurns = seen.size() == states ? quietTurns + 1 : 0;
            states = seen.size();
            return quietTurns >= 100 && (seen.empty() || seen.back() != "LoadingState");
        });
    }

    static std::exception_ptr refusal(const char* code) {
        return std::make_exception_ptr(AuthenticationException(code, "refused"));
    }

    std::unique_ptr<OmniBloc> bloc;
    std::vector<std::string> seen;
};

TEST_F(WorkspaceRoadTest, ARunThatFailsOnTheSecondDocumentLeavesTheFirstSignedForItsSave) {
    const auto first = openPdf("a.pdf");
    const auto second = openPdf("b.pdf");
    addField(first, MySignType::pades);
    addField(second, MySignType::pades);
    engine.failAt("pades", 2, refusal("027"));

    bloc->add(sharedEvent<ProcessEvent>());
    ASSERT_TRUE(reaches("FailedState"));
    EXPECT_EQ(session().completing, CompletingState::failed);
    EXPECT_TRUE(first->isSignedUnsaved);
    EXPECT_FALSE(second->isSignedUnsaved);

    // A save that cannot write says so, and the signed document waits for the next one.
    writeFile(QDir(out).filePath("blocker"), "not a folder");
    dialogs.choose(QDir(out).filePath("blocker/a-signed.pdf"));
    bloc->add(std::make_shared<const OnDownloadDocumentEvent>(first->key));
    ASSERT_TRUE(reaches("FailedState"));
    EXPECT_TRUE(first->isSignedUnsaved);
    EXPECT_EQ(session().errorCode, QStringLiteral("C.STORE"));
    EXPECT_EQ(session().completing, CompletingState::failed);

    // The document's own save command writes what the service signed.
    dialogs.choose(QDir(out).filePath("a-signed.pdf"));
    bloc->add(std::make_shared<const OnDownloadDocumentEvent>(first->key));
    ASSERT_TRUE(reaches("SigningCloseState"));
    const QString saved =
        keepTestOutput("workspace_save_after_failed_run.pdf", readAll(QDir(out).filePath("a-signed.pdf")));
    const PdfsigReport report = pdfsig(saved);
    EXPECT_EQ(report.signatures, 1) << report.text.toStdString();
    EXPECT_EQ(report.valid, 1) << report.text.toStdString();
    EXPECT_FALSE(first->isSignedUnsaved);
    EXPECT_EQ(session().completing, CompletingState::hidden);
}

TEST_F(WorkspaceRoadTest, WithoutASignatureSessionNothingIsSignedAndTheRunFails) {
    const auto doc = openPdf("a.pdf");
    addField(doc, MySignType::pades);
    engine.openFailure = refusal("140");

    LogCapture log;
    bloc->add(sharedEvent<ProcessEvent>());
    ASSERT_TRUE(reaches("FailedState"));
    // One step of three was counted: the percent in its shortest decimal form.
    EXPECT_NE(
        log.find(QStringLiteral("BLC.OMN.PROCESSING: |FAILED|OmniStateType.failed|0.3333333333333333|false|140|")),
        nullptr);
    EXPECT_EQ(session().completing, CompletingState::failed);
    EXPECT_EQ(session().errorCode, QStringLiteral("140"));
    EXPECT_EQ(engine.count(QStringLiteral("pades")), 0);
    EXPECT_FALSE(doc->isSignedUnsaved);

    // The next confirmation, with a new one-time password, runs on a session that opens.
    engine.openFailure = nullptr;
    MultidocService::instance().submissionParams.otp = QStringLiteral("654321");
    bloc->add(std::make_shared<const SigningClosingEvent>());
    bloc->add(sharedEvent<ProcessEvent>());
    dialogs.choose(QDir(out).filePath("a-signed.pdf"));
    ASSERT_TRUE(until([this] { return session().completing == CompletingState::success; }));
    EXPECT_EQ(engine.count(QStringLiteral("pades")), 1);
    EXPECT_EQ(pdfsig(QDir(out).filePath("a-signed.pdf")).valid, 1);
}

// A cancelled save dialog is no failure: the run ends completed and the document waits, signed
// and not saved, with its save offered. A write that fails is the store error.
TEST_F(WorkspaceRoadTest, ACancelledSaveIsNoFailureButAFailedWriteIs) {
    const auto first = openPdf("a.pdf");
    addField(first, MySignType::pades);
    dialogs.cancel();
    LogCapture log;
    bloc->add(sharedEvent<ProcessEvent>());
    ASSERT_TRUE(until([this] { return session().completing == CompletingState::failed; }));
    EXPECT_EQ(progress().status, SignProgressStatusType::completed);
    EXPECT_EQ(session().errorCode, QString());
    EXPECT_TRUE(first->isSignedUnsaved);
    EXPECT_TRUE(QFile::exists(first->temporaryPath));
    EXPECT_TRUE(StoreServiceSaving::instance().isToSave());
    EXPECT_EQ(log.containing(QStringLiteral("|CANCEL|DONE|SAVED:0|FAILED:0")).size(), 1);
    EXPECT_EQ(log.containing(QStringLiteral("C.STORE")), QStringList());
    ASSERT_TRUE(idle());

    // The next run signs another document; both go to a folder that cannot be written.
    const auto second = openPdf("b.pdf");
    addField(second, MySignType::pades);
    MultidocService::instance().submissionParams.otp = QStringLiteral("654321");
    bloc->add(std::make_shared<const SigningClosingEvent>());
    writeFile(QDir(out).filePath("blocker"), "not a folder");
    dialogs.choose(QDir(out).filePath("blocker"));
    bloc->add(sharedEvent<ProcessEvent>());
    ASSERT_TRUE(reaches("FailedState"));
    EXPECT_EQ(progress().status, SignProgressStatusType::error);
    EXPECT_EQ(session().errorCode, QStringLiteral("C.STORE"));
    EXPECT_TRUE(first->isSignedUnsaved);
    EXPECT_TRUE(second->isSignedUnsaved);
    ASSERT_TRUE(idle());
}

}  // namespace
