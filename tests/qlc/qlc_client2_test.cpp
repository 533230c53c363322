/*
 * Runs the signing client's operations end to end against a simulator and lets openssl and xmlsec1
 * judge the signatures that come back. Tests that need a live session go through openedSession,
 * which requests an OTP, opens the session with it and returns credentials that carry that OTP
 * into the later sign calls. Failure tests plant an answer on a request path and check how it
 * surfaces: sign calls throw, while record operations return a response with success false.
 * Observed gathers log lines and forced logouts, so it has to exist before the call it watches.
 */
#include "qlc/qlc_client2.h"
#include "core/coded_exception.h"
#include "qlc/qlc_network.h"

#include "core/client_environment.h"
#include "core/logger.h"
#include "core/logout_service.h"
#include "core/models/signer.h"

#include "clean_state.h"
#include "run_loop.h"
#include "run_tool.h"
#include "simulator.h"
#include "simulator_signer.h"
#include "test_output.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// Full request paths, service prefix included, because the simulator matches planted faults and
// looks up recorded requests by them.
const QString kCades = QStringLiteral("/svc/QUILLORA/v1/sign/signature/signCADES");
const QString kXml = QStringLiteral("/svc/QUILLORA/v1/sign/signature/signXML");
const QString kToken = QStringLiteral("/svc/QUILLORA/ql/v2/signature/oauth2/token");
const QString kStamp = QStringLiteral("/svc/QUILLORA/ql/v2/signature/sign/timestamp");

// Log lines and forced logouts seen while a test runs.
struct Observed {
    // Each record is flattened to level, message and error text in one string, so a search also
    // covers the error part; a record without an error just ends in a space.
    Observed()
        : logId(Logging::listen([this](const LogRecord& r) {
              lines.append(r.level.name() + ' ' + r.message + ' ' + r.error.value_or(QString()));
          })) {
        // The connection is bound to context, so it ends together with this object and the lambda
        // cannot run on a destroyed one.
        QObject::connect(&LogoutService::instance(), &LogoutService::forcedLogout, &context,
                         [this](const QString& reason) { logouts.append(reason); });
    }
    // The log listener holds a plain pointer to this object and no QObject ends it, so it has to
    // be removed here or later records would be appended to a dead list.
    ~Observed() { Logging::unlisten(logId); }
    // Plain case-sensitive substring search. It is also false when nothing was logged, so a check
    // that text is absent says more when another check proves that the line was written.
    bool anyLineContains(const QString& text) const {
        for (const QString& l : lines)
            if (l.contains(text))
                return true;
        return false;
    }
    Logging::ListenerId logId;
    QObject context;
    QStringList lines;
    QStringList logouts;
};

class QlcOperations : public WithSuiteSimulator<CleanStateTest> {
protected:
    // The reset comes first: it drops requests and faults left from before, on which the request
    // counts and the planted answers of each test depend.
    void SetUp() override {
        sim().reset();
        useSimulatorSigner(sim());
        useSimulatorServices(sim());
        // TimestampTokenPassesOpensslTsVerify looks for this value as the realm of the token
        // request.
        Signer::instance().customerCode = QStringLiteral("ACME");
    }

    // The four remaining fields start empty, signaturePassword among them. Tests that need an OTP
    // without a session fill that field themselves.
    static SignerAuth mrossi() { return {QStringLiteral("mrossi"), QStringLiteral("Password1"), {}, {}, {}, {}}; }

    // sendOTP, then a session opened with the OTP that arrived; the auth carries it afterwards.
    SignerAuth openedSession(SignerSession& session) {
        // The steps depend on each other: sendOTP writes the uuid into the session, the uuid finds
        // the OTP that was sent, and openSession reads that OTP from the auth. openSession is not
        // given the session, so the id is stored by hand. EXPECT is used because gtest's fatal
        // assertions need a function returning void; after a failure the test goes on with
        // whatever came back.
        SignerAuth auth = mrossi();
        const QLCSendMeOTPResponse sent = runTask(QlcClient2::instance().sendOTP(auth, session));
        EXPECT_TRUE(sent.success) << sent.errorCode.value_or("").toStdString();
        auth.signaturePassword = sentOtp(session.otpUuid);
        const QLCOpenSessionResponse opened = runTask(QlcClient2::instance().openSession(auth));
        EXPECT_TRUE(opened.success) << opened.toString().toStdString();
        session.setSessionId(opened.sessionId);
        return auth;
    }

    // The leading :: is needed because this member hides the free function of the same name, and
    // the call with three arguments would otherwise not compile.
    static QString sentOtp(const QString& uuid) { return ::sentOtp(sim(), QStringLiteral("mrossi"), uuid); }
};

}  // namespace

// The signatures are detached: the client gets just the digest, and openssl gets the content
// separately to compute the digest again.
TEST_F(QlcOperations, SessionOtpAndCadesPassOpensslCmsVerify) {
    // Created before the session is opened, so the log lines of sendOTP and openSession are
    // searched at the end as well.
    Observed seen;
    SignerSession session;
    const SignerAuth auth = openedSession(session);
    // Fatal, because every string contains the empty string: with an empty OTP the last log check
    // would fail on any line at all.
    ASSERT_FALSE(auth.signaturePassword.isEmpty());
    EXPECT_FALSE(session.sessionId.isEmpty());

    // The digest is taken over exactly these bytes, final newline included, and the same bytes go
    // into the file for openssl. Changing one without the other breaks verification.
    const QByteArray content = "Contenuto da firmare: fattura 2026/17\n";
    const QString contentPath = keepTestOutput("qlc_client2_cades_content.txt", content);
    const QString digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toBase64();
    struct Case {
        const char* name;
        bool timestamp;
        bool pades;
    };
    // The timestamp flag is both an input and the expected result. The pades row asks for a
    // timestamp too, so it covers the larger of the two forms against the size limit below.
    for (const Case& c : {Case{"plain", false, false}, Case{"timestamped", true, false}, Case{"pades", true, true}}) {
        SCOPED_TRACE(c.name);
        const QByteArray cms = runTask(QlcClient2::instance().signCADES(auth, digest, c.timestamp, false, c.pades));
        const QString cmsPath = keepTestOutput(QStringLiteral("qlc_client2_cades_%1.p7s").arg(c.name), cms);
        // Exit code 0 needs both a signature that fits the content and a certificate chain up to
        // the simulator's CA. The content that openssl would echo goes to /dev/null.
        const ToolResult verify =
            runTool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", cmsPath, "-content", contentPath,
                                "-CAfile", sim().caFile(), "-out", "/dev/null"});
        EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
        const ToolResult printed = runTool("openssl", {"cms", "-cmsout", "-print", "-inform", "DER", "-in", cmsPath});
        // Compared with the flag in both directions: a timestamp missing where it was asked for
        // fails, and so does one in the plain signature.
        EXPECT_EQ(printed.output.contains("id-smime-aa-timeStampToken"), c.timestamp);
        // The limit of 16384 bytes is checked for the pades form alone, and on the raw DER bytes
        // rather than on an encoded form.
        if (c.pades) {
            EXPECT_LE(cms.size(), 16384);
        }
    }

    // Another digest does not verify against this content.
    const QByteArray other = runTask(QlcClient2::instance().signCADES(
        auth, QCryptographicHash::hash("altro", QCryptographicHash::Sha256).toBase64(), false, false, false));
    // Same options, content and CA as the runs that succeed, with just the signed digest changed.
    // This shows that the earlier zero exit codes really depended on the content.
    const ToolResult wrong = runTool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in",
                                                 keepTestOutput("qlc_client2_cades_other.p7s", other), "-content",
                                                 contentPath, "-CAfile", sim().caFile(), "-out", "/dev/null"});
    EXPECT_NE(wrong.exitCode, 0);

    // The OTP belongs to the open session: once closed, it signs nothing.
    const QLCResponse closed = runTask(QlcClient2::instance().closeSession(auth, session));
    EXPECT_TRUE(closed.success);
    // FAIL returns from the test at once, so a signature made after closing also skips the log
    // checks below. An exception of another type is not caught and fails the test as well.
    try {
        runTask(QlcClient2::instance().signCADES(auth, digest, false, false, false));
        FAIL() << "signed after the session was closed";
    } catch (const AuthenticationException& e) {
        EXPECT_EQ(e.code, "019");
    }
    // Code 019 is an ordinary refusal, so the user stays logged in, unlike with 032 and 0151 in
    // SigningRefusalsAndBadAnswers.
    EXPECT_TRUE(seen.logouts.isEmpty());
    // Neither the password nor the OTP reach a log line.
    EXPECT_FALSE(seen.anyLineContains(auth.password));
    EXPECT_FALSE(seen.anyLineContains(auth.signaturePassword));
}

// The same hash travels in two spellings: base64 to the client, hex to openssl. Both come from the
// one sha value, so they cannot drift apart.
TEST_F(QlcOperations, TimestampTokenPassesOpensslTsVerify) {
    SignerSession session;
    const SignerAuth auth = openedSession(session);
    const QByteArray document = "<doc>marca temporale</doc>";
    const QByteArray sha = QCryptographicHash::hash(document, QCryptographicHash::Sha256);
    const QByteArray token = runTask(QlcClient2::instance().signTimestamp(auth, sha.toBase64()));
    const QString tokenPath = keepTestOutput("qlc_client2_timestamp.tst", token);
    // With -token_in openssl expects the bare token rather than a whole timestamp response, which
    // is the form signTimestamp returns.
    const ToolResult verify = runTool("openssl", {"ts", "-verify", "-digest", QString::fromLatin1(sha.toHex()),
                                                  "-token_in", "-in", tokenPath, "-CAfile", sim().caFile()});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
    EXPECT_TRUE(verify.output.contains("Verification: OK")) << verify.output.toStdString();

    // The bearer of the timestamp is the client-credentials token, whose secret carries the OTP.
    const Json tokenRequests = sim().requests(kToken);
    // Fatal, because the next line reads element 0. The count also shows that one timestamp costs
    // one token request.
    ASSERT_EQ(tokenRequests.size(), 1u);
    const Json body = Json::parse(tokenRequests[0]["body"].get<std::string>());
    // Password and OTP are joined with a colon: for mrossi and an OTP of 123456 the secret would
    // be Password1:123456.
    EXPECT_EQ(body["client_secret"], (auth.password + ':' + auth.signaturePassword).toStdString());
    EXPECT_EQ(body["realm"], "ACME");
    const Json stampRequests = sim().requests(kStamp);
    ASSERT_EQ(stampRequests.size(), 1u);
    // Just the start of the token is compared, because the rest is chosen by the simulator.
    EXPECT_TRUE(QString::fromStdString(stampRequests[0]["headers"]["Authorization"].get<std::string>())
                    .startsWith("Bearer simts."));
}

TEST_F(QlcOperations, XadesPassesXmlsecVerify) {
    SignerSession session;
    const SignerAuth auth = openedSession(session);
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Fattura><Numero>17</Numero></Fattura>\n";
    // Unlike signCADES, this call takes the whole document in base64 and not a digest, since the
    // signed document is what comes back.
    const QByteArray signedXml = runTask(QlcClient2::instance().signXAdES(auth, xml.toBase64(), false));
    const QString path = keepTestOutput("qlc_client2_enveloped.xml", signedXml);
    // Key data is limited to x509, so xmlsec1 has to take the key from the certificate in the
    // signature and trace it to the simulator's CA.
    const ToolResult verify =
        runTool("xmlsec1", {"--verify", "--trusted-pem", sim().caFile(), "--enabled-key-data", "x509", path});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
    // A signature can be valid over some other content, so the original element is looked for as
    // well.
    EXPECT_TRUE(signedXml.contains("<Numero>17</Numero>"));
}

TEST_F(QlcOperations, QuotasRiseAndSettingsComeBack) {
    // Reads the signer's record afresh on each call. It has to run once before and once after the
    // signing, because the test compares the difference and not fixed totals.
    const auto quotas = [&] {
        const QLCGetSignerResponse r =
            runTask(QlcClient2::instance().getSigner(QlcConfig2::instance().qlcClient, mrossi(), "true", "true"));
        EXPECT_TRUE(r.success) << r.toString().toStdString();
        return r;
    };
    const QLCGetSignerResponse before = quotas();
    SignerSession session;
    const SignerAuth auth = openedSession(session);
    const QString digest = QCryptographicHash::hash("x", QCryptographicHash::Sha256).toBase64();
    // The CAdES call has its timestamp flag set, so it uses one signature and one timestamp;
    // signTimestamp uses one more timestamp. Counters of 10 and 20 would thus become 11 and 22.
    runTask(QlcClient2::instance().signCADES(auth, digest, true, false, true));
    runTask(QlcClient2::instance().signTimestamp(auth, digest));

    // The settings travel as one base64 string, and the check at the end wants it back character
    // for character, not merely as equal JSON.
    const QString settings = QByteArray(R"({"version":"1","language":"it"})").toBase64();
    const QLCSetSignerResponse stored = runTask(QlcClient2::instance().setSigner(mrossi(), settings));
    EXPECT_TRUE(stored.success);

    const QLCGetSignerResponse after = quotas();
    EXPECT_EQ(after.permissions.signNumber.toInt(), before.permissions.signNumber.toInt() + 1);
    EXPECT_EQ(after.permissions.tsaNumber.toInt(), before.permissions.tsaNumber.toInt() + 2);
    EXPECT_EQ(after.settingsB64, settings);
}

// The signing frame over answers the service should not give.
TEST_F(QlcOperations, SigningRefusalsAndBadAnswers) {
    // The path picks the operation to call as well as the place where the fault is planted. The
    // authentication flag says which exception type must arrive, and logout is checked whichever
    // type it is.
    struct Case {
        const char* name;
        QString path;
        Json fault;
        bool authentication;  // else QLCException
        QString code;
        QString message;  // empty: not checked
        QString logout;   // empty: none
    };
    // A refusal keeps its own code, in an AuthenticationException, when it has both a code and a
    // message; anything less, or an unusable answer, becomes a QLCException with C002. So 032 with
    // "expired" is thrown as 032, while 032 alone is thrown as C002. When HTTP itself fails, the
    // message is status and reason, with 000 when no answer came.
    const std::vector<Case> cases = {
        {"expired",
         kCades,
         {{"body", R"({"success":false,"errorCode":"032","errorMessage":"expired"})"}},
         true,
         "032",
         "expired",
         "BE.032"},
        {"ended",
         kXml,
         {{"body", R"({"success":false,"errorCode":"0151","errorMessage":"gone"})"}},
         true,
         "0151",
         "gone",
         "BE.0151"},
        {"wrong otp",
         kCades,
         {{"body", R"({"success":false,"errorCode":"019","errorMessage":"OTP"})"}},
         true,
         "019",
         "OTP",
         ""},
        {"refusal without code", kCades, {{"body", R"({"success":false})"}}, false, "C002", "", ""},
        // An expired or ended session logs out by its code alone, message or not.
        {"expired without message",
         kCades,
         {{"body", R"({"success":false,"errorCode":"032"})"}},
         false,
         "C002",
         "",
         "BE.032"},
        {"ended with a null message",
         kXml,
         {{"body", R"({"success":false,"errorCode":"0151","errorMessage":null})"}},
         false,
         "C002",
         "",
         "BE.0151"},
        {"no payload", kCades, {{"body", R"({"success":true})"}}, false, "C002", "", ""},
        {"payload not base64", kXml, {{"body", R"({"success":true,"signature":"@@@"})"}}, false, "C002", "", ""},
        {"array", kCades, {{"body", "[1,2]"}}, false, "C002", "", ""},
        {"http 500", kCades, {{"status", 500}}, false, "C002", "500 - Internal Server Error", ""},
        {"dropped", kXml, {{"drop", true}}, false, "C002", "000 - NO.RESPONSE", ""},
    };
    // No session is opened here: the planted answers come back whatever OTP is sent, so a fixed
    // one will do.
    SignerAuth auth = mrossi();
    auth.signaturePassword = QStringLiteral("123456");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These faults have no "times" limit, so one from the previous case would still answer on
        // its path if it were not cleared.
        sim().reset();
        Json fault = c.fault;
        fault["path"] = c.path.toStdString();
        sim().injectFault(fault);
        Observed seen;
        // Set again for each case, because a forced logout in an earlier one leaves it false.
        Signer::instance().loggedIn = true;
        try {
            if (c.path == kCades)
                runTask(QlcClient2::instance().signCADES(auth, "AAAA", false, false, true));
            else
                runTask(QlcClient2::instance().signXAdES(auth, "PGEvPg==", false));
            // ADD_FAILURE rather than FAIL, so that one case that wrongly succeeds does not keep
            // the rest of the table from running.
            ADD_FAILURE() << "no failure";
        } catch (const AuthenticationException& e) {
            // Landing in this handler is itself a check against the table. Here the message is
            // compared in every case; the handler below compares it just where the table gives
            // one.
            EXPECT_TRUE(c.authentication);
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.message, c.message);
        } catch (const QLCException& e) {
            EXPECT_FALSE(c.authentication);
            EXPECT_EQ(e.code, c.code);
            if (!c.message.isEmpty()) {
                EXPECT_EQ(e.message, c.message);
            }
        }
        // The whole list is compared, so a second logout for the same answer would fail too.
        EXPECT_EQ(seen.logouts, c.logout.isEmpty() ? QStringList() : QStringList{c.logout});
        // A forced logout signs the user out.
        EXPECT_EQ(Signer::instance().loggedIn, c.logout.isEmpty());
    }
}

TEST_F(QlcOperations, RefusedTokenStopsTheTimestampWithoutLogout) {
    // signTimestamp first fetches a token and then asks for the stamp. The fault hits the first
    // step, and the empty list of stamp requests below proves that the second was not tried.
    sim().injectFault({{"path", kToken.toStdString()},
                       {"body", R"({"success":false,"errorCode":"0150","errorMessage":"no token"})"}});
    Observed seen;
    SignerAuth auth = mrossi();
    auth.signaturePassword = QStringLiteral("123456");
    try {
        runTask(QlcClient2::instance().signTimestamp(auth, "AAAA"));
        FAIL() << "no failure";
    } catch (const AuthenticationException& e) {
        EXPECT_EQ(e.code, "0150");
        EXPECT_EQ(e.message, "no token");
    }
    EXPECT_TRUE(sim().requests(kStamp).empty());
    EXPECT_TRUE(seen.logouts.isEmpty());
    // The log line names the operation, then the exception kind, then code and message joined with
    // a hyphen.
    EXPECT_TRUE(seen.anyLineContains("QLC.SIGN.TIMESTAMP |EXC.AUE: 0150-no token"));
}

TEST_F(QlcOperations, LoggedAnswersHaveTokensMasked) {
    // A token answer that cannot be read is logged with the raw answer: its token must not show.
    sim().injectFault({{"path", kToken.toStdString()},
                       {"body", R"({"access_token":"tok-SECRET-1","refresh_token":"tok-SECRET-2","token_type":5})"}});
    // token_type is a number here, so the body is valid JSON that still cannot be read as a token
    // answer. That leads into the branch that logs the raw text.
    Observed seen;
    SignerAuth auth = mrossi();
    auth.signaturePassword = QStringLiteral("654321");
    EXPECT_THROW(runTask(QlcClient2::instance()._v2SignAccessToken(auth)), QLCException);
    EXPECT_TRUE(seen.anyLineContains("QLC.SIGN.V2.TOKEN |EXC.EXC: "));
    // Finding the masked field proves that the raw answer was logged at all; without it the two
    // checks for absent secrets could pass on an empty log.
    EXPECT_TRUE(seen.anyLineContains(R"("access_token":"***")"));
    EXPECT_FALSE(seen.anyLineContains("tok-SECRET"));
    EXPECT_FALSE(seen.anyLineContains("654321"));

    // A body that is not JSON: each secret is masked to the end of its value, past escaped
    // quotes, and to the end of a body cut off inside a value.
    sim().clearFaults();
    // The first value holds an escaped quote and ends in an escaped backslash. Masking that stops
    // at the first quote would leave tok-SECRET-4 visible, and masking that takes the last quote
    // for an escaped one would swallow the id field. The password has no closing quote, so its
    // mask runs to the end of the text.
    sim().injectFault(
        {{"path", kToken.toStdString()},
         {"body", R"({"access_token":"tok-SECRET-3\"tok-SECRET-4\\","id":"kept","password":"tok-SECRET-5)"}});
    // A fresh listener, so the lines of the first answer cannot satisfy the checks on this one.
    Observed cut;
    EXPECT_THROW(runTask(QlcClient2::instance()._v2SignAccessToken(auth)), QLCException);
    EXPECT_TRUE(cut.anyLineContains(R"({"access_token":"***","id":"kept","password":"***)"));
    EXPECT_FALSE(cut.anyLineContains("tok-SECRET"));
}

TEST_F(QlcOperations, RecordOperationsAnswerFailuresAsRecords) {
    // A port nobody listens on.
    QTcpServer probe;
    // Listening without a port number lets the system pick a free one; closing the probe then
    // leaves a known port that refuses connections.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString dead = QStringLiteral("https://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    // Both addresses are redirected because certificate verification has an address of its own.
    // setEnvironmentToUse comes after the change so that the client takes up the new values.
    ClientEnvironment::quilEnv().uri = dead;
    ClientEnvironment::quilEnv().verify = dead;
    QlcConfig2::instance().setEnvironmentToUse();
    SignerSession session;
    // Set by hand, since no session can be opened at a dead address and closeSession needs one to
    // close.
    session.sessionId = QStringLiteral("abc");
    const QLCOpenSessionResponse opened = runTask(QlcClient2::instance().openSession(mrossi()));
    const QLCResponse closed = runTask(QlcClient2::instance().closeSession(mrossi(), session));
    const QLCVerifyCertificateResponse verified = runTask(QlcClient2::instance().verifyCertificate("AAAA"));
    // The three answers have different types, so the list names the common base pointer
    // explicitly; the compiler could not deduce it from the braces.
    for (const QLCResponse* r : std::initializer_list<const QLCResponse*>{&opened, &closed, &verified}) {
        EXPECT_FALSE(r->success);
        EXPECT_EQ(r->errorCode, "C002");
        // There was no HTTP status to report, so 000 takes its place.
        EXPECT_EQ(r->errorMessage, "000 - NO.RESPONSE");
        EXPECT_EQ(r->elapsed, 0);
    }
}

TEST_F(QlcOperations, UnreadableAnswersOfRecordOperations) {
    // An unreadable answer is reported differently by each operation: verification falls back to a
    // fixed code and text, while sendOTP below passes on what the reader said under C002.
    sim().injectFault({{"path", "/verify/*"}, {"body", "[]"}});
    const QLCVerifyCertificateResponse verified = runTask(QlcClient2::instance().verifyCertificate("AAAA"));
    EXPECT_EQ(verified.errorCode, "019");
    EXPECT_EQ(verified.errorMessage, "ERRORE");

    sim().injectFault({{"path", "/svc/QUILLORA/v1/sign/authentication/sendMeOTP"}, {"body", "[]"}, {"times", 1}});
    SignerSession session;
    // Gives the session a pending OTP beforehand, to show that an unreadable answer leaves it
    // alone. The label is built from the prefix, so "ABC" becomes "ABC - ".
    session.setOtpUuid(QStringLiteral("kept"), QStringLiteral("ABC"));
    const QLCSendMeOTPResponse sent = runTask(QlcClient2::instance().sendOTP(mrossi(), session));
    EXPECT_FALSE(sent.success);
    EXPECT_EQ(sent.errorCode, "C002");
    EXPECT_EQ(sent.errorMessage, "the answer is not a JSON object");
    EXPECT_EQ(session.otpUuid, "kept");
    EXPECT_EQ(session.otpLabel, "ABC - ");

    // A refusal clears the pending OTP; a new one records uuid and label.
    sim().injectFault({{"path", "/svc/QUILLORA/v1/sign/authentication/sendMeOTP"}, {"errorCode", "027"}, {"times", 1}});
    // This call uses up the one-time refusal, so the next sendOTP gets the simulator's regular
    // answer.
    EXPECT_FALSE(runTask(QlcClient2::instance().sendOTP(mrossi(), session)).success);
    EXPECT_TRUE(session.otpUuid.isEmpty());
    EXPECT_TRUE(session.otpLabel.isEmpty());
    EXPECT_TRUE(runTask(QlcClient2::instance().sendOTP(mrossi(), session)).success);
    // An OTP can be found under the recorded uuid, so the uuid is the one the simulator issued and
    // not just any text.
    EXPECT_FALSE(sentOtp(session.otpUuid).isEmpty());
    EXPECT_TRUE(QRegularExpression("^[A-Z]{3} - $").match(session.otpLabel).hasMatch())
        << session.otpLabel.toStdString();
    // The call-me request names the pending OTP.
    EXPECT_TRUE(runTask(QlcClient2::instance().callOTP(mrossi(), session)).success);
    const Json call = sim().requests("/svc/QUILLORA/v1/sign/authentication/callMeOTP");
    ASSERT_EQ(call.size(), 1u);
    EXPECT_EQ(Json::parse(call[0]["body"].get<std::string>())["uuid"], session.otpUuid.toStdString());
}

TEST_F(QlcOperations, VerifyCertificateGivesTheChainOfTheSignerCertificate) {
    const QLCGetSignerResponse profile =
        runTask(QlcClient2::instance().getSigner(QlcConfig2::instance().qlcClient, mrossi(), "false", "false"));
    ASSERT_TRUE(profile.success) << profile.toString().toStdString();
    // Fatal, because first() on an empty list is undefined.
    ASSERT_FALSE(profile.certificate.certificates.isEmpty());
    const QByteArray der = profile.certificate.certificates.first().der;
    const QLCVerifyCertificateResponse verified = runTask(QlcClient2::instance().verifyCertificate(der.toBase64()));
    ASSERT_TRUE(verified.success) << verified.toString().toStdString();
    // Entry 0 is the signer's own certificate, as its common name shows, and one more certificate
    // completes the chain.
    ASSERT_EQ(verified.trustChain.size(), 2);
    EXPECT_EQ(verified.trustChain[0].status, "PASSED");
    EXPECT_EQ(verified.trustChain[0].revocation, "GOOD");
    EXPECT_EQ(verified.trustChain[0].validity, "VALID");
    EXPECT_EQ(verified.trustChain[0].commonName, "Mario Rossi");
}

TEST_F(QlcOperations, TokenUserGetsTheProfileFromTheServiceInUse) {
    // tverdi's profile comes with an access token from the service in use.
    const SignerAuth plain{QStringLiteral("tverdi"), QStringLiteral("Password3"), {}, {}, {}, {}};
    // The first call signs in with the password just to obtain a token; the second call is the one
    // under test.
    const QLCGetSignerResponse first =
        runTask(QlcClient2::instance().getSigner(QlcConfig2::instance().qlcClient, plain, "false", "false"));
    ASSERT_FALSE(first.accessToken.accessToken.isEmpty());
    SignerAuth withToken = plain;
    withToken.bearerToken = first.accessToken.accessToken;
    // Another service is named on purpose. With a bearer token in the auth, the request has to go
    // to the service in use all the same.
    auto elsewhere = std::make_shared<QlcClientConfig2>(QStringLiteral("ACME2"), sim().serviceAddress("ACME2"));
    elsewhere->init();
    // Clears the first call's traffic, so the totals below count the second call alone. One
    // request overall also rules out a further one to ACME2.
    sim().clearRequests();
    const QLCGetSignerResponse r = runTask(QlcClient2::instance().getSigner(elsewhere, withToken, "true", "false"));
    EXPECT_TRUE(r.success) << r.toString().toStdString();
    EXPECT_EQ(sim().requests("/svc/QUILLORA/ql/v2/admin/signer/get").size(), 1u);
    EXPECT_EQ(sim().requests().size(), 1u);
}

TEST_F(QlcOperations, DiscoveryAndTokenSignInFailureRecords) {
    sim().injectFault({{"path", "/ZizovAdozev/ql/v2/admin/info"}, {"errorCode", "500"}, {"times", 1}});
    // The service's own code 500 is not passed on: a refused discovery has a fixed code and text.
    // The fault works once, so the repeated call succeeds.
    const QLCDiscoveryResponse refused = runTask(QlcClient2::instance().discovery());
    EXPECT_EQ(refused.errorCode, "M.DISCOVERY");
    EXPECT_EQ(refused.errorMessage, "Json malformed");
    const QLCDiscoveryResponse found = runTask(QlcClient2::instance().discovery());
    EXPECT_TRUE(found.success);
    EXPECT_TRUE(found.environment.loaded);

    sim().injectFault({{"path", "/svc/QUILLORA/ql/v2/signature/identity/token"}, {"body", R"({"success":false})"}});
    // The answer has neither code nor message, and C002 fills both fields.
    const QLCGetSignerResponse byToken = runTask(QlcClient2::instance().getSignerByToken(
        QlcConfig2::instance().qlcClient, "acme", "client", "code", "state", "verifier"));
    EXPECT_FALSE(byToken.success);
    EXPECT_EQ(byToken.errorCode, "C002");
    EXPECT_EQ(byToken.errorMessage, "C002");
}

TEST_F(QlcOperations, SetSignerRefusedWithExpiredSessionLogsOut) {
    sim().injectFault({{"path", "/svc/QUILLORA/v1/sign/signature/setSigner"},
                       {"body", R"({"success":false,"errorCode":"032","errorMessage":"Sessione scaduta"})"}});
    Observed seen;
    // setSigner is a record operation, so the refusal comes back with its own code instead of
    // being thrown, yet an expired session forces the logout just as it does for the sign calls.
    const QLCSetSignerResponse r = runTask(QlcClient2::instance().setSigner(mrossi(), "e30="));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errorCode, "032");
    EXPECT_EQ(seen.logouts, QStringList{"BE.032"});
}

TEST(QlcClient2Prefix, ThreeCapitalLetters) {
    // The anchors make three the whole length and not a minimum. sendOTP puts such a prefix at the
    // start of the session's OTP label.
    const QRegularExpression three("^[A-Z]{3}$");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(three.match(QlcClient2::generateOTPPrefix()).hasMatch());
}
