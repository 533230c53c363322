/*
 * Assembles CMS signature envelopes and timestamped-data files from ready-made parts and checks
 * the result two ways: against exact DER bytes and by passing it to the openssl command line.
 * Keys, signatures and tokens come from the shared TestPki instance, whose tool writes and reads
 * files by name, so a test can read back what an earlier openssl call left there. In the envelope
 * tests a detached CMS stands for the signing service's reply. Its certificates and signer infos
 * are added to the builder first, and build() then joins them to the content.
 */
#include <gtest/gtest.h>

#include "openssl_tool.h"
#include "signatures/cms/der.h"
#include "signatures/cms/pkcs7_builder.h"
#include "signatures/cms/timestamped_data_builder.h"
#include "test_output.h"

using namespace cms;

namespace {

const QByteArray kContent = "Contratto di prova\n";

Bytes bytesOf(const QByteArray& b) { return Bytes(b.begin(), b.end()); }

// `openssl cms -verify -binary -noverify`: signatures and content digests only.
OpensslTool::Result opensslVerify(const Bytes& der, const QString& name, const QByteArray& detached = {}) {
    const OpensslTool& t = TestPki::instance().tool();
    t.write(name, der);
    // -binary stops openssl from translating line endings, which would change both the digest
    // input and the extracted bytes. The extracted content goes to the input name plus ".out", so
    // two messages in one test need different names.
    QStringList args{"cms", "-verify", "-binary", "-noverify", "-inform", "DER", "-in", name, "-out", name + ".out"};
    // The test is for null, not for empty: the default argument is a null QByteArray and means an
    // attached message, while an empty but non-null array would still be passed as detached
    // content.
    if (!detached.isNull()) {
        t.write(name + ".content", detached);
        args << "-content" << name + ".content";
    }
    return t.tryRun(args);
}

// The signing service's answer: a detached CMS over the content.
Pkcs7 serviceCms(const QByteArray& content, const QString& signer) {
    // Without -nodetach the content stays out of the message. -certfile adds the CA certificate
    // next to the signer's own, so this reply carries two certificates.
    return Pkcs7::fromDer(TestPki::instance().sign(content, {signer}, {"-certfile", "ca.pem"}));
}

}  // namespace

TEST(Pkcs7Builder, AttachedEnvelopeFromServiceCmsPassesOpenssl) {
    const Pkcs7 service = serviceCms(kContent, "signer");
    Pkcs7Builder builder;
    for (const X509& c : service.certificates())
        builder.certificates.push_back(c);
    builder.addSignerInfoSet(*service.signerInfoSet());
    // The content must be the very bytes the service signed, because the copied signer info
    // already holds their digest.
    const Pkcs7 built = builder.build(bytesOf(kContent));
    const Bytes der = built.contentInfo().encodedBytes();
    keepTestOutput("cms_builder_attached.p7m", toQByteArray(der));

    const auto r = opensslVerify(der, "built_attached.p7m");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(TestPki::instance().tool().read("built_attached.p7m.out"), bytesOf(kContent));
    EXPECT_EQ(built.encapsulatedContent(), bytesOf(kContent));
    // Certificates and signer infos are copied byte for byte.
    EXPECT_EQ(built.certificates(), service.certificates());
    // The signature was made before the envelope existed, so re-encoding the signer info could
    // invalidate it. Comparing the encoded bytes shows that it was carried over unchanged.
    EXPECT_EQ(built.signersInfo()[0].sequence().encodedBytes(), service.signersInfo()[0].sequence().encodedBytes());
    // Digest algorithms are written without parameters.
    const Bytes expectedAlg = der::sequence({der::oid("2.16.840.1.101.3.4.2.1")});
    // Child 1 of SignedData is the digestAlgorithms set, after the version at child 0. The
    // expected entry is a SEQUENCE holding only the SHA-256 OID, with no NULL after it.
    EXPECT_EQ(built.signedData().child(1).encodedBytes(), der::set({expectedAlg}));
}

TEST(Pkcs7Builder, ParallelSignatureKeepsTheExistingSignerFirst) {
    const TestPki& pki = TestPki::instance();
    const Pkcs7 existing = Pkcs7::fromDer(pki.sign(kContent, {"v1"}, {"-nodetach"}));
    const Pkcs7 service = serviceCms(kContent, "signer");
    Pkcs7Builder builder;
    // The dereference relies on -nodetach above, which puts the content inside the message. The
    // service signs the same kContent, so one copy of the content serves both signers.
    const Bytes content = *existing.encapsulatedContent();
    for (const X509& c : existing.certificates())
        builder.certificates.push_back(c);
    builder.crls.emplace_back(Asn1Element::parse(pki.crl()));
    // The order of the two addSignerInfoSet calls decides the order of the signers in the result:
    // the existing one (serial 0x99) has to go in before the service's (0x1234).
    builder.addSignerInfoSet(*existing.signerInfoSet());
    for (const X509& c : service.certificates())
        builder.certificates.push_back(c);
    builder.addSignerInfoSet(*service.signerInfoSet());
    const Pkcs7 built = builder.build(content);
    const Bytes der = built.contentInfo().encodedBytes();
    keepTestOutput("cms_builder_parallel.p7m", toQByteArray(der));

    const auto r = opensslVerify(der, "built_parallel.p7m");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto signers = built.signersInfo();
    ASSERT_EQ(signers.size(), 2u);
    EXPECT_EQ(signers[0].serial(), BigInteger(0x99));
    EXPECT_EQ(signers[1].serial(), BigInteger(0x1234));
    // Both signers use SHA-256, yet two entries are expected: the builder adds one per signer info
    // and does not merge equal algorithms.
    EXPECT_EQ(built.digestAlgorithms().size(), 2u);
    // One certificate from the existing message (v1) plus two from the service (signer and CA).
    EXPECT_EQ(built.certificates().size(), 3u);
    ASSERT_EQ(built.crls().size(), 1u);
    // Reads the file that opensslVerify wrote above, so it has to run after that call.
    const QString printed = QString::fromUtf8(
        TestPki::instance().tool().run({"cms", "-cmsout", "-print", "-inform", "DER", "-in", "built_parallel.p7m"}));
    EXPECT_TRUE(printed.contains("d.crl:")) << printed.toStdString();
    // verifySignerInfo records its outcome in the signer passed to it, so the const list is copied
    // into two modifiable objects.
    auto s0 = signers[0], s1 = signers[1];
    X509 ca = X509::fromDer(pki.tool().certificateDer("ca.pem"));
    built.verifySignerInfo(s0, {ca});
    built.verifySignerInfo(s1, {ca});
    EXPECT_TRUE(s0.verified);
    EXPECT_TRUE(s1.verified);
}

TEST(Pkcs7Builder, NestedEnvelopeUnwrapsLevelByLevel) {
    const Bytes inner = TestPki::instance().sign(kContent, {"v1"}, {"-nodetach"});
    // The service signs the complete DER of the inner message, which makes that encoding the
    // content of the outer envelope.
    const Pkcs7 service = serviceCms(toQByteArray(inner), "signer");
    Pkcs7Builder builder;
    builder.certificates = service.certificates();
    builder.addSignerInfoSet(*service.signerInfoSet());
    const Bytes outer = builder.build(inner).contentInfo().encodedBytes();
    keepTestOutput("cms_builder_nested.p7m", toQByteArray(outer));
    // A failure here must end the test, since the next step reads the file this call extracts.
    auto r = opensslVerify(outer, "built_nested.p7m");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const Bytes level1 = TestPki::instance().tool().read("built_nested.p7m.out");
    EXPECT_EQ(level1, inner);
    r = opensslVerify(level1, "built_nested_inner.p7m");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(TestPki::instance().tool().read("built_nested_inner.p7m.out"), bytesOf(kContent));
}

TEST(Pkcs7Builder, DetachedAndEmptyShapes) {
    // Without content and pieces: { 1, {}, { id-data }, {} }.
    const Pkcs7 empty = Pkcs7Builder().build();
    const Bytes expectedSd =
        der::sequence({der::integer(1), der::set({}), der::sequence({der::oid(kOidData)}), der::set({})});
    // Empty certificate and CRL lists leave no element behind, whereas the digest algorithm and
    // signer info sets are written even when empty.
    EXPECT_EQ(empty.signedData().encodedBytes(), expectedSd);
    EXPECT_FALSE(empty.encapsulatedContent());

    // Detached, with the service's signer: openssl checks it against the content.
    const Pkcs7 service = serviceCms(kContent, "signer");
    Pkcs7Builder detached;
    detached.certificates = service.certificates();
    detached.addSignerInfoSet(*service.signerInfoSet());
    const auto r = opensslVerify(detached.build().contentInfo().encodedBytes(), "built_detached.p7m", kContent);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    struct Case {
        std::size_t size;
        // Worked example for 200 bytes: the OCTET STRING header is 04 81 C8, three bytes, so [0]
        // holds 203 bytes and starts A0 81 CB. For 70000 (0x11170) the inner header takes five
        // bytes, so the outer length is 70005, or 0x11175.
        Bytes prefix;  // eContent [0] header and OCTET STRING header
    } cases[] = {{0, {0xA0, 0x02, 0x04, 0x00}},
                 {200, {0xA0, 0x81, 0xCB, 0x04, 0x81, 0xC8}},
                 {70000, {0xA0, 0x83, 0x01, 0x11, 0x75, 0x04, 0x83, 0x01, 0x11, 0x70}}};
    for (const Case& c : cases) {
        Pkcs7Builder b;
        const Bytes content(c.size, 'x');
        // enclose() gets only the size, so the bytes that precede the content can be produced
        // without the content itself. Their tail is compared, as earlier fields come first.
        const Bytes before = b.enclose(content.size()).before;
        const Bytes head(before.end() - static_cast<std::ptrdiff_t>(c.prefix.size()), before.end());
        EXPECT_EQ(head, c.prefix) << c.size;
        const Pkcs7 built = b.build(content);
        EXPECT_EQ(built.encapsulatedContent(), Bytes(c.size, 'x'));
        // Version, digest algorithms, encapsulated content and signer infos.
        EXPECT_EQ(built.signedData().children().size(), 4u);
    }
}

TEST(Pkcs7Builder, SignerInfoWithoutSignatureFailsAfterBeingAppended) {
    // This signer info ends after its digest algorithm, so the signature algorithm and value are
    // absent.
    const Bytes bad =
        der::sequence({der::integer(1), der::sequence({}), der::sequence({der::oid("2.16.840.1.101.3.4.2.1")})});
    const Asn1Element set = Asn1Element::parse(der::set({bad}));
    Pkcs7Builder b;
    EXPECT_THROW(b.addSignerInfoSet(set), CmsError);
    // The element is stored before the failing read and the digest algorithm only after it, so a
    // builder that has thrown still holds the signer info but no matching algorithm.
    EXPECT_EQ(b.signerInfos.size(), 1u);
    EXPECT_TRUE(b.digestAlgorithms.empty());
}

TEST(TimestampedDataBuilder, ReproducesTheDocumentedLayout) {
    // A document of 3 bytes and a token of 1,000 bytes.
    Bytes token{0x30, 0x82, 0x03, 0xE4};
    // The header announces 0x03E4 = 996 content bytes, which with its own four bytes makes 1000.
    token.resize(1000, 0x5A);
    const Bytes document{'a', 'b', 'c'};
    const Bytes tsd = TimestampedDataBuilder().build(document, token);

    // Lengths grow from the inside out: the 1000-byte token gives 03 E8 here, and these 1004 bytes
    // give 03 EC in the [0] element around them.
    Bytes item9{0x30, 0x82, 0x03, 0xE8};
    item9.insert(item9.end(), token.begin(), token.end());
    Bytes item7{0xA0, 0x82, 0x03, 0xEC};
    item7.insert(item7.end(), item9.begin(), item9.end());
    Bytes item4Content{0x02, 0x01, 0x01, 0x04, 0x03, 'a', 'b', 'c'};
    item4Content.insert(item4Content.end(), item7.begin(), item7.end());
    const Bytes item4 = der::element(0x30, item4Content);
    const Bytes item3 = der::element(0xA0, item4);
    const Bytes item2 = der::oid("1.2.840.113549.1.9.16.1.31");
    EXPECT_EQ(tsd, der::sequence({item2, item3}));
    EXPECT_EQ(Bytes(item2.begin(), item2.end()),
              (Bytes{0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x01, 0x1F}));
    EXPECT_EQ(tsd, TimestampedDataBuilder().build(document, token));

    // An empty document gives 04 00 after the version.
    const Bytes emptyDoc = TimestampedDataBuilder().build(Bytes{}, token);
    // Offset 25 is the outer header (4), the OID (13), the [0] header (4) and the inner SEQUENCE
    // header (4).
    EXPECT_EQ(Bytes(emptyDoc.begin() + 25, emptyDoc.begin() + 30), (Bytes{0x02, 0x01, 0x01, 0x04, 0x00}));
    // Three unusable tokens: no bytes at all, a header announcing five length bytes that do not
    // follow, and a token one byte shorter than its header says.
    EXPECT_THROW(TimestampedDataBuilder().build(document, Bytes{}), CmsError);
    EXPECT_THROW(TimestampedDataBuilder().build(document, Bytes{0x30, 0x85}), CmsError);
    EXPECT_THROW(TimestampedDataBuilder().build(document, Bytes(token.begin(), token.end() - 1)), CmsError);

    const Asn1Element seq = Asn1Element::parse(der::sequence({der::integer(7)}));
    // The explicit tag wraps the whole element, so the length grows from 3 to 5; the implicit tag
    // replaces 0x30 and keeps the length.
    EXPECT_EQ(TimestampedDataBuilder::explicitTag(seq), (Bytes{0xA0, 0x05, 0x30, 0x03, 0x02, 0x01, 0x07}));
    EXPECT_EQ(TimestampedDataBuilder::implicitTag(seq), (Bytes{0xA0, 0x03, 0x02, 0x01, 0x07}));
}

TEST(TimestampedDataBuilder, OpensslReadsTheTsdAndVerifiesItsToken) {
    const TestPki& pki = TestPki::instance();
    const OpensslTool& t = pki.tool();
    const QByteArray document = "Documento da marcare\n";
    const Bytes token = pki.timestampToken(document);
    const Bytes tsd = TimestampedDataBuilder().build(bytesOf(document), token);
    keepTestOutput("timestamped_data.tsd", toQByteArray(tsd));
    t.write("built.tsd", tsd);
    const QString parsed = QString::fromUtf8(t.run({"asn1parse", "-inform", "DER", "-in", "built.tsd", "-i"}));
    // openssl prints the name if its object table knows this OID and the dotted number otherwise,
    // so either form is accepted.
    EXPECT_TRUE(parsed.contains("id-smime-ct-timestampedData") || parsed.contains("1.2.840.113549.1.9.16.1.31"))
        << parsed.toStdString();

    // The token inside the evidence, read back, is byte-equal and passes `openssl ts -verify`.
    const Asn1Element info = Asn1Element::parse(tsd);
    EXPECT_EQ(info.child(0).oid(), kOidTimestampedData);
    // The [0] around the body is explicit, so its content is parsed as an element of its own.
    const Asn1Element body = info.child(1).parseContent();
    EXPECT_EQ(body.child(0).integer(), BigInteger(1));
    EXPECT_EQ(body.child(1).octets(), bytesOf(document));
    // Path to the token: the [0] evidence, its first SEQUENCE, then that sequence's first element.
    const Asn1Element timeStamp = body.child(2).child(0).child(0);
    EXPECT_EQ(timeStamp.encodedBytes(), token);
    t.write("tsd_token.der", timeStamp.encodedBytes());
    t.write("tsd_document", document);
    // -token_in tells openssl that the input is a bare token, not a full timestamp response. The
    // TSA certificate is supplied as an untrusted helper for building the chain to the CA.
    const auto r = t.tryRun({"ts", "-verify", "-token_in", "-in", "tsd_token.der", "-data", "tsd_document", "-CAfile",
                             "ca.pem", "-untrusted", "tsa.pem"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
}
