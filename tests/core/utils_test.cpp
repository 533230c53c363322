/*
 * Pins the text, number, date, JSON and click helpers, and the verification of signed tokens. Most
 * helpers are fed plain values beside edge values, to fix what comes back when the input cannot be
 * used. For tokens, the JwtTest fixture creates RSA keys in a temporary directory, has the openssl
 * program sign, and lets jwtVerify judge the result under a fixed clock, with a key passed in or
 * taken from configuration. The openssl program must therefore be available where these tests run.
 */
#include "core/utils.h"
#include "core/environment_properties.h"

#include "run_tool.h"
#include "virtual_time.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

// The extension is removed as often as it ends the name, so "a.p7m.p7m" becomes "a". The match
// needs the dot and the same case, and looks only at the end: "ap7m", "x.P7M" and "a.pdf.p7m" with
// "pdf" stay whole.
TEST(Utils, RemoveExtensions) {
    struct Case {
        const char* name;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"a.p7m.p7m", "p7m", "a"}, {"report.docx", "docx", "report"},
        {"x.P7M", "p7m", "x.P7M"}, {"x.pdf", "", "x.pdf"},
        {"", "pdf", ""},           {"a.pdf.p7m", "pdf", "a.pdf.p7m"},
        {".p7m", "p7m", ""},       {"ap7m", "p7m", "ap7m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils::removeExtensions(QString::fromLatin1(c.name), QString::fromLatin1(c.ext)),
                  QString::fromLatin1(c.expected))
            << c.name;
}

TEST(Utils, NumbersFallBackInsteadOfFailing) {
    EXPECT_EQ(Utils::intIncreases(QStringLiteral("41")), QStringLiteral("42"));
    EXPECT_EQ(Utils::intIncreases(QStringLiteral("-1")), QStringLiteral("0"));
    EXPECT_EQ(Utils::intIncreases(QString()), QString());
    EXPECT_EQ(Utils::intIncreases(QStringLiteral("4a")), QStringLiteral("4a"));
    // This is the largest signed 64-bit value. Adding one would overflow, so the text comes back
    // unchanged, as it does for "4a".
    EXPECT_EQ(Utils::intIncreases(QStringLiteral("9223372036854775807")), QStringLiteral("9223372036854775807"));
    // Zero stands for unusable input, so a caller cannot tell it from a real 0. Spaces around the
    // digits are accepted, while hex notation and numbers beyond the range are not.
    EXPECT_EQ(Utils::intValue(QString()), 0);
    EXPECT_EQ(Utils::intValue(QStringLiteral("0x10")), 0);
    EXPECT_EQ(Utils::intValue(QStringLiteral(" 900 ")), 900);
    EXPECT_EQ(Utils::intValue(QStringLiteral("99999999999999999999")), 0);
    EXPECT_EQ(Utils::intValue(QStringLiteral("-")), 0);
}

TEST(Utils, IsAfterTodayComparesLocalDates) {
    // Half an hour before local midnight, the UTC date is already 11 March in a zone such as
    // UTC-5. A comparison in UTC would then give false for 10 March.
    VirtualTime time(QDateTime(QDate(2024, 3, 10), QTime(23, 30)).toMSecsSinceEpoch());
    EXPECT_FALSE(Utils::isAfterToday(QStringLiteral("2024-03-09")));
    // Today itself gives true, and so does text that is not a date in the expected form, as the
    // slashes and the null string below show.
    EXPECT_TRUE(Utils::isAfterToday(QStringLiteral("2024-03-10")));
    EXPECT_TRUE(Utils::isAfterToday(QStringLiteral("2024-03-11")));
    EXPECT_FALSE(Utils::isAfterToday(QStringLiteral("2023-12-31")));
    EXPECT_TRUE(Utils::isAfterToday(QStringLiteral("2024/03/09")));
    EXPECT_TRUE(Utils::isAfterToday(QString()));
}

TEST(Utils, GetSplitFieldAndGetPath) {
    EXPECT_EQ(Utils::getSplitField(QStringLiteral("C=IT,CN=Mario Rossi,O=ACME")), QStringLiteral("Mario Rossi"));
    EXPECT_EQ(Utils::getSplitField(QStringLiteral("cn=ab")), QStringLiteral("ab"));
    EXPECT_EQ(Utils::getSplitField(QStringLiteral("C=IT,O=ACME")), QString());
    // The comma is the only separator, so the space stays part of the piece and it no longer
    // starts with "CN=". Letter case does not matter, as "cn=ab" shows.
    EXPECT_EQ(Utils::getSplitField(QStringLiteral("C=IT, CN=Spaced")), QString());
    EXPECT_EQ(Utils::getSplitField(QStringLiteral("CNX=a,CN=b")), QStringLiteral("b"));
    EXPECT_EQ(Utils::getPath(QStringLiteral("/home/u/doc.pdf")), QStringLiteral("/home/u"));
}

TEST(JSONDecoder, ReadsTheThemeChoice) {
    enum class Mode { system, light, dark };
    // The fallback used below, light, is second in this list, so getting it back cannot be
    // mistaken for defaulting to the first entry.
    const std::vector<std::pair<QString, Mode>> modes{
        {"system", Mode::system}, {"light", Mode::light}, {"dark", Mode::dark}};
    struct Case {
        const char* text;
        Mode expected;
    } cases[] = {
        {R"({"theme":"dark"})", Mode::dark},  {R"({"theme":null})", Mode::light},
        {R"({"theme":"NULL"})", Mode::light}, {R"({})", Mode::light},
        {R"({"theme":"Dark"})", Mode::light}, {R"({"theme":"system"})", Mode::system},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JSONDecoder(QString::fromLatin1(c.text)).getEnum(QStringLiteral("theme"), modes, Mode::light),
                  c.expected)
            << c.text;

    // The root's type decides which accessor has a value: an array fills jsonList only, and a bare
    // number fills neither.
    const JSONDecoder list(QStringLiteral("[1,2]"));
    EXPECT_TRUE(list.jsonList().has_value());
    EXPECT_FALSE(list.jsonObject().has_value());
    const JSONDecoder number(QStringLiteral("5"));
    EXPECT_FALSE(number.jsonList() || number.jsonObject());
    EXPECT_EQ(JSONDecoder(QStringLiteral(R"({"n":5})")).getStringOrNull(QStringLiteral("n")), QStringLiteral("5"));
    // Malformed text throws from the constructor, so a decoder that exists has parsed its input.
    EXPECT_THROW(JSONDecoder(QStringLiteral("{oops")), nlohmann::json::parse_error);
}

namespace {

// Tokens signed by openssl, so the verification is checked against an independent signer.
class JwtTest : public ::testing::Test {
protected:
    // Token parts use the URL-safe Base64 alphabet without trailing "=" signs.
    static QByteArray b64(const QByteArray& bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    }
    QByteArray openssl(const QStringList& args, const QByteArray& input = {}) {
        ToolOptions options;
        options.input = input;
        // Signatures arrive as raw bytes on standard output, so messages from the tool must not be
        // mixed into them.
        options.separateChannels = true;
        const ToolResult r = runTool(QStringLiteral("openssl"), args, options);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out;
    }
    QString path(const char* name) const { return QDir(dir.path()).filePath(QLatin1String(name)); }
    void SetUp() override {
        openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path("key.pem")});
        // A second, unrelated key: tokens signed with it must fail against publicKey.
        openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path("other.pem")});
        publicKey = QString::fromLatin1(openssl({"pkey", "-in", path("key.pem"), "-pubout"}));
        rsaPublicKey = QString::fromLatin1(openssl({"pkey", "-in", path("key.pem"), "-pubout", "-traditional"}));
    }
    // The alg text only goes into the header, while signArgs decide how the token is really
    // signed, so callers keep the two in step. With no signArgs the signature is empty and the
    // token ends in a dot.
    QString token(const char* alg, const QByteArray& payload, const QStringList& signArgs) {
        const QByteArray input = b64(QByteArray(R"({"alg":")") + alg + R"(","typ":"JWT"})") + '.' + b64(payload);
        const QByteArray sig = signArgs.isEmpty() ? QByteArray() : openssl(signArgs, input);
        return QString::fromLatin1(input + '.' + b64(sig));
    }
    // Here key is a file name in the temporary directory, not the text of a key.
    QString rs256(const QByteArray& payload, const char* key = "key.pem") {
        return token("RS256", payload, {"dgst", "-sha256", "-binary", "-sign", path(key)});
    }
    // The secret goes as hex, so that any text (a PEM key's line ends too) is the HMAC key as it stands.
    QString hs256(const QByteArray& payload, const QString& secret) {
        return token("HS256", payload,
                     {"dgst", "-sha256", "-binary", "-mac", "HMAC", "-macopt",
                      QStringLiteral("hexkey:") + QString::fromLatin1(secret.toUtf8().toHex())});
    }

    QTemporaryDir dir;
    QString publicKey;
    QString rsaPublicKey;
    VirtualTime time{1'700'000'000'000};  // 2023-11-14
};

// Failure shows as a "status" member in the payload, and its absence reads as ok. Payloads made
// for these tests must therefore not carry a "status" of their own.
QString statusOf(const std::optional<DecodedJwt>& jwt) {
    if (!jwt)
        return QStringLiteral("null");
    const auto& p = jwt->unverifiedPayload();
    return p.contains("status") ? QString::fromStdString(p["status"].get<std::string>()) : QStringLiteral("ok");
}

}  // namespace

TEST_F(JwtTest, OutcomesOfTokensMadeWithOpenssl) {
    // Against the fixture's clock of 1700000000 seconds, this expires an hour later, and the one
    // below expired a second ago.
    const QByteArray live = R"({"jti":"abc","exp":1700003600})";
    const QByteArray past = R"({"jti":"abc","exp":1699999999})";
    // The signature outranks the dates: an expired token signed with the wrong key is invalid, not
    // expired. A missing exp is accepted, but one that is not a number is invalid. The null
    // outcome is for text that cannot be read as a token, such as "hello".
    struct Case {
        const char* name;
        QString token;
        QString key;
        const char* status;
    } cases[] = {
        {"valid RS256", rs256(live), publicKey, "ok"},
        {"valid RS256, PKCS #1 key", rs256(live), rsaPublicKey, "ok"},
        {"valid HS256", hs256(live, "s3cret"), QStringLiteral("s3cret"), "ok"},
        {"no exp", rs256(R"({"jti":"abc"})"), publicKey, "ok"},
        {"expired RS256", rs256(past), publicKey, "expired"},
        {"expired HS256", hs256(past, "s3cret"), QStringLiteral("s3cret"), "expired"},
        {"wrong RSA key", rs256(live, "other.pem"), publicKey, "invalid"},
        {"wrong secret", hs256(live, "guess"), QStringLiteral("s3cret"), "invalid"},
        {"alg none", token("none", live, {}), QStringLiteral("s3cret"), "invalid"},
        {"empty key", hs256(live, "s3cret"), QString(), "invalid"},
        // The configured public key is no secret: a token signed with its text must not pass.
        {"public key as HMAC secret", hs256(live, publicKey), publicKey, "invalid"},
        {"public key as HMAC secret, trimmed", hs256(live, publicKey.trimmed()), publicKey, "invalid"},
        {"expired and wrong key", rs256(past, "other.pem"), publicKey, "invalid"},
        {"not yet valid", rs256(R"({"nbf":1800000000})"), publicKey, "invalid"},
        {"exp not a number", rs256(R"({"exp":"soon"})"), publicKey, "invalid"},
        {"not a token", QStringLiteral("hello"), publicKey, "null"},
        {"payload not JSON", QStringLiteral("eyJhbGciOiJIUzI1NiJ9.bm90anNvbg.AAAA"), publicKey, "null"},
    };
    for (const auto& c : cases) {
        const auto jwt = Utils::jwtVerify(c.token, c.key);
        EXPECT_EQ(statusOf(jwt), QLatin1String(c.status)) << c.name;
        // The claims of a refused token can be had only through unverifiedPayload(). Rows with a
        // null outcome have no object to ask, hence the first condition.
        if (jwt && QLatin1String(c.status) != QLatin1String("ok")) {
            EXPECT_THROW(jwt->verifiedPayload(), std::logic_error) << c.name;
        }
    }
    const auto good = Utils::jwtVerify(rs256(live), publicKey);
    ASSERT_TRUE(good && good->isValid());
    EXPECT_EQ(good->verifiedPayload()["jti"], "abc");
}

TEST_F(JwtTest, TheKeyComesFromConfiguration) {
    QString escaped = publicKey.trimmed();
    // A property takes one line, so each line break of the key is written as a backslash and an n.
    // The ok result below depends on their being turned back into line breaks.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    QFile props(path("environment.properties"));
    ASSERT_TRUE(props.open(QIODevice::WriteOnly));
    props.write("jwt.verify.key=" + escaped.toLatin1() + "\n");
    // Closing writes out the buffered text, which must be on disk before the configuration is
    // read.
    props.close();
    qputenv("QUILLORA_ENVIRONMENT", path("environment.properties").toLocal8Bit());
    // The variable is set before the reset, so that the instance created next finds the new file.
    EnvironmentProperties::resetInstance();
    EXPECT_EQ(statusOf(Utils::jwtVerify(rs256(R"({"exp":1700003600})"))), QStringLiteral("ok"));
    EXPECT_EQ(statusOf(Utils::jwtVerify(rs256(R"({"exp":1600000000})"))), QStringLiteral("expired"));
    // Puts the process back as it was, since later tests share it and the file goes away with the
    // temporary directory.
    qunsetenv("QUILLORA_ENVIRONMENT");
    EnvironmentProperties::resetInstance();
    // The built-in configuration has no key: nothing verifies.
    EXPECT_EQ(statusOf(Utils::jwtVerify(rs256(R"({"exp":1700003600})"))), QStringLiteral("invalid"));
}

namespace {

// Keeps the type and position of each event and not the event itself, which is valid only during
// the handler. The position is relative to the window, so the origin is (0, 0) wherever the window
// is placed.
class TapWindow : public QWindow {
public:
    QList<std::pair<QEvent::Type, QPointF>> taps;

protected:
    void mousePressEvent(QMouseEvent* e) override { taps.append({e->type(), e->position()}); }
    void mouseReleaseEvent(QMouseEvent* e) override { taps.append({e->type(), e->position()}); }
};

}  // namespace

TEST(Utils, SimulateClickTapsTheWindowOrigin) {
    Utils::simulateClick();  // no window: nothing happens
    TapWindow window;
    window.resize(200, 100);
    window.show();
    Utils::simulateClick();
    // Both events must have arrived by the time simulateClick() returns, because the test runs no
    // event loop of its own in between. The exact count also rules out a repeated press or
    // release.
    ASSERT_EQ(window.taps.size(), 2);
    EXPECT_EQ(window.taps[0].first, QEvent::MouseButtonPress);
    EXPECT_EQ(window.taps[1].first, QEvent::MouseButtonRelease);
    EXPECT_EQ(window.taps[0].second, QPointF(0, 0));
}
