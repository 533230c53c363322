/*
 * Checks how signature timestamps are read and verified in CMS envelopes and in PDF signatures.
 * Test tokens are made over a chosen signature value, embedded, and the result is run through the
 * real parsers in an isolate. Throughout, three outcomes are kept apart: the signer's own
 * signature stays valid, the token's fields are reported whenever it can be read, and
 * timestampVerified holds only for an intact token over the very signature that carries it.
 */
#include "signatures/analysis/document_cades.h"
#include "signatures/analysis/document_pades.h"

#include "analysis_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

const QByteArray kDocument = "Documento marcato temporalmente.\n";
// The test TSA's certificate serial, 0x75a.
const char* const kTsaSerial = "1882";

SignatureCades firstCades(const std::vector<std::uint8_t>& bytes) {
    auto [result, records] = parseAndValidateCadesInIsolate(bytes, LogLevel::FINE.value());
    // Throwing here ends the test with the parser's failure text, or "?" if it gave none, instead
    // of calling front() on an empty list.
    if (!result.document || result.document->signatures.empty())
        throw std::runtime_error("no signature: " + result.failure.value_or("?"));
    return result.document->signatures.front();
}

std::vector<SignaturePades> padesOf(const std::vector<std::uint8_t>& bytes) {
    auto [document, records] = parseAndValidatePadesInIsolate(bytes, LogLevel::FINE.value());
    return document.signatures;
}

// The token with the last byte of its signature value changed: its signature no longer verifies.
std::vector<std::uint8_t> brokenToken(std::vector<std::uint8_t> token) {
    // Flipping one bit keeps the length, so the surrounding DER still parses and only the
    // cryptographic check can fail. The token is taken by value, leaving the caller's copy intact,
    // and must not be empty.
    token.back() ^= 0x01;
    return token;
}

// Used for verified and unverified tokens alike, since the fields are expected in both. A failed
// ASSERT returns from this helper only; the calling test carries on.
void expectTokenFields(const SignatureAbstract& s, long serial) {
    EXPECT_TRUE(s.hasTimestamp);
    ASSERT_TRUE(s.tstSerial);
    // The serial is compared in decimal: 0x101 is expected as "257".
    EXPECT_EQ(s.tstSerial->toString(), std::to_string(serial));
    ASSERT_TRUE(s.genTime);
    // The tokens are made during the test run, so genTime must lie near the current time. The
    // absolute value tolerates a difference in either direction.
    const auto age = std::chrono::system_clock::now() - *s.genTime;
    EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(5));
    EXPECT_FALSE(s.tsaCertificates.empty());
}

}  // namespace

TEST(SignatureTimestamp, EnvelopeTokensAreVerifiedOnlyOverTheirOwnSignature) {
    const TestTsa& tsa = TestTsa::instance();
    const auto plain = p7m(kDocument, {"signer"});
    // A different document gives a different signature value, which supplies the wrong value for
    // the copied tokens.
    const auto other = p7m("another document\n", {"signer"});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        long serial;
        bool verified;
        bool tsaIdentified;
    };
    // The serial column names the token whose fields must be reported. In the decoy case that is
    // 0x105, not 0x104: the malformed first value is passed over, and the genuine token after it
    // is read but fails, because it covers another signature. The decoy's being over the right
    // signature must not lend it any credit.
    const Case cases[] = {
        {"own token", tsa.stamp(plain, 0x101), 0x101, true, true},
        // A genuine token, but over another signature's value.
        {"copied token", TestTsa::withToken(plain, tsa.token(TestTsa::signatureValue(other), 0x102)), 0x102, false,
         true},
        // A value that reads as signed data but not as a token (its certificate is not a
        // SEQUENCE), over this signature, then a genuine token copied from another one.
        {"decoy before a copied token",
         TestTsa::withTokens(
             plain, {TestTsa::withTsaCertificateByte(tsa.token(TestTsa::signatureValue(plain), 0x104), 0, 0x31),
                     tsa.token(TestTsa::signatureValue(other), 0x105)}),
         0x105, false, true},
        // Genuine tokens over this signature, but relying on SHA-1.
        {"token signed over SHA-1",
         TestTsa::withToken(plain, tsa.token(TestTsa::signatureValue(plain), 0x106, "sha256", "sha1")), 0x106, false,
         true},
        {"SHA-1 imprint", TestTsa::withToken(plain, tsa.token(TestTsa::signatureValue(plain), 0x107, "sha1")), 0x107,
         false, true},
        {"token whose signature is broken",
         TestTsa::withToken(plain, brokenToken(tsa.token(TestTsa::signatureValue(plain), 0x103))), 0x103, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The output name comes from the case name, "own token" giving analysis-tst-own-token.p7m,
        // so case names need to stay distinct.
        keepTestOutput(QStringLiteral("analysis-tst-%1.p7m").arg(QString(c.what).replace(' ', '-')),
                       asQByteArray(c.bytes));
        const SignatureCades s = firstCades(c.bytes);
        // An unsigned attribute changes nothing of the signer's own check.
        EXPECT_TRUE(s.valid);
        expectTokenFields(s, c.serial);
        EXPECT_EQ(s.timestampVerified, c.verified);
        // The TSA certificate counts as identified once the token's own signature checks out, even
        // if the token covers the wrong value or relies on SHA-1. With the broken signature it is
        // absent, although tsaCertificates is still filled.
        ASSERT_EQ(s.tsaCertificate.has_value(), c.tsaIdentified);
        if (s.tsaCertificate) {
            EXPECT_EQ(s.tsaCertificate->serialNumber().toString(), kTsaSerial);
        }
    }
    const SignatureCades none = firstCades(plain);
    EXPECT_FALSE(none.hasTimestamp);
    EXPECT_FALSE(none.timestampVerified);
}

TEST(SignatureTimestamp, PdfSignatureTokensAndATokenCopiedFromTheFirstSignature) {
    const TestCmsSigner signer("Anna Bianchi");
    StampingSigner first(signer, 0x201);
    const auto once = pdf::SignatureWriter::sign(pdf::PdfDocument::open(makeSamplePdf(1)),
                                                 visibleField("Signature1", 1, 50, 60), first);
    // Created only after the first signing, because it is handed first.lastSigned and until then
    // nothing had been signed. Its token therefore covers the first signature rather than the one
    // it is embedded in.
    StampingSigner copying(signer, 0x202, first.lastSigned);
    const auto twice =
        pdf::SignatureWriter::sign(pdf::PdfDocument::open(once), visibleField("Signature2", 1, 300, 500), copying);
    keepTestOutput("analysis-tst-copied.pdf", asQByteArray(twice));

    const std::vector<SignaturePades> found = padesOf(twice);
    ASSERT_EQ(found.size(), 2u);
    // The second signature was added to the already signed file, so this also shows that the first
    // one survives the addition.
    for (const SignaturePades& s : found)
        EXPECT_TRUE(s.valid) << s.name;
    expectTokenFields(found[0], 0x201);
    EXPECT_TRUE(found[0].timestampVerified);
    ASSERT_TRUE(found[0].tsaCertificate);
    EXPECT_EQ(found[0].tsaCertificate->serialNumber().toString(), kTsaSerial);
    // Its fields stay visible; only the check fails.
    expectTokenFields(found[1], 0x202);
    // The copied token is itself intact, so its TSA is still identified, as in the envelope case
    // above.
    EXPECT_TRUE(found[1].tsaCertificate);
    EXPECT_FALSE(found[1].timestampVerified);
}
