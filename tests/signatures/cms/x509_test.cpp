/*
 * Tests reading, comparing and verifying X.509 certificates, with openssl as the reference. The
 * reading tests load certificates of the test PKI by name and compare the fields with openssl's
 * printout, or feed in a hand-built structure to reach the error paths. The signature test lets
 * openssl sign chosen DigestInfo bytes and verifies the results. The last test checks single
 * issuer steps and the search for a chain to a trusted certificate at a given time.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "openssl_tool.h"
#include "signatures/cms/der.h"
#include "signatures/cms/x509.h"

using namespace cms;

namespace {

X509 cert(const QString& name) { return X509::fromDer(TestPki::instance().tool().certificateDer(name + ".pem")); }

// Gives the labels openssl prints with -nameopt RFC2253. SN there means surname; the serialNumber
// attribute is spelled out. An unlisted OID comes back in dotted form.
QString shortName(const std::string& oid) {
    if (oid == "2.5.4.6")
        return "C";
    if (oid == "2.5.4.3")
        return "CN";
    if (oid == "2.5.4.10")
        return "O";
    if (oid == "2.5.4.42")
        return "GN";
    if (oid == "2.5.4.4")
        return "SN";
    if (oid == "2.5.4.5")
        return "serialNumber";
    return QString::fromStdString(oid);
}

// RFC 2253 order: last attribute first.
QString rfc2253(const std::vector<NamePair>& names) {
    // Prepending reverses the order: C, O, CN in the certificate becomes CN=...,O=...,C=....
    // Values are not escaped, so this matches openssl only for names without commas or other
    // special characters.
    QStringList parts;
    for (const NamePair& p : names)
        parts.prepend(shortName(p.oid()) + "=" + QString::fromStdString(asn1ToString(p.value)));
    return parts.join(',');
}

}  // namespace

TEST(X509Reading, FieldsMatchOpenssl) {
    const OpensslTool& t = TestPki::instance().tool();
    struct Case {
        const char* name;
        int version;
    } cases[] = {{"ca", 3}, {"signer", 3}, {"v1", 1}, {"ec", 3}, {"ca384", 3}, {"long", 3}, {"tsa", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pem = QString(c.name) + ".pem";
        const QString printed = QString::fromUtf8(
            t.run({"x509", "-in", pem, "-noout", "-serial", "-subject", "-issuer", "-dates", "-nameopt", "RFC2253"}));
        QMap<QString, QString> fields;
        // Splits at the first equals sign only: subject=CN=x,C=IT gives the key subject and the
        // value CN=x,C=IT.
        for (const QString& line : printed.split('\n', Qt::SkipEmptyParts))
            fields[line.section('=', 0, 0)] = line.section('=', 1);
        const X509 x = cert(c.name);
        EXPECT_EQ(x.version(), c.version);
        // A version 1 certificate leaves out the optional version field, so every later field sits
        // one place earlier. The offset of -1 expresses that shift: the serial is at index 0 there
        // and at index 1 otherwise.
        EXPECT_EQ(x.versionOffset(), c.version == 1 ? -1 : 0);
        EXPECT_EQ(QString::fromStdString(toHex(x.serialNumber().unsignedBytes())).remove(':').toUpper(),
                  fields["serial"]);
        EXPECT_EQ(rfc2253(x.subject()), fields["subject"]);
        EXPECT_EQ(rfc2253(x.issuer()), fields["issuer"]);
        EXPECT_EQ(opensslTime(x.notBefore()), fields["notBefore"]);
        EXPECT_EQ(opensslTime(x.notAfter()), fields["notAfter"]);
        // Serial read through the tbs position, as callers without the accessor do.
        EXPECT_EQ(x.tbs().child(static_cast<std::size_t>(x.versionOffset() + 1)).integer(), x.serialNumber());
    }
    const X509 v1 = cert("v1");
    EXPECT_EQ(v1.tbs().child(0).integer(), BigInteger(0x99));
    EXPECT_EQ(nameValueText(cert("signer").subject(), "2.5.4.5"), std::optional<std::string>("TINIT-RSSMRA80A01H501U"));
}

TEST(X509Reading, TimesKeysAndFingerprints) {
    const X509 longLived = cert("long");
    // With the version at index 0, validity is child 4 and its second child is notAfter. UTCTime
    // has a two-digit year and ends with 2049, so later dates need GeneralizedTime.
    EXPECT_TRUE(longLived.tbs().child(4).child(1).is(Asn1Kind::GeneralizedTime));
    EXPECT_GT(longLived.notAfter(), Instant{std::chrono::sys_days{std::chrono::year{2050} / 1 / 1}});

    // FAIL returns from the test, so a missing exception is reported, while the catch also pins
    // the message.
    try {
        cert("ec").publicKey();
        FAIL();
    } catch (const CmsError& e) {
        EXPECT_STREQ(e.what(), "Unknown algorithm ecPublicKey");
    }
    const RsaPublicKey key = cert("signer").publicKey();
    EXPECT_EQ(key.exponent, BigInteger(65537));
    // 256 bytes are 2048 bits; the unsigned form leaves out the zero byte that DER puts before a
    // high first bit.
    EXPECT_EQ(key.modulus.unsignedBytes().size(), 256u);

    const X509 signer = cert("signer");
    EXPECT_EQ(signer.digestAlgorithm(), HashAlgorithm::sha256);
    // The fingerprint covers only the TBS part, hashed with the certificate's own signature
    // digest, so it differs from the whole-file fingerprint that openssl prints.
    EXPECT_EQ(signer.fingerprint(), digestOf(HashAlgorithm::sha256, signer.tbs().encoded()));

    // SHA-384 certificates have no fingerprint, yet compare and hash by their DER.
    const X509 a = cert("ca384");
    const X509 b = X509::fromDer(a.der());
    try {
        a.fingerprint();
        FAIL();
    } catch (const CmsError& e) {
        EXPECT_STREQ(e.what(), "Unsupported signature digest 1.2.840.113549.1.1.12");
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a == signer);
    // a and b are separate objects with equal DER and must collapse into one entry, which works
    // only while hash and equality agree.
    std::unordered_set<X509> set{a, b, signer};
    EXPECT_EQ(set.size(), 2u);

    const std::string text = signer.toString();
    // 4660 is 0x1234, printed in decimal.
    EXPECT_EQ(text.rfind("X509\n  Version: 3\n  Serial: 4660\n  Signature Algorithm ID: sha256WithRSAEncryption\n", 0),
              0u);
    EXPECT_NE(text.find("  Issuer\n    countryName: IT\n"), std::string::npos);
    EXPECT_NE(text.find("    Algorithm: rsaEncryption\n"), std::string::npos);
}

TEST(X509Reading, TimeKindsOtherThanTimesFail) {
    // TBSCertificate whose validity holds INTEGERs.
    const Bytes serial = der::integer(5);
    const Bytes alg = der::sequence({der::oid("1.2.840.113549.1.1.11")});
    const Bytes name = der::sequence({});
    const Bytes one = der::integer(1);
    const Bytes validity = der::sequence({one, one});
    // No version field comes first, so this reads as version 1 and validity is child 3. The
    // subject key is missing as well: the constructor accepts that, and an error appears only when
    // a field is decoded.
    const Bytes tbs = der::sequence({serial, alg, name, validity, name});
    const Bytes bits = der::element(0x03, Bytes{0});
    const X509 x(Asn1Element::parse(der::sequence({tbs, alg, bits})));
    EXPECT_EQ(x.version(), 1);
    try {
        x.notBefore();
        FAIL();
    } catch (const CmsError& e) {
        EXPECT_STREQ(e.what(), "Unable to decode time");
    }
    // An outer SEQUENCE with one child instead of three is already refused by the constructor.
    EXPECT_THROW(X509(Asn1Element::parse(der::sequence({one}))), CmsError);
}

// Signers differ in whether the hash algorithm carries NULL parameters, so verification has to
// accept both encodings of the DigestInfo.
TEST(X509Signatures, DigestInfoWithAndWithoutNullParameters) {
    const OpensslTool& t = TestPki::instance().tool();
    const X509 signer = cert("signer");
    const Bytes digest = digestOf(HashAlgorithm::sha256, Bytes{'a', 'b', 'c'});
    const Bytes oid = der::oid("2.16.840.1.101.3.4.2.1");
    const Bytes algNoNull = der::sequence({oid});
    const Bytes octets = der::octetString(digest);
    struct Case {
        const char* name;
        Bytes digestInfo;
    } cases[] = {{"with NULL", derEncode(digest, HashAlgorithm::sha256)},
                 {"without NULL", der::sequence({algNoNull, octets})}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.write("di.bin", c.digestInfo);
        // Without a digest option pkeyutl pads the input as given, so the signature holds exactly
        // the DigestInfo chosen above.
        t.run({"pkeyutl", "-sign", "-inkey", "signer.key", "-in", "di.bin", "-out", "di.sig", "-pkeyopt",
               "rsa_padding_mode:pkcs1"});
        const Bytes sig = t.read("di.sig");
        EXPECT_TRUE(signer.verifySignatureOfHash(sig, digest, HashAlgorithm::sha256));
        Bytes other = digest;
        // Flips one bit in the last of the 32 digest bytes.
        other[31] ^= 1;
        EXPECT_FALSE(signer.verifySignatureOfHash(sig, other, HashAlgorithm::sha256));
        EXPECT_FALSE(cert("v1").verifySignatureOfHash(sig, digest, HashAlgorithm::sha256));
        EXPECT_TRUE(signer.verifySignature(sig, Bytes{'a', 'b', 'c'}, HashAlgorithm::sha256));
    }
    // Values at or above the modulus, and garbage, answer false.
    EXPECT_FALSE(signer.verifySignatureOfHash(Bytes(256, 0xFF), digest, HashAlgorithm::sha256));
    EXPECT_FALSE(signer.verifySignatureOfHash(Bytes(300, 0x01), digest, HashAlgorithm::sha256));
    EXPECT_FALSE(signer.verifySignatureOfHash(Bytes{}, digest, HashAlgorithm::sha256));
    // An EC key raises an error instead of answering false: the question cannot be decided, which
    // is different from a wrong signature.
    EXPECT_THROW(cert("ec").verifySignatureOfHash(Bytes(64, 1), digest, HashAlgorithm::sha256), CmsError);
}

// Covers one issuer step with verify, then the search over candidates and trusted certificates
// with verifyChain.
TEST(X509Chains, VerifyAndChainSearch) {
    const X509 ca = cert("ca"), signer = cert("signer"), v1 = cert("v1"), ca384 = cert("ca384"),
               signer384 = cert("signer384");
    const Instant now = currentInstant();
    EXPECT_NO_THROW(signer.verify(ca));
    EXPECT_THROW(signer.verify(v1), CmsError);
    const Instant later = signer.notAfter() + std::chrono::hours(24);
    try {
        signer.verify(ca, later);
        FAIL();
    } catch (const CmsError& e) {
        EXPECT_EQ(std::string(e.what()), "Certificate expired: " + formatInstant(signer.notAfter()));
    }
    try {
        signer.verify(ca, signer.notBefore() - std::chrono::seconds(1));
        FAIL();
    } catch (const CmsError& e) {
        EXPECT_EQ(std::string(e.what()), "Certificate not yet valid: " + formatInstant(signer.notBefore()));
    }
    // The last instant of the validity period still counts as valid.
    EXPECT_NO_THROW(signer.verify(ca, signer.notAfter()));

    // v1 did not issue the signer, so the search has to pass over it and go on to ca.
    auto chain = signer.verifyChain({v1, ca}, {ca}, now);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1], ca);
    // No candidates are needed when the trusted list itself holds the issuer.
    EXPECT_EQ(signer.verifyChain({}, {ca}, now).size(), 2u);
    // In the trusted list itself: alone, whatever the time.
    EXPECT_EQ(signer.verifyChain({}, {signer}, later).size(), 1u);
    // Issued under a SHA-384 CA.
    EXPECT_EQ(signer384.verifyChain({signer384, ca384}, {ca384}, now).size(), 2u);
    // Three ways to fail: the certificate has expired, the issuer is known but not trusted, and
    // there is nothing to search. All end in the same message, so the expiry text from verify does
    // not show up here.
    for (const auto& [candidates, trusted, at] : {std::tuple{std::vector<X509>{ca}, std::vector<X509>{ca}, later},
                                                  std::tuple{std::vector<X509>{ca, v1}, std::vector<X509>{ca384}, now},
                                                  std::tuple{std::vector<X509>{}, std::vector<X509>{}, now}}) {
        try {
            signer.verifyChain(candidates, trusted, at);
            ADD_FAILURE() << "chain found";
        } catch (const CmsError& e) {
            EXPECT_STREQ(e.what(), "No trusted certification chain found");
        }
    }
}
