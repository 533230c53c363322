/*
 * Reads CMS messages through Pkcs7 and Pkcs7SignerInfo and compares the fields and verification
 * results with what openssl reports for the same bytes. Real messages are signed by TestPki with
 * varying options, while malformed or unusual shapes are put together by hand from DER pieces. The
 * usual path is fromDer(), then signersInfo(), then verifySignerInfo() with a list of trusted
 * certificates. That last call writes verified and verifiedBy into the signer object it is given,
 * so tests keep their own modifiable list of signers. An unconfirmed signature leaves verified
 * false, whereas a valid signature without a trusted chain throws.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "openssl_tool.h"
#include "signatures/cms/der.h"
#include "signatures/cms/pkcs7.h"
#include "signatures/cms/signature_exception.h"
#include "test_output.h"

using namespace cms;

namespace {

const QByteArray kContent = "Quillora test document\n";

// Takes the file name without its extension, so cert("ca") loads ca.pem.
X509 cert(const QString& name) { return X509::fromDer(TestPki::instance().tool().certificateDer(name + ".pem")); }

// What `openssl cms -cmsout -print` says about the signer infos of a message.
struct PrintedSigner {
    QString version;
    QString serial;  // empty for subject key identifier signers
    // Stays empty when the signer's printout has no UTCTIME line.
    QString signingTime;
};

std::vector<PrintedSigner> printedSigners(const Bytes& der) {
    const OpensslTool& t = TestPki::instance().tool();
    t.write("print.p7m", der);
    const QString text = QString::fromUtf8(t.run({"cms", "-cmsout", "-print", "-inform", "DER", "-in", "print.p7m"}));
    // Certificates are printed earlier in the text and have version, serial number and UTCTIME
    // lines too; cutting at the signer infos keeps them out.
    const QString signers = text.mid(text.indexOf("signerInfos:"));
    std::vector<PrintedSigner> out;
    for (const QString& line : signers.split('\n')) {
        const QString l = line.trimmed();
        // Matches the untrimmed line, because the exact eight-space indent marks the start of a
        // new signer; a more deeply nested version line does not match. The later lines are
        // attached to the signer opened last.
        if (line.startsWith("        version: ")) {
            out.push_back({l.mid(9), {}, {}});
        } else if (!out.empty() && l.startsWith("serialNumber: ")) {
            out.back().serial = l.mid(14);
        } else if (!out.empty() && l.startsWith("UTCTIME:")) {
            out.back().signingTime = l.mid(8);
        }
    }
    return out;
}

bool opensslVerifies(const Bytes& der, const QString& caFile, const QByteArray& detachedContent = {}) {
    const OpensslTool& t = TestPki::instance().tool();
    t.write("verify.p7m", der);
    // Without -noverify openssl also checks the certificate chain, up to the given CA file. The
    // fixed file names are overwritten by every call, so nothing should rely on them after the
    // next one.
    QStringList args{"cms",        "-verify", "-binary", "-inform", "DER",       "-in",
                     "verify.p7m", "-CAfile", caFile,    "-out",    "verify.out"};
    // A null array means the content is inside the message; anything else is written out and
    // passed through -content.
    if (!detachedContent.isNull()) {
        t.write("verify.content", detachedContent);
        args << "-content"
             << "verify.content";
    }
    return t.tryRun(args).exitCode == 0;
}

// Finds the signature value in the encoding and flips the lowest bit of its middle byte. Lengths
// and tags stay as they were, so the message still parses and only the signature is wrong. The
// signer must come from the same bytes, or the search finds nothing. The function returns void
// because ASSERT_NE needs that, and its failure ends only this helper, not the calling test.
void flipSignatureByte(Bytes& der, const Pkcs7SignerInfo& signer) {
    const Bytes sig = signer.signatureValue();
    const auto it = std::search(der.begin(), der.end(), sig.begin(), sig.end());
    ASSERT_NE(it, der.end());
    *(it + static_cast<std::ptrdiff_t>(sig.size() / 2)) ^= 0x01;
}

}  // namespace

TEST(Pkcs7Reading, AttachedMessageGivesTheFieldsOpensslPrints) {
    const TestPki& pki = TestPki::instance();
    const Bytes der = pki.sign(kContent, {"signer"}, {"-nodetach", "-certfile", "ca.pem", "-md", "sha256"});
    keepTestOutput("cms_attached_openssl.p7m", toQByteArray(der));
    const Pkcs7 p7 = Pkcs7::fromDer(der);

    EXPECT_EQ(p7.contentType(), "1.2.840.113549.1.7.2");
    EXPECT_EQ(p7.version(), BigInteger(1));
    ASSERT_EQ(p7.digestAlgorithms().size(), 1u);
    EXPECT_EQ(p7.digestAlgorithms()[0].oid(), "2.16.840.1.101.3.4.2.1");
    EXPECT_EQ(p7.encapsulatedContentType(), "1.2.840.113549.1.7.1");
    EXPECT_EQ(p7.encapsulatedContent(), Bytes(kContent.begin(), kContent.end()));
    EXPECT_EQ(p7.encapsulatedContentDigest(HashAlgorithm::sha256),
              digestOf(HashAlgorithm::sha256, Bytes(kContent.begin(), kContent.end())));
    const auto certs = p7.certificates();
    // The signer's certificate and the CA added through -certfile.
    ASSERT_EQ(certs.size(), 2u);
    EXPECT_TRUE(p7.crls().empty());

    auto signers = p7.signersInfo();
    const auto printed = printedSigners(der);
    ASSERT_EQ(signers.size(), 1u);
    ASSERT_EQ(printed.size(), 1u);
    // A reference into the list, so the result that verifySignerInfo stores further down is
    // visible through s.
    Pkcs7SignerInfo& s = signers[0];
    EXPECT_EQ(QString::fromStdString(s.version().toString()), printed[0].version);
    EXPECT_EQ(QString::fromStdString(s.serial().toString()), printed[0].serial);
    EXPECT_EQ(s.serial(), BigInteger(0x1234));
    ASSERT_TRUE(s.signingTime());
    EXPECT_EQ(opensslTime(*s.signingTime()), printed[0].signingTime);
    EXPECT_EQ(nameValueText(s.issuer(), "2.5.4.3"), std::optional<std::string>("Test CA"));
    EXPECT_EQ(s.digestAlgorithm(), HashAlgorithm::sha256);
    EXPECT_EQ(s.messageDigest(), digestOf(HashAlgorithm::sha256, Bytes(kContent.begin(), kContent.end())));
    // DER signed attributes: the rebuilt SET is the received [0] with its tag replaced.
    Bytes received = s.signedAttrs()->encodedBytes();
    // Signed attributes travel under the tag 0xA0, but the signature is computed over their
    // encoding as a SET, tag 0x31. Only the first byte differs.
    received[0] = 0x31;
    EXPECT_EQ(s.encodedSignedAttributes(), received);

    // openssl has to accept the message first; otherwise a failure below could come from the test
    // data and not from the reader.
    ASSERT_TRUE(opensslVerifies(der, "ca.pem"));
    p7.verifySignerInfo(s, {cert("ca")});
    EXPECT_TRUE(s.verified);
    ASSERT_TRUE(s.verifiedBy);
    EXPECT_EQ(*s.verifiedBy, cert("signer"));

    const std::string text = p7.toString();
    EXPECT_NE(text.find("  Content Type: signedData\n"), std::string::npos);
    EXPECT_NE(text.find("    - sha256\n"), std::string::npos);
    EXPECT_NE(text.find("    - X509\n      "), std::string::npos);
    // 4660 is the decimal form of the serial 0x1234 checked above.
    EXPECT_NE(text.find("  Serial: 4660\n"), std::string::npos);
    EXPECT_NE(text.find("    messageDigest: "), std::string::npos);
}

TEST(Pkcs7Reading, SignerVariantsAndDigests) {
    struct Case {
        const char* name;
        // The first name is also used to load the certificate expected in verifiedBy.
        QStringList signers;
        QStringList extra;
        // Base name of the trusted CA, used both for openssl's -CAfile and for the reader's own
        // check.
        QString ca;
        HashAlgorithm digest;
        // Signer info version: 3 when the signer is named by a subject key identifier, 1 when by
        // issuer and serial.
        int version;
    } cases[] = {
        {"sha384", {"signer"}, {"-md", "sha384"}, "ca", HashAlgorithm::sha384, 1},
        {"sha512", {"signer"}, {"-md", "sha512"}, "ca", HashAlgorithm::sha512, 1},
        {"subject key id", {"signer"}, {"-keyid"}, "ca", HashAlgorithm::sha256, 3},
        {"version 1 certificate", {"v1"}, {}, "ca", HashAlgorithm::sha256, 1},
        {"CA signed with SHA-384", {"signer384"}, {}, "ca384", HashAlgorithm::sha256, 1},
        {"detached", {"signer"}, {}, "ca", HashAlgorithm::sha256, 1},
        {"streamed BER", {"signer"}, {"-stream", "-nodetach"}, "ca", HashAlgorithm::sha256, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This case is recognised by its name in the table, so renaming it there would make the
        // message attached.
        const bool detached = QString(c.name) == "detached";
        QStringList extra = c.extra;
        // Messages are attached by default; the streamed case already carries the option and must
        // not get it twice.
        if (!detached && !extra.contains("-nodetach"))
            extra << "-nodetach";
        const Bytes der = TestPki::instance().sign(kContent, c.signers, extra);
        EXPECT_TRUE(opensslVerifies(der, c.ca + ".pem", detached ? kContent : QByteArray()));
        const Pkcs7 p7 = Pkcs7::fromDer(der);
        auto signers = p7.signersInfo();
        ASSERT_EQ(signers.size(), 1u);
        EXPECT_EQ(signers[0].version(), BigInteger(c.version));
        // A signer named by key identifier has no serial number, and the reader reports that as
        // zero.
        EXPECT_EQ(signers[0].serial().isZero(), c.version == 3);
        EXPECT_EQ(signers[0].digestAlgorithm(), c.digest);
        EXPECT_EQ(p7.encapsulatedContent().has_value(), !detached);
        if (!detached) {
            EXPECT_EQ(p7.encapsulatedContent(), Bytes(kContent.begin(), kContent.end()));
        }
        // This also succeeds for the detached case, where no content is supplied to the reader. A
        // true result therefore speaks for the signature over the signed attributes, not for a
        // comparison with the content.
        p7.verifySignerInfo(signers[0], {cert(c.ca)});
        EXPECT_TRUE(signers[0].verified);
        ASSERT_TRUE(signers[0].verifiedBy);
        EXPECT_EQ(*signers[0].verifiedBy, cert(c.signers[0]));

        Bytes broken = der;
        flipSignatureByte(broken, signers[0]);
        const Pkcs7 bad = Pkcs7::fromDer(broken);
        auto badSigners = bad.signersInfo();
        // A signature that does not match is not an exception: the call returns normally, with
        // verified false and verifiedBy empty.
        bad.verifySignerInfo(badSigners[0], {cert(c.ca)});
        EXPECT_FALSE(badSigners[0].verified);
        EXPECT_FALSE(badSigners[0].verifiedBy);
    }
}

TEST(Pkcs7Reading, SeveralSignersWithAnEllipticCurveOne) {
    const Bytes der = TestPki::instance().sign(kContent, {"signer", "ec", "v1"}, {"-nodetach", "-certfile", "ca.pem"});
    EXPECT_TRUE(opensslVerifies(der, "ca.pem"));
    const Pkcs7 p7 = Pkcs7::fromDer(der);
    auto signers = p7.signersInfo();
    ASSERT_EQ(signers.size(), 3u);
    const auto printed = printedSigners(der);
    ASSERT_EQ(printed.size(), 3u);
    // Both sides list the signers in the order they have in the encoded SET, so they can be
    // compared by index.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(QString::fromStdString(signers[i].serial().toString()), printed[i].serial);
    // openssl sorts the SET; find each signer by its serial.
    auto bySerial = [&](std::int64_t serial) -> Pkcs7SignerInfo& {
        for (auto& s : signers)
            if (s.serial() == BigInteger(serial))
                return s;
        throw std::runtime_error("signer not found");
    };
    // The elliptic curve signer is in this loop too, so an exception for it would end the test
    // before the RSA results are looked at.
    for (auto& s : signers)
        p7.verifySignerInfo(s, {cert("ca")});
    EXPECT_TRUE(bySerial(0x1234).verified);
    EXPECT_EQ(*bySerial(0x1234).verifiedBy, cert("signer"));
    // ECDSA is not checked: the signer stays unverified without a failure.
    EXPECT_EQ(bySerial(0x77).signatureAlgorithmOid(), "1.2.840.10045.4.3.2");
    EXPECT_FALSE(bySerial(0x77).verified);
    EXPECT_TRUE(bySerial(0x99).verified);
    EXPECT_EQ(*bySerial(0x99).verifiedBy, cert("v1"));
}

TEST(Pkcs7Reading, SubjectKeyIdSignerSkipsEllipticCurveCandidates) {
    // The EC certificate comes first: it cannot be the RSA signer and must not fail the check.
    const Bytes der =
        TestPki::instance().sign(kContent, {"signer"}, {"-nodetach", "-keyid", "-nocerts", "-certfile", "ec.pem"});
    const Pkcs7 p7 = Pkcs7::fromDer(der);
    // -nocerts drops the signer's certificate but not the one from -certfile, so the EC
    // certificate is left alone in the message.
    ASSERT_EQ(p7.certificates().size(), 1u);
    // Rebuild with the EC certificate before the signer's.
    const Bytes withSigner =
        TestPki::instance().sign(kContent, {"signer"}, {"-nodetach", "-keyid", "-certfile", "ec.pem"});
    const Pkcs7 both = Pkcs7::fromDer(withSigner);
    const auto certs = both.certificates();
    ASSERT_EQ(certs.size(), 2u);
    auto signers = both.signersInfo();
    // A key identifier gives no issuer and serial to look up, so the signer has to be found among
    // both certificates. The result must name the RSA one, and the EC one must not cause a throw.
    both.verifySignerInfo(signers[0], {cert("ca")});
    EXPECT_TRUE(signers[0].verified);
    EXPECT_EQ(*signers[0].verifiedBy, cert("signer"));
}

TEST(Pkcs7Reading, UnverifiedAndFailingChecks) {
    const TestPki& pki = TestPki::instance();
    // The signer's certificate is not in the message: nothing names it.
    {
        // Only the v1 certificate is in the message. The CA is trusted, but with no certificate
        // for the signer the check ends unverified and does not throw.
        const Pkcs7 p7 =
            Pkcs7::fromDer(pki.sign(kContent, {"signer"}, {"-nodetach", "-nocerts", "-certfile", "v1.pem"}));
        auto s = p7.signersInfo();
        p7.verifySignerInfo(s[0], {cert("ca")});
        EXPECT_FALSE(s[0].verified);
    }
    // No signed attributes: no signing time, no message digest, not verified.
    {
        // With -noattr openssl signs the content directly, so there is no attribute set to read or
        // verify. The reader returns empty values and leaves the signer unverified.
        const Pkcs7 p7 = Pkcs7::fromDer(pki.sign(kContent, {"signer"}, {"-nodetach", "-noattr"}));
        auto s = p7.signersInfo();
        EXPECT_FALSE(s[0].signingTime());
        EXPECT_FALSE(s[0].messageDigest());
        EXPECT_TRUE(s[0].signedAttributes().empty());
        p7.verifySignerInfo(s[0], {cert("ca")});
        EXPECT_FALSE(s[0].verified);
    }
    // SHA-1 under the plain rsaEncryption label, as `openssl cms -sign -md sha1` writes it.
    {
        const Pkcs7 p7 = Pkcs7::fromDer(pki.sign(kContent, {"signer"}, {"-nodetach", "-md", "sha1"}));
        auto s = p7.signersInfo();
        // The rsaEncryption OID does not name a digest, so SHA-1 is known only from the separate
        // digest algorithm field.
        EXPECT_EQ(s[0].signatureAlgorithmOid(), "1.2.840.113549.1.1.1");
        EXPECT_EQ(s[0].digestAlgorithm(), HashAlgorithm::sha1);
        p7.verifySignerInfo(s[0], {cert("ca")});
        EXPECT_FALSE(s[0].verified);
        EXPECT_FALSE(s[0].verifiedBy);
    }
    // A valid signature without a trusted chain fails with 003-SE.
    {
        const Pkcs7 p7 = Pkcs7::fromDer(pki.sign(kContent, {"signer"}, {"-nodetach"}));
        auto s = p7.signersInfo();
        // A try block is used because the code and the message are both checked. FAIL() leaves the
        // test if nothing is thrown.
        try {
            p7.verifySignerInfo(s[0], {cert("ca384")});
            FAIL() << "no failure";
        } catch (const SignatureException& e) {
            EXPECT_EQ(e.code(), "003-SE");
            EXPECT_EQ(e.message(), "No trusted certification chain found");
        }
        // The signature itself matched, but verified must not be set before a chain has been
        // found.
        EXPECT_FALSE(s[0].verified);
        // The signer certificate itself may be the trusted one.
        p7.verifySignerInfo(s[0], {cert("signer")});
        // The same signer object is used again after the failed attempt, so an earlier exception
        // does not prevent a later success.
        EXPECT_TRUE(s[0].verified);
    }
}

TEST(Pkcs7Reading, NestedMessagesUnwrapLevelByLevel) {
    const TestPki& pki = TestPki::instance();
    const Bytes inner = pki.sign(kContent, {"signer"}, {"-nodetach"});
    const Bytes outer = pki.sign(toQByteArray(inner), {"v1"}, {"-nodetach"});
    const Pkcs7 p7 = Pkcs7::fromDer(outer);
    // The content of the outer message is itself a complete CMS message, so it can go straight
    // back into fromDer(). The dereference depends on -nodetach.
    const Pkcs7 level2 = Pkcs7::fromDer(*p7.encapsulatedContent());
    EXPECT_EQ(level2.encapsulatedContent(), Bytes(kContent.begin(), kContent.end()));
    EXPECT_EQ(p7.signersInfo()[0].serial(), BigInteger(0x99));
    EXPECT_EQ(level2.signersInfo()[0].serial(), BigInteger(0x1234));
}

TEST(Pkcs7Reading, ShapesThatAreNotSignedData) {
    const Bytes data = der::oid(kOidData);
    const Bytes signedDataOid = der::oid(kOidSignedData);
    const Bytes one = der::integer(1);
    const Bytes emptySet = der::set({});
    // Wraps type and encap as SEQUENCE { type, [0] { SEQUENCE { 1, {}, encap } } }. The signer
    // info set is left out entirely, so these messages also show that the reader copes without it.
    auto message = [&](const Bytes& type, const Bytes& encap) {
        const Bytes sd = der::sequence({one, emptySet, encap});
        const Bytes content = der::element(0xA0, sd);
        return der::sequence({type, content});
    };
    const Bytes detachedEncap = der::sequence({data});
    try {
        // The body is a well-formed SignedData and only the outer type says id-data, so the error
        // has to come from the type check and quote that OID.
        Pkcs7::fromDer(message(data, detachedEncap));
        FAIL();
    } catch (const CmsError& e) {
        EXPECT_STREQ(e.what(), "Not a Pkcs7 signature message (1.2.840.113549.1.7.1)");
    }
    // Minimal SignedData: no certificates, CRLs or signers; detached.
    const Pkcs7 empty = Pkcs7::fromDer(message(signedDataOid, detachedEncap));
    EXPECT_FALSE(empty.encapsulatedContent());
    EXPECT_TRUE(empty.certificates().empty());
    EXPECT_TRUE(empty.crls().empty());
    EXPECT_TRUE(empty.signersInfo().empty());

    const Bytes x = der::octetString(Bytes{'x'});
    // Tag 0xA1 is 161 and the expected [0] is 0xA0, or 160, which are the numbers in the message
    // below.
    const Bytes tagged1 = der::element(0xA1, x);
    try {
        Pkcs7::fromDer(message(signedDataOid, der::sequence({data, tagged1}))).encapsulatedContent();
        FAIL();
    } catch (const CmsError& e) {
        EXPECT_STREQ(e.what(), "Unexpected tag 161 (expecting 160)");
    }
    try {
        // Here the INTEGER stands where the [0] or OCTET STRING belongs, so the error names the
        // element type instead of a tag number.
        Pkcs7::fromDer(message(signedDataOid, der::sequence({data, one}))).encapsulatedContent();
        FAIL();
    } catch (const CmsError& e) {
        EXPECT_STREQ(e.what(), "Invalid content element type: INTEGER");
    }
    // eContent as a bare OCTET STRING is read too.
    EXPECT_EQ(Pkcs7::fromDer(message(signedDataOid, der::sequence({data, x}))).encapsulatedContent(), Bytes{'x'});
    // Content that is not a SEQUENCE fails before the type is looked at.
    const Bytes notSeq = der::sequence({data, der::element(0xA0, one)});
    EXPECT_THROW(Pkcs7::fromDer(notSeq), CmsError);
}

TEST(Pkcs7Reading, SigningTimeMustBeUtcTime) {
    // SignerInfo with a GeneralizedTime signing time, no certificates.
    const Bytes attrType = der::oid("1.2.840.113549.1.9.5");
    // Tag 0x18 is GeneralizedTime, and the text reads 1 January 2051, 00:00:00 UTC. The value is a
    // valid time, so the rejection is due to its type.
    const Bytes gt =
        der::element(0x18, Bytes{'2', '0', '5', '1', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'});
    const Bytes values = der::set({gt});
    const Bytes attr = der::sequence({attrType, values});
    // The attribute sits directly inside [0], because the tag replaces that of the SET; there is
    // no 0x31 element in between.
    const Bytes signedAttrs = der::element(0xA0, attr);
    const Bytes sha = der::oid("2.16.840.1.101.3.4.2.1");
    const Bytes digestAlg = der::sequence({sha});
    const Bytes rsa = der::oid("1.2.840.113549.1.1.11");
    const Bytes sigAlg = der::sequence({rsa});
    const Bytes three = der::integer(3);
    // Tag 0x80 is a primitive [0], the key identifier form of the signer's identity, which goes
    // with version 3 above.
    const Bytes ski = der::element(0x80, Bytes{1, 2});
    const Bytes sig = der::octetString(Bytes(4, 0));
    // Construction succeeds although the signing time is unusable, because attribute values are
    // interpreted only when asked for.
    const Pkcs7SignerInfo s(Asn1Element::parse(der::sequence({three, ski, digestAlg, signedAttrs, sigAlg, sig})));
    EXPECT_TRUE(s.serial().isZero());
    EXPECT_THROW(s.signingTime(), CmsError);
    // An absent attribute gives an empty result, unlike the signing time, which is present with
    // the wrong type and throws.
    EXPECT_FALSE(s.messageDigest());
    const Bytes noSig = der::sequence({three, ski, digestAlg, signedAttrs, sigAlg});
    // The signature value is mandatory, so its absence is detected by the constructor and not by a
    // later getter.
    EXPECT_THROW(Pkcs7SignerInfo(Asn1Element::parse(noSig)), CmsError);
}
