/*
 * Runs authenticateWithBiometrics against a fake verifier whose fields script support, enrolment,
 * answer and failure, and checks the returned value, the message handed to the callback, the log
 * line and whether a prompt was opened. The table covers the outcomes; the single tests cover the
 * prompt's contents, an answer that comes after the dialog has gone, and the platform's own
 * verifier. Messages depend on the shared LocaleService, so tests that read them choose a language
 * first.
 */
#include "fake_user_verifier.h"
#include "log_capture.h"
#include "run_loop.h"
#include "virtual_time.h"

#include "core/locale_service.h"
#include "omni/bloc/biometric_check.h"

#include <gtest/gtest.h>

namespace {

using Failure = FakeUserVerifier::Failure;

// One scripted verifier and what must come of it. The result is compared only when nothing was
// thrown, so its value in the otherError row has no effect.
struct Case {
    const char* name;
    bool supported;
    bool enrolled;
    bool answer;
    Failure failure;
    const char* code;
    bool result;
    const char* message;  // nullptr: none shown
    const char* logLine;  // nullptr: none
    bool prompted;
};

class BiometricCheckTest : public ::testing::TestWithParam<Case> {};

TEST_P(BiometricCheckTest, EventMessageAndLog) {
    const Case& c = GetParam();
    // The locale is a singleton: a language left by another test would change the text the rows
    // expect.
    LocaleService::resetInstance();
    LocaleService::instance().changeNow(LanguageTypes::english);
    FakeUserVerifier verifier;
    verifier.supported = c.supported;
    // The fake starts out with something enrolled, so the list is touched only for the case
    // without enrolment.
    if (!c.enrolled)
        verifier.enrolled.clear();
    verifier.answer = c.answer;
    verifier.failure = c.failure;
    verifier.errorCode = QString::fromLatin1(c.code);
    QStringList shown;
    LogCapture log;
    bool result = false;
    bool threw = false;
    try {
        // The first callback tells whether the dialog is still there; here it always is, so a
        // message may be shown.
        result = runTask(authenticateWithBiometrics(
            verifier, [] { return true; }, [&](const QString& m) { shown << m; },
            Logger::padded(QStringLiteral("WebAuthentication"), 22)));
    } catch (const std::exception&) {
        threw = true;
    }
    // Failure::other alone may escape as an exception. The platform error and the unsupported
    // failure have to be caught inside and turned into a result.
    EXPECT_EQ(threw, c.failure == Failure::other);
    if (!threw) {
        EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(!verifier.prompts.empty(), c.prompted);
    if (c.message) {
        // Comparing the whole list also proves that the message was shown once and not twice.
        EXPECT_EQ(shown, QStringList{QString::fromUtf8(c.message)});
    } else {
        EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    }
    // The shared prefix finds the FAILED and the UNSUPPORTED line alike, and a null result means
    // that neither was written.
    const LogRecord* line = log.find(QStringLiteral("BIOMETRIC.AUTH."));
    if (c.logLine) {
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->message, QString::fromLatin1(c.logLine));
        EXPECT_EQ(line->level, LogLevel::WARNING);
        // The name has 17 characters and is padded to 22, hence the five spaces.
        EXPECT_EQ(line->loggerName, QStringLiteral("WebAuthentication     "));
    } else {
        EXPECT_EQ(line, nullptr);
    }
    LocaleService::resetInstance();
}

// NotAvailable, NotEnrolled and PasscodeNotSet give true with a warning in the log, while
// LockedOut gives false and shows its code to the user. The lambda makes each name part of the
// test name, so names must be unique and free of spaces; notEnrolled and NotEnrolled differ only
// in case.
INSTANTIATE_TEST_SUITE_P(
    Verifier, BiometricCheckTest,
    ::testing::Values(Case{"unsupported", false, true, false, Failure::none, "", true, nullptr, nullptr, false},
                      Case{"notEnrolled", true, false, false, Failure::none, "", true, nullptr, nullptr, false},
                      Case{"verified", true, true, true, Failure::none, "", true, nullptr, nullptr, true},
                      Case{"refused", true, true, false, Failure::none, "", false,
                           "Verification failed. Please try again.", nullptr, true},
                      Case{"NotAvailable", true, true, false, Failure::platformError, "NotAvailable", true, nullptr,
                           "BIOMETRIC.AUTH.FAILED: NotAvailable prompt failed", true},
                      Case{"NotEnrolled", true, true, false, Failure::platformError, "NotEnrolled", true, nullptr,
                           "BIOMETRIC.AUTH.FAILED: NotEnrolled prompt failed", true},
                      Case{"PasscodeNotSet", true, true, false, Failure::platformError, "PasscodeNotSet", true, nullptr,
                           "BIOMETRIC.AUTH.FAILED: PasscodeNotSet prompt failed", true},
                      Case{"LockedOut", true, true, false, Failure::platformError, "LockedOut", false,
                           "Verification error (LockedOut). Retry.", "BIOMETRIC.AUTH.FAILED: LockedOut prompt failed",
                           true},
                      Case{"unsupportedError", true, true, false, Failure::unsupported, "", true, nullptr,
                           "BIOMETRIC.AUTH.UNSUPPORTED: not implemented", true},
                      Case{"otherError", true, true, false, Failure::other, "", false, nullptr, nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BiometricCheck, PromptReasonAndOptions) {
    FakeUserVerifier verifier;
    LocaleService::resetInstance();
    // A language other than that of the table shows that the reason follows the current locale.
    LocaleService::instance().changeNow(LanguageTypes::italiano);
    ASSERT_TRUE(runTask(authenticateWithBiometrics(
        verifier, [] { return true; }, [](const QString&) {}, Logger(QStringLiteral("t")))));
    ASSERT_EQ(verifier.prompts.size(), 1u);
    const UserVerificationPrompt& p = verifier.prompts[0];
    EXPECT_EQ(p.reason, LocaleService::instance().translate(QStringLiteral("btm.web.biometric.confirmpwd.desktop")));
    // Without this, an empty translation on both sides would pass the comparison above.
    EXPECT_FALSE(p.reason.isEmpty());
    EXPECT_TRUE(p.useErrorDialogs && p.stickyAuth && p.sensitiveTransaction);
    EXPECT_FALSE(p.biometricOnly);
    LocaleService::resetInstance();
}

TEST(BiometricCheck, NoMessageOnceTheDialogHasGone) {
    VirtualTime time;
    FakeUserVerifier verifier;
    verifier.answer = false;
    // The answer comes after a virtual second, which leaves time to take the dialog away while the
    // prompt is open.
    verifier.answerAfterMs = 1000;
    bool mounted = true;
    QStringList shown;
    std::optional<bool> result;
    // The coroutine reads the captures through this lambda, so the lambda must outlive the task;
    // as a local it lasts to the end of the test.
    auto check = [&]() -> QCoro::Task<> {
        result = co_await authenticateWithBiometrics(
            verifier, [&] { return mounted; }, [&](const QString& m) { shown << m; }, Logger(QStringLiteral("t")));
    };
    // A QCoro task starts at once and runs to its first suspension, so the prompt is already
    // waiting when mounted turns false below.
    auto running = check();
    mounted = false;
    time.advance(1000);
    // The optional tells a check that has not finished from one that answered false.
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(shown.isEmpty());
}

// Expects from the real verifier what the "unsupported" row expects from the fake: true, no
// message and no log line. The message callback fails the test if it is called at all.
TEST(BiometricCheck, ThisPlatformNeverPrompts) {
    LogCapture log;
    EXPECT_TRUE(runTask(authenticateWithBiometrics(
        UserVerifier::platform(), [] { return true; }, [](const QString&) { ADD_FAILURE(); },
        Logger(QStringLiteral("t")))));
    EXPECT_EQ(log.find(QStringLiteral("BIOMETRIC.")), nullptr);
}

}  // namespace
