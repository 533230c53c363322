/*
 * Exercises the life of a signing session: requesting an OTP, opening with it, closing, and
 * keeping it out of the log. The service under test is a singleton that reads the credentials from
 * the shared Signer and writes the session id, OTP id and errors back there. A test sets those
 * fields, plants a one-time answer in the simulator, runs the call, and then compares the session,
 * the recorded requests and the log lines. Answers and requests outlast a single call, so loops
 * clear them between rounds.
 */
#include "signatures/analysis/signature_service.h"

#include "core/coded_exception.h"
#include "core/locale_service.h"

#include "run_loop.h"
#include "service_fixture.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

namespace {

const QString kOpen = QStringLiteral("/v1/sign/authentication/openSignatureSession");
const QString kClose = QStringLiteral("/v1/sign/authentication/closeSignatureSession");
const QString kSend = QStringLiteral("/v1/sign/authentication/sendMeOTP");
const QString kCall = QStringLiteral("/v1/sign/authentication/callMeOTP");

class SignatureSession : public ServiceFixture {
protected:
    SignerSession& session() { return Signer::instance().session; }
    SignerAuth& auth() { return Signer::instance().auth; }

    // The AuthenticationException opening ends with; none when it opens.
    std::optional<AuthenticationException> openFailure() {
        // Only this exception type is turned into a value; another one passes through and fails
        // the test.
        try {
            runTask(SignatureService::instance().openSignatureSession());
            return std::nullopt;
        } catch (const AuthenticationException& e) {
            return e;
        }
    }
};

}  // namespace

TEST_F(SignatureSession, OpeningFollowsTheCredentialsAndTheTypedOtp) {
    struct Case {
        const char* name;
        QString otp;
        QString bearer;
        std::optional<nlohmann::ordered_json> answer;  // none: no call expected
        QString sessionId;
        std::optional<QString> code;  // none: opens
    };
    const QString otpText = LocaleService::instance().translate(QStringLiteral("code.error.sign.otp"));
    // Five characters or none are refused before a request is made, while six go to the service. A
    // token user needs no OTP and gets a fixed session id. An empty code differs from no code: the
    // last case expects a failure whose code is empty, not a session that opens.
    const Case cases[] = {
        {"5 characters", "12345", "", std::nullopt, "", "019"},
        {"empty", "", "", std::nullopt, "", "019"},
        {"token user without OTP", "", "token", std::nullopt, SignatureService::kTokenSessionId, std::nullopt},
        {"6 characters", "123456", "", nlohmann::ordered_json{{"success", true}, {"sessionId", "S-1"}}, "S-1",
         std::nullopt},
        {"refused", "123456", "",
         nlohmann::ordered_json{{"success", false}, {"errorCode", "031"}, {"errorMessage", "OTP errato"}}, "", "031"},
        {"refused without a code", "123456", "", nlohmann::ordered_json{{"success", false}}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim().clearRequests();
        // Failing cases expect an empty id, so the one left by an earlier case must go first.
        session().setSessionId(QString());
        auth().signaturePassword = c.otp;
        auth().bearerToken = c.bearer;
        // An answer is planted only where a call is expected, since an unused one would wait and
        // be served to a later case.
        if (c.answer)
            answer(kOpen, *c.answer);
        const auto failure = openFailure();
        EXPECT_EQ(requestsTo(kOpen), c.answer ? 1 : 0);
        EXPECT_EQ(session().sessionId, c.sessionId);
        // Both sides must agree before either optional is read below.
        ASSERT_EQ(failure.has_value(), c.code.has_value());
        if (failure) {
            EXPECT_EQ(failure->code, *c.code);
            if (*c.code == "019") {
                EXPECT_EQ(failure->message, otpText);
            }
        }
    }
}

TEST_F(SignatureSession, ClosingClearsTheIdEvenWhenRefused) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        sim().clearRequests();
        session().setSessionId(QStringLiteral("S-2"));
        answer(kClose, refused ? nlohmann::ordered_json{{"success", false}, {"errorCode", "030"}, {"errorMessage", "x"}}
                               : nlohmann::ordered_json{{"success", true}});
        // A refusal by the service raises nothing here, so both rounds reach the checks.
        runTask(SignatureService::instance().closeSignatureSession());
        EXPECT_TRUE(session().sessionId.isEmpty());
        const auto sent = sim().requests(path(kClose));
        ASSERT_EQ(sent.size(), 1u);
        // The request must still carry the id, so it has to be built before the session is
        // cleared.
        EXPECT_NE(sent[0]["body"].get<std::string>().find("S-2"), std::string::npos);
    }
    // A token user's session lives in the token: nothing to close remotely.
    sim().clearRequests();
    auth().bearerToken = QStringLiteral("token");
    session().setSessionId(QString::fromLatin1(SignatureService::kTokenSessionId));
    runTask(SignatureService::instance().closeSignatureSession());
    EXPECT_EQ(requestsTo(kClose), 0);
}

TEST_F(SignatureSession, AnOtpSentLessThanTenMinutesAgoIsReused) {
    VirtualTime time;
    // Starts from an empty signer and fills in what an OTP request needs. The accessors fetch the
    // instance on each call, so they see the new one.
    Signer::resetInstance();
    Signer::instance().auth.userId = QStringLiteral("mrossi");
    Signer::instance().auth.password = QStringLiteral("Password1");
    Signer::instance().token.type = QStringLiteral("online");
    Signer::instance().token.id = QStringLiteral("+393331234567");
    const QString masked = Signer::instance().token.maskOTPDestination();
    // When the pending OTP is reused, the planted answer is not consumed. It is cleared afterwards
    // so that it can't be served to a later request.
    auto prepare = [&] {
        answer(kSend, {{"success", true}, {"uuid", "U-1"}});
        runTask(SignatureService::instance().prepareAuthentication());
        sim().clearFaults();
    };
    prepare();
    EXPECT_EQ(requestsTo(kSend), 1);
    EXPECT_EQ(session().otpUuid, "U-1");
    EXPECT_EQ(session().errorMessage, "OTP invaito a " + masked);
    // 540000 + 59000 = 599000 ms, one second short of ten minutes, so no second request goes out.
    time.advance(9 * 60 * 1000 + 59 * 1000);
    prepare();
    EXPECT_EQ(requestsTo(kSend), 1);
    EXPECT_TRUE(logText().contains("|VALID"));
    EXPECT_EQ(session().errorMessage, QString::fromUtf8("OTP già inviato a ") + masked);
    // Now exactly 600000 ms have passed, which already counts as expired.
    time.advance(1000);
    prepare();
    EXPECT_EQ(requestsTo(kSend), 2);
    // A signing run opens a session, which forgets the pending OTP.
    session().setSessionId(QStringLiteral("S-3"));
    prepare();
    EXPECT_EQ(requestsTo(kSend), 3);
}

TEST_F(SignatureSession, OtpRequestsOnlyForOnlineDevicesAndRefusalsGoIntoTheSession) {
    // The null string stands for a signer whose device type was never set.
    for (const QString& type : {QStringLiteral("offline"), QString()}) {
        Signer::instance().token.type = type;
        runTask(SignatureService::instance().prepareAuthentication());
        runTask(SignatureService::instance().prepareCallMeOtp());
    }
    EXPECT_EQ(requestsTo(kSend) + requestsTo(kCall), 0);
    EXPECT_TRUE(logText().contains("PREPARE.AUTHENTICATION |NOOP"));

    Signer::instance().token.type = QStringLiteral("online");
    answer(kSend, {{"success", false}, {"errorCode", "044"}, {"errorMessage", "troppi invii"}});
    runTask(SignatureService::instance().prepareAuthentication());
    EXPECT_FALSE(session().ok);
    EXPECT_EQ(session().errorCode, "044");
    EXPECT_EQ(session().errorMessage, "Errore 044-troppi invii");

    // Drops the refusal from the step above and stores a pending OTP id, so the U-9 found in the
    // request can only have come from the session.
    session().init();
    session().setOtpUuid(QStringLiteral("U-9"), QStringLiteral("ABC"));
    answer(kCall, {{"success", true}, {"uuid", "U-9"}});
    runTask(SignatureService::instance().prepareCallMeOtp());
    const auto called = sim().requests(path(kCall));
    ASSERT_EQ(called.size(), 1u);
    EXPECT_NE(called[0]["body"].get<std::string>().find("U-9"), std::string::npos);
    EXPECT_TRUE(session().ok);
}

TEST_F(SignatureSession, TheOtpIsNeverLoggedAndIsWipedWhenTheRunEnds) {
    // The most detailed level, so that an OTP written in even the finest log line would be caught.
    Logging::setRootLevel(LogLevel::ALL);
    const QString otp = QStringLiteral("864209");
    {
        // The object puts the OTP into the credentials and wipes it when destroyed, so the end of
        // this block is the end of the run.
        SigningRunOtp run(otp);
        EXPECT_EQ(auth().signaturePassword, otp);
        answer(kOpen, {{"success", true}, {"sessionId", "S-4"}});
        runTask(SignatureService::instance().openSignatureSession());
        answer(kClose, {{"success", true}});
        runTask(SignatureService::instance().closeSignatureSession());
        // The service did get it.
        EXPECT_NE(sim().requests(path(kOpen))[0]["body"].get<std::string>().find(otp.toStdString()), std::string::npos);
    }
    EXPECT_TRUE(auth().signaturePassword.isEmpty());
    Logging::setRootLevel(LogLevel::FINE);
    // Finding this line shows that the log was being recorded, which gives the absence of the OTP
    // below its meaning.
    EXPECT_TRUE(logText().contains("OPEN.SESSION |SUCCESS: S-4")) << logText().toStdString();
    EXPECT_FALSE(logText().contains(otp)) << logText().toStdString();
}
