/*
 * Exercises the signer's small data records: quota arithmetic, OTP masking and expiry, certificate
 * and token reading, the OAuth authorize address, and the choice of log level and language. The
 * tests fill public fields or parse a Json value and then compare what the record derives from
 * them. Those that depend on dates or elapsed time hold a VirtualTime, and dayOffset takes its
 * date from Clock so that expected and checked values agree. JSON of the wrong type is expected to
 * raise SettingsJsonError rather than be converted. SignerSettings is a process-wide instance, so
 * its test holds a CleanState while changing it.
 */
#include "core/logger.h"
#include "core/models/signer_certificate.h"
#include "core/models/signer_oauth.h"
#include "core/models/signer_perm.h"
#include "core/models/signer_session.h"
#include "core/models/signer_settings.h"
#include "core/models/signer_token.h"
#include "core/strict_json.h"

#include "clean_state.h"
#include "virtual_time.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Returns the Clock's current day moved by the given number of days, in local time because that is
// what fromMSecsSinceEpoch yields by default. dayOffset(-1) is yesterday and dayOffset(0) is
// today.
QString dayOffset(int days) {
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs())
        .date()
        .addDays(days)
        .toString(QStringLiteral("yyyy-MM-dd"));
}

TEST(SignerPerm, QuotaTable) {
    // Must stand before the table, whose initialisers call dayOffset; the rows and the checks then
    // see the same day.
    VirtualTime time;
    struct Case {
        const char* name;
        QString max;
        QString used;
        QString notAfter;
        QString timestamp;
        // Limit minus use, apart from two negative limits: -1 means unlimited and is handed back
        // as -1, while -5 gives 0.
        int usable;
        bool exhausted;
        // Expected answer for one more timestamp, which also depends on the timestamp switch and
        // not just on the numbers.
        bool available1;
    };
    // A limit of 10 with 8 used leaves 2. A passed date does not lower the count: 10 with 1 used
    // still gives 9, yet the quota counts as exhausted. The date is inclusive, so today still
    // passes, and a date that cannot be read does not block. A limit of -1 outranks a date three
    // days gone, while -5 gives nothing usable without being called exhausted.
    const Case cases[] = {
        {"unlimited", "-1", "500", dayOffset(-3), "", -1, false, true},
        {"empty counts as zero", "", "", "", "", 0, true, false},
        {"negative limit", "-5", "0", "", "", 0, false, false},
        {"used equal to max", "10", "10", "", "", 0, true, false},
        {"free quota", "10", "8", "", "", 2, false, true},
        {"past not-after", "10", "1", dayOffset(-1), "", 9, true, false},
        {"not-after today", "10", "1", dayOffset(0), "", 9, false, true},
        {"unreadable not-after", "10", "1", "n/a", "", 9, false, true},
        {"disabled", "10", "1", "", "disabled", 9, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignerPerm perm;
        perm.tsaMax = c.max;
        perm.tsaNumber = c.used;
        perm.tsaNotAfter = c.notAfter;
        perm.timestamp = c.timestamp;
        EXPECT_EQ(perm.usableTimestamp(), c.usable);
        EXPECT_EQ(perm.exaustedTimestamp(), c.exhausted);
        EXPECT_EQ(perm.availableTimestmap(1), c.available1);

        // The signature quota must follow the same table, so a second record gets the same numbers
        // through its own fields.
        SignerPerm sign;
        sign.signMax = c.max;
        sign.signNumber = c.used;
        sign.signNotAfter = c.notAfter;
        EXPECT_EQ(sign.usableSignature(), c.usable);
        EXPECT_EQ(sign.exaustedSignature(), c.exhausted);
    }
}

TEST(SignerPerm, NegativeLimitClearsTheDateAndCountsAreCompared) {
    VirtualTime time;
    SignerPerm perm;
    perm.signMax = QStringLiteral("-1");
    perm.signNotAfter = QStringLiteral("2020-01-01");
    // This question also changes the record: with the limit at -1 it empties signNotAfter, so it
    // has to come before the check of the date.
    EXPECT_FALSE(perm.exaustedSignature());
    EXPECT_TRUE(perm.signNotAfter.isEmpty());

    perm.tsaMax = QStringLiteral("10");
    perm.tsaNumber = QStringLiteral("8");
    // 10 minus 8 leaves 2, so a request for 2 fits and one for 3 does not.
    EXPECT_TRUE(perm.availableTimestmap(2));
    EXPECT_FALSE(perm.availableTimestmap(3));
}

TEST(SignerPerm, ProfileWithoutPermissionsKeepsTheTimestampDefault) {
    const SignerPerm empty;
    EXPECT_EQ(empty.tsaMax, QStringLiteral("100"));
    // A key missing from the JSON leaves the member's default in place instead of emptying it.
    const SignerPerm read = SignerPerm::fromJson(Json{{"signMax", "5"}});
    EXPECT_EQ(read.tsaMax, QStringLiteral("100"));
    EXPECT_EQ(read.signMax, QStringLiteral("5"));
    // The number 5 is refused although the text "5" was accepted above; there is no conversion.
    EXPECT_THROW(SignerPerm::fromJson(Json{{"signMax", 5}}), SettingsJsonError);
}

TEST(SignerToken, MaskingTable) {
    struct Case {
        const char* id;
        const char* shown;
    };
    // An e-mail address is shown whole. Other values keep the first three and last four characters
    // around nine asterisks, whatever their length, so 3331234567 becomes 333, the asterisks,
    // 4567. Seven characters are the shortest value here that splits this way; five characters or
    // none give the asterisks alone.
    const Case cases[] = {
        {"mario.rossi@example.com", "mario.rossi@example.com"},
        {"3331234567", "333*********4567"},
        {"1234567", "123*********4567"},
        {"+393331234567890", "+39*********7890"},
        {"12345", "*********"},
        {"", "*********"},
    };
    for (const Case& c : cases) {
        SignerToken token;
        token.id = QString::fromUtf8(c.id);
        EXPECT_EQ(token.maskOTPDestination(), QString::fromUtf8(c.shown)) << c.id;
    }
}

TEST(SignerToken, ReadsStringsOnly) {
    const SignerToken token =
        SignerToken::fromJson(Json{{"type", "online"}, {"id", "x"}, {"device", "OTPSMS"}, {"label", "L"}});
    EXPECT_TRUE(token.isOnline());
    EXPECT_EQ(token.device, QStringLiteral("OTPSMS"));
    EXPECT_THROW(SignerToken::fromJson(Json{{"presence", true}}), SettingsJsonError);
}

TEST(SignerCertificate, ReadsBase64DerSequencesInOrder) {
    // Two minimal DER SEQUENCEs, one with a long-form length.
    const QByteArray shortSeq = QByteArray::fromHex("3003020101");
    // 0x82 announces two length bytes, and 0x0100 is 256, so exactly 256 content bytes must follow
    // for the declared length to match the data.
    QByteArray longSeq = QByteArray::fromHex("30820100");
    longSeq.append(QByteArray(0x100, '\0'));
    const Json json{{"serialNumber", "01"},
                    {"certificates", {shortSeq.toBase64().toStdString(), longSeq.toBase64().toStdString()}}};
    const SignerCertificate read = SignerCertificate::fromJson(json);
    ASSERT_EQ(read.certificates.size(), 2);
    EXPECT_EQ(read.certificates[0].der, shortSeq);
    EXPECT_EQ(read.certificates[1].der, longSeq);
    // DER that is not a certificate is kept, without a parsed certificate.
    EXPECT_FALSE(read.certificates[0].x509);
    // An absent list reads as an empty one and is not an error.
    EXPECT_TRUE(SignerCertificate::fromJson(Json::object()).certificates.isEmpty());

    // Each document carries one value the reader must refuse, so a single bad entry fails the
    // whole record. The number 42 and the numeric serialNumber show that the type is checked in
    // the list and outside it.
    for (const Json& bad :
         {Json{{"certificates", {"not base64!"}}}, Json{{"certificates", {"AgEB"}}},
          Json{{"certificates", {"MAMCAQ=="}}}, Json{{"certificates", {42}}}, Json{{"serialNumber", 1}}}) {
        EXPECT_THROW(SignerCertificate::fromJson(bad), SettingsJsonError) << bad.dump();
    }
}

TEST(SignerOauth, ReproducesTheRfc7636Example) {
    // RFC 7636 appendix B: the 32 octets give the verifier, the verifier the challenge.
    const quint8 bytes[] = {116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96, 125, 216, 173, 187, 186,
                            22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121};
    // The length is passed explicitly because the octets are raw data without a terminating zero.
    const QByteArray rfcOctets(reinterpret_cast<const char*>(bytes), sizeof bytes);
    // 32 octets are 256 bits; at 6 bits a character that makes 43 characters, with no padding at
    // the end.
    EXPECT_EQ(SignerOauth::base64Url(rfcOctets), QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    EXPECT_EQ(SignerOauth::challengeOf(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(SignerOauth, VerifierUsesTheUnreservedAlphabet) {
    SignerOauth oauth;
    oauth.generatePkce();
    EXPECT_EQ(oauth.codeVerifier.size(), 64);
    // The challenge encodes a SHA-256 digest of 32 bytes, so it has 43 characters although the
    // verifier has 64.
    EXPECT_EQ(oauth.codeChallenge.size(), 43);
    for (QChar c : oauth.codeVerifier)
        EXPECT_TRUE(c.isLetterOrNumber() || QStringLiteral("-._~").contains(c)) << int(c.unicode());
    // Recomputing the challenge shows that the two stored values belong together.
    EXPECT_EQ(oauth.codeChallenge, SignerOauth::challengeOf(oauth.codeVerifier));
}

TEST(SignerOauth, EachAuthorizeAddressIsNewAndParses) {
    SignerOauth oauth;
    oauth.authority = QStringLiteral("https://login.example.com/tenant-1");
    // The ampersand here, the spaces in the scope and the question mark in the redirect address
    // would break the query if they were not percent-encoded.
    oauth.clientId = QStringLiteral("client&id");
    oauth.scope = QStringLiteral("openid profile api://x/.default");
    oauth.redirectUri = QStringLiteral("http://localhost:8400/callback?x=1");
    // These switches are strings: "true" asks for prompt=login, and for a login_hint when the call
    // is given a user name.
    oauth.loginPrompt = QStringLiteral("true");
    oauth.loginHint = QStringLiteral("true");

    const QString first = oauth.urlAuthorizeLogon(QStringLiteral("m.rossi@example.com"));
    // Copied at once, because the next call overwrites the verifier and the state in the same
    // object.
    const QString firstVerifier = oauth.codeVerifier;
    const QString firstState = oauth.authorizeState;
    const QString second = oauth.urlAuthorizeLogon(QString());
    EXPECT_NE(first, second);
    EXPECT_NE(firstVerifier, oauth.codeVerifier);
    EXPECT_NE(firstState, oauth.authorizeState);

    // Strict mode rejects badly encoded characters, where the default tolerant mode would quietly
    // correct them.
    const QUrl url(second, QUrl::StrictMode);
    ASSERT_TRUE(url.isValid()) << url.errorString().toStdString();
    EXPECT_EQ(url.host(), QStringLiteral("login.example.com"));
    EXPECT_EQ(url.path(), QStringLiteral("/tenant-1/oauth2/v2.0/authorize"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded), QStringLiteral("client&id"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), oauth.scope);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), oauth.redirectUri);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge")), oauth.codeChallenge);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("prompt")), QStringLiteral("login"));
    // The second call had an empty user name, so the hint is left out even though loginHint is on.
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("login_hint")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state")), oauth.authorizeState);
    EXPECT_TRUE(oauth.stateMatches(query.queryItemValue(QStringLiteral("state"))));
    // Asking for a new address makes the state of the earlier one invalid.
    EXPECT_FALSE(oauth.stateMatches(firstState));

    // The braces matter: with parentheses this line would declare a function.
    const QUrlQuery firstQuery{QUrl(first)};
    EXPECT_EQ(firstQuery.queryItemValue(QStringLiteral("login_hint"), QUrl::FullyDecoded),
              QStringLiteral("m.rossi@example.com"));
}

TEST(SignerOauth, FirstApplicationIsCopiedAndAnEmptyListChangesNothing) {
    // A local type with these member names is enough for setAvailableApps, which therefore does
    // not depend on one fixed application class.
    struct App {
        QString realm, tenantId, title, description, authority, clientId, scope, redirectUri, redirectUriWeb,
            loginPrompt, loginHint;
    };
    SignerOauth oauth;
    oauth.setAvailableApps(std::vector<App>{{"R1", "T1", "", "", "https://a", "C1", "", "", "", "true", ""},
                                            {"R2", "T2", "", "", "", "C2", "", "", "", "", ""}});
    EXPECT_EQ(oauth.realm, QStringLiteral("R1"));
    EXPECT_EQ(oauth.clientId, QStringLiteral("C1"));
    EXPECT_TRUE(oauth.isLoginPrompt());
    oauth.setAvailableApps(std::vector<App>{});
    EXPECT_EQ(oauth.realm, QStringLiteral("R1"));

    // The response holds no code, and the missing entry leaves the member empty.
    oauth.setResponse({{QStringLiteral("state"), QStringLiteral("s")}});
    EXPECT_EQ(oauth.state, QStringLiteral("s"));
    EXPECT_TRUE(oauth.code.isEmpty());
}

TEST(SignerSession, OtpIsValidForTenMinutes) {
    VirtualTime time;
    SignerSession session;
    EXPECT_FALSE(session.isSmsStillValid());
    session.setOtpUuid(QStringLiteral("uuid-1"), QStringLiteral("ABC"));
    EXPECT_EQ(session.otpLabel, QStringLiteral("ABC - "));
    // 9 minutes 59 seconds are 599000 ms, still inside the limit. The next 1000 ms reach exactly
    // 600000, and at ten full minutes the OTP is already invalid.
    time.advance(9 * 60 * 1000 + 59 * 1000);
    EXPECT_TRUE(session.isSmsStillValid());
    time.advance(1000);
    EXPECT_EQ(session.lastSmsMinutes(), 10);
    EXPECT_FALSE(session.isSmsStillValid());

    session.setOtpUuid(QStringLiteral("uuid-2"), QStringLiteral("DEF"));
    // Setting a session id drops the pending OTP together with its label.
    session.setSessionId(QStringLiteral("sess"));
    EXPECT_TRUE(session.otpUuid.isEmpty());
    EXPECT_TRUE(session.otpLabel.isEmpty());
    session.setOtpUuid(std::nullopt);
    EXPECT_TRUE(session.otpUuid.isEmpty());

    session.callback(QStringLiteral("019"));
    EXPECT_FALSE(session.ok);
    EXPECT_EQ(session.errorCode, QStringLiteral("019"));
    // init must undo the failure recorded by callback as well as the session id set before it.
    session.init();
    EXPECT_TRUE(session.ok);
    EXPECT_TRUE(session.errorCode.isEmpty());
    EXPECT_TRUE(session.sessionId.isEmpty());
    EXPECT_EQ(session.trace(), QStringLiteral(" | | false | false | false"));
}

TEST(SignerSettings, LevelsAndLanguages) {
    const CleanState clean;
    SignerSettings& settings = SignerSettings::instance();
    struct Level {
        const char* in;
        const char* kept;
        LogLevel root;
    };
    // Names are matched by exact case: "DEBUG" is not recognised and is kept as "info", with the
    // root level at FINE.
    for (const Level& l : {Level{"debug", "debug", LogLevel::FINEST}, Level{"error", "error", LogLevel::SEVERE},
                           Level{"info", "info", LogLevel::FINE}, Level{"DEBUG", "info", LogLevel::FINE}}) {
        settings.setLogLevel(QString::fromLatin1(l.in));
        EXPECT_EQ(settings.logLevel, QString::fromLatin1(l.kept));
        EXPECT_EQ(Logging::rootLevel(), l.root);
    }
    // Codes other than a lower-case "it" fall back to English here, including the upper-case and
    // the empty one.
    for (const char* code : {"IT", "de", ""}) {
        settings.setLanguage(QString::fromLatin1(code));
        EXPECT_EQ(settings.selectedLanguage, LanguageTypes::english) << code;
    }
    settings.setLanguage(QStringLiteral("it"));
    EXPECT_EQ(settings.selectedLanguage, LanguageTypes::italiano);
    // Nothing above sets these two keys, so the values are the ones a new settings object starts
    // with.
    EXPECT_EQ(settings.dashKey, QStringLiteral("hidden"));
    EXPECT_EQ(settings.omniKey, QStringLiteral("onlyright"));
}

}  // namespace
