/*
 * Checks how TstParser reads a signature timestamp from a signer's unsigned attributes, with
 * tokens from the test TSA and with hand-built ones. The tests start from a freshly signed signer,
 * append token values through withTimestampValues and hand the result to parseSignatureTimestamp,
 * which fills a SignatureTimestamp. Where the number or wording of log messages matters, Capture
 * collects them. The first test also compares the parsed fields with openssl's printout and lets
 * openssl verify a rebuilt envelope. Keys, certificates and signatures come from the shared
 * TestPki instance.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "openssl_tool.h"
#include "signatures/cms/der.h"
#include "signatures/cms/pkcs7_builder.h"
#include "signatures/cms/tst_parser.h"
#include "test_output.h"

using namespace cms;

namespace {

struct LogLine {
    TstParser::Level level;
    std::string message;
};

// The parser's callback holds a pointer to this object, so a Capture must stay in place and
// outlive every parser it hands out. The third callback argument is dropped because no test looks
// at it.
struct Capture {
    std::vector<LogLine> lines;
    TstParser parser() {
        return TstParser([this](TstParser::Level l, const std::string& m, const std::string&) {
            lines.push_back({l, m});
        });
    }
};

X509 cert(const QString& name) { return X509::fromDer(TestPki::instance().tool().certificateDer(name + ".pem")); }

// The signer info with an unsigned attribute { signatureTimeStampToken, values } appended.
Pkcs7SignerInfo withTimestampValues(const Pkcs7SignerInfo& signer, const std::vector<Bytes>& values) {
    // The values are joined first so that the SET gets one run of bytes and keeps the caller's
    // order; the skipping test depends on that order.
    Bytes joined;
    for (const Bytes& v : values)
        joined.insert(joined.end(), v.begin(), v.end());
    const Bytes oid = der::oid(kOidSignatureTimeStampToken);
    const Bytes valueSet = der::set({joined});
    const Bytes attribute = der::sequence({oid, valueSet});
    // 0xA1 is the implicit [1] tag of unsignedAttrs in a SignerInfo. It replaces the SET tag, so
    // the attribute sits directly inside it.
    const Bytes unsignedAttrs = der::element(0xA1, attribute);
    // Takes the fields without the outer header, so that a new SEQUENCE with the right length can
    // be built around them. unsignedAttrs is the last field, hence the append. The signer must not
    // have unsigned attributes yet, or it would end up with two such fields.
    const auto content = signer.sequence().content();
    return Pkcs7SignerInfo(Asn1Element::parse(der::sequence({content, unsignedAttrs})));
}

// Signs anew on each call, with the document kept inside the envelope, and returns its first
// signer.
Pkcs7SignerInfo signedSigner() {
    return Pkcs7::fromDer(TestPki::instance().sign("document\n", {"signer"}, {"-nodetach"})).signersInfo()[0];
}

// A token as a TSA writes it, over the signature value.
Bytes tokenFor(const Pkcs7SignerInfo& signer, const QStringList& query = {"-sha256", "-cert"}) {
    return TestPki::instance().timestampToken(toQByteArray(signer.signatureValue()), query);
}

// Token whose SignedData is rebuilt with other certificates.
Bytes withCertificates(const Bytes& token, const std::vector<X509>& certs) {
    const Pkcs7 p7 = Pkcs7::fromDer(token);
    Bytes certBytes;
    for (const X509& c : certs)
        certBytes.insert(certBytes.end(), c.der().begin(), c.der().end());
    const Bytes certSet = der::element(0xA0, certBytes);
    Bytes sd;
    const auto parts = p7.signedData().children();
    // All other fields are copied as encoded, so the TSA's signature still holds: it does not
    // cover the certificate set. A token that carries no certificates comes back without the new
    // ones, because there is no field to replace.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The first three children are version, digestAlgorithms and encapContentInfo; the
        // optional [0] certificates can only follow them, so index 3 is the earliest match.
        const auto e = parts[i].tag() == 0xA0 && i >= 3 ? std::span<const std::uint8_t>(certSet) : parts[i].encoded();
        sd.insert(sd.end(), e.begin(), e.end());
    }
    const Bytes oid = der::oid(kOidSignedData);
    const Bytes sdSeq = der::element(0x30, sd);
    const Bytes content = der::element(0xA0, sdSeq);
    return der::sequence({oid, content});
}

// A hand-made token without signers: SignedData over a TSTInfo, or detached.
Bytes handMadeToken(const std::optional<Bytes>& tstInfo) {
    const Bytes type = der::oid("1.2.840.113549.1.9.16.1.4");
    Bytes encap;
    if (tstInfo) {
        const Bytes octets = der::octetString(*tstInfo);
        const Bytes explicitContent = der::element(0xA0, octets);
        encap = der::sequence({type, explicitContent});
    } else {
        encap = der::sequence({type});
    }
    // Version, no digest algorithms, the content and an empty signer set. With no signer there is
    // nothing that could point to a TSA certificate.
    const Bytes sd = der::sequence({der::integer(3), der::set({}), encap, der::set({})});
    const Bytes content = der::element(0xA0, sd);
    return der::sequence({der::oid(kOidSignedData), content});
}

}  // namespace

// Parses a real token and holds each field against what openssl prints for the same bytes.
TEST(TstParser, ReadsAnOpensslTokenLikeOpensslDoes) {
    const Pkcs7SignerInfo plain = signedSigner();
    const Bytes token = tokenFor(plain);
    const Pkcs7SignerInfo signer = withTimestampValues(plain, {token});
    Capture log;
    SignatureTimestamp ts;
    log.parser().parseSignatureTimestamp(signer, ts);

    const OpensslTool& t = TestPki::instance().tool();
    t.write("parsed_token.der", token);
    const QString text = QString::fromUtf8(t.run({"ts", "-reply", "-in", "parsed_token.der", "-token_in", "-text"}));
    // Leading zeros are stripped on both sides below, since the two hex forms may be padded
    // differently.
    QString serialHex = QRegularExpression("Serial number: 0x([0-9A-F]+)").match(text).captured(1);
    const QString time = QRegularExpression("Time stamp: (.*GMT)").match(text).captured(1);

    EXPECT_TRUE(ts.hasTimestamp);
    ASSERT_EQ(ts.tsaCertificates.size(), 2u);
    EXPECT_TRUE(ts.tsaSignerInfo);
    ASSERT_TRUE(ts.tsaCertificate);
    EXPECT_EQ(*ts.tsaCertificate, cert("tsa"));
    ASSERT_TRUE(ts.tstSerial);
    EXPECT_EQ(QString::fromStdString(ts.tstSerial->toHexString()).toUpper().remove(QRegularExpression("^0+")),
              serialHex.remove(QRegularExpression("^0+")));
    ASSERT_TRUE(ts.genTime);
    EXPECT_EQ(opensslTime(*ts.genTime), time);
    // Exactly one line, so an extra warning about a good token would fail here too.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, TstParser::Level::fine);
    EXPECT_EQ(log.lines[0].message, "TST.FOUND: serial=" + ts.tstSerial->toString() +
                                        " genTime=" + formatInstant(*ts.genTime) + " certs=2 tsaCert.sn=1882");

    // The timestamped signer still passes openssl inside an envelope we build.
    const Pkcs7 source = Pkcs7::fromDer(TestPki::instance().sign("document\n", {"signer"}, {"-nodetach"}));
    Pkcs7Builder b;
    // Dereferencing is valid because -nodetach put the content into the envelope.
    const Bytes content = *source.encapsulatedContent();
    b.certificates = source.certificates();
    const Pkcs7SignerInfo stamped = withTimestampValues(source.signersInfo()[0], {tokenFor(source.signersInfo()[0])});
    b.addSignerInfoSet(Asn1Element::parse(der::set({stamped.sequence().encoded()})));
    const Bytes der = b.build(content).contentInfo().encodedBytes();
    keepTestOutput("cms_with_signature_timestamp.p7m", toQByteArray(der));
    t.write("stamped.p7m", der);
    // -noverify skips only the certificate chain; the signature itself is still checked. It holds
    // because unsigned attributes lie outside the signed bytes.
    const auto r = t.tryRun({"cms", "-verify", "-binary", "-noverify", "-inform", "DER", "-in", "stamped.p7m"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// Three values give two log lines: the id-data message a warning, the bare INTEGER nothing, and
// the real token the TST.FOUND line. A bad value must not stop the search for a later good one.
TEST(TstParser, SkipsAValueThatIsNotSignedData) {
    const Pkcs7SignerInfo plain = signedSigner();
    const Bytes notToken = der::sequence({der::oid(kOidData), der::element(0xA0, der::sequence({}))});
    const Pkcs7SignerInfo signer = withTimestampValues(plain, {notToken, der::integer(5), tokenFor(plain)});
    Capture log;
    SignatureTimestamp ts;
    log.parser().parseSignatureTimestamp(signer, ts);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].level, TstParser::Level::warning);
    EXPECT_EQ(log.lines[0].message, "TST.PARSE.ERROR: Not a Pkcs7 signature message (1.2.840.113549.1.7.1)");
    EXPECT_EQ(log.lines[1].message.rfind("TST.FOUND: serial=", 0), 0u);
    EXPECT_TRUE(ts.tsaCertificate);
}

TEST(TstParser, TokenCertificates) {
    const Pkcs7SignerInfo plain = signedSigner();
    // No certificate requested: nothing to identify.
    {
        Capture log;
        SignatureTimestamp ts;
        log.parser().parseSignatureTimestamp(withTimestampValues(plain, {tokenFor(plain, {"-sha256"})}), ts);
        EXPECT_TRUE(ts.hasTimestamp);
        EXPECT_TRUE(ts.tsaCertificates.empty());
        EXPECT_FALSE(ts.tsaCertificate);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].message.find(" certs=0 tsaCert.sn=null"), std::string::npos);
    }
    // An EC certificate before the RSA one that signed.
    {
        // The signing certificate comes last, so a parser that took the first one, or gave up at
        // the EC key it cannot use, would fail.
        const Bytes token = withCertificates(tokenFor(plain), {cert("ec"), cert("ca"), cert("tsa")});
        SignatureTimestamp ts;
        TstParser().parseSignatureTimestamp(withTimestampValues(plain, {token}), ts);
        ASSERT_EQ(ts.tsaCertificates.size(), 3u);
        ASSERT_TRUE(ts.tsaCertificate);
        EXPECT_EQ(*ts.tsaCertificate, cert("tsa"));
    }
}

TEST(TstParser, HandMadeTokens) {
    const Pkcs7SignerInfo plain = signedSigner();
    // Tag 0x18 is GeneralizedTime; the characters spell 20240102030405Z, expected below as
    // 2024-01-02T03:04:05Z.
    const Bytes genTime =
        der::element(0x18, Bytes{'2', '0', '2', '4', '0', '1', '0', '2', '0', '3', '0', '4', '0', '5', 'Z'});
    // The imprint is 32 bytes of 1 rather than a digest of the signature value. Serial and time
    // are read all the same, so filled fields alone do not show that the token belongs to the
    // signature.
    const Bytes imprint =
        der::sequence({der::sequence({der::oid("2.16.840.1.101.3.4.2.1")}), der::octetString(Bytes(32, 1))});
    // Field order is version, policy, imprint, serial, genTime, which puts the serial at index 3
    // and the time at index 4.
    const Bytes tstInfo = der::sequence({der::integer(1), der::oid("1.2.3.4.1"), imprint, der::integer(42), genTime});
    {
        SignatureTimestamp ts;
        TstParser().parseSignatureTimestamp(withTimestampValues(plain, {handMadeToken(tstInfo)}), ts);
        EXPECT_TRUE(ts.hasTimestamp);
        EXPECT_FALSE(ts.tsaSignerInfo);
        EXPECT_EQ(ts.tstSerial, BigInteger(42));
        ASSERT_TRUE(ts.genTime);
        EXPECT_EQ(formatInstant(*ts.genTime), "2024-01-02T03:04:05Z");
    }
    // Detached: the fields of the TSTInfo stay empty.
    {
        SignatureTimestamp ts;
        TstParser().parseSignatureTimestamp(withTimestampValues(plain, {handMadeToken(std::nullopt)}), ts);
        EXPECT_TRUE(ts.hasTimestamp);
        EXPECT_FALSE(ts.tstSerial);
        EXPECT_FALSE(ts.genTime);
    }
    // A short TSTInfo sets neither.
    {
        SignatureTimestamp ts;
        // Two fields only, so indexes 3 and 4 do not exist. The token still counts as a timestamp,
        // and the 9 must not be taken for the serial.
        const Bytes shortInfo = der::sequence({der::integer(1), der::integer(9)});
        TstParser().parseSignatureTimestamp(withTimestampValues(plain, {handMadeToken(shortInfo)}), ts);
        EXPECT_TRUE(ts.hasTimestamp);
        EXPECT_FALSE(ts.tstSerial);
    }
    // No timestamp attribute: nothing set, nothing logged.
    {
        Capture log;
        SignatureTimestamp ts;
        log.parser().parseSignatureTimestamp(plain, ts);
        EXPECT_FALSE(ts.hasTimestamp);
        EXPECT_TRUE(log.lines.empty());
    }
}
