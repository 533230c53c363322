/*
 * Checks two things a signature's displayed status rests on: the letters SignatureVerification
 * derives from a certificate's service verdict, and the lookups by which a DocumentSignature finds
 * that verdict. The first test feeds hand-built CertChain elements to the three check functions.
 * The second fills the certificateCache of the DocumentsSignatures singleton directly, then reads
 * it back through the getters, so the cache entries must be in place before a getter is called.
 * Both end at the same rule: an empty element, meaning no verdict, turns even a locally valid
 * signature into "F".
 */
#include "core/models/document_signature.h"
#include "signatures/analysis/documents_signatures.h"

#include "clean_state.h"

#include <gtest/gtest.h>

namespace {

CertChain element(const QString& status, const QString& revocation, const QString& reason, const QString& validity,
                  const std::optional<QString>& serial = QStringLiteral("4660")) {
    CertChain e;
    e.status = status;
    e.revocation = revocation;
    e.revocationReason = reason;
    e.validity = validity;
    e.serialNumber = serial;
    return e;
}

using SignatureStatus = CleanStateTest;

}  // namespace

TEST_F(SignatureStatus, LettersOfTheLocalCheckAndTheCertificateVerdict) {
    struct Case {
        const char* what;
        bool analysed;
        bool valid;
        CertChain element;
        const char* validity;
        bool reliable;
        const char* result;
    };
    // The two letter columns are separate alphabets: a certificate on hold has validity "H" and
    // result "U", while an indeterminate one has validity "U" and result "F". Reliability
    // separates cases that share a validity letter. "E" gives "U" when the element is reliable but
    // "F" when its status is FAILED, and "U" gives "NV" when reliable but "F" otherwise. A
    // signature that was not analysed stays "NV" however good its certificate is.
    const Case cases[] = {
        {"not analysed", false, false, element("PASSED", "GOOD", "", "VALID"), "S", true, "NV"},
        {"not analysed, even when valid", false, true, element("PASSED", "GOOD", "", "VALID"), "S", true, "NV"},
        {"good", true, true, element("PASSED", "GOOD", "", "VALID"), "S", true, "S"},
        {"revoked", true, true, element("PASSED", "REVOKED", "keyCompromise", "VALID"), "C", true, "F"},
        {"on hold", true, true, element("PASSED", "REVOKED", "certificateHold", "VALID"), "H", true, "U"},
        {"indeterminate", true, true, element("INDETERMINATE", "", "", ""), "U", false, "F"},
        {"no element", true, true, CertChain(), "U", false, "F"},
        {"expired", true, true, element("PASSED", "GOOD", "", "INVALID"), "E", true, "U"},
        {"failed and invalid", true, true, element("FAILED", "GOOD", "", "INVALID"), "E", false, "F"},
        {"passed without revocation", true, true, element("PASSED", "", "", "VALID"), "U", false, "F"},
        {"passed, good, validity unknown", true, true, element("PASSED", "GOOD", "", ""), "U", true, "NV"},
        {"not valid", true, false, element("PASSED", "GOOD", "", "VALID"), "S", true, "F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SignatureVerification v{c.analysed, c.valid};
        // Validity and reliability are asked of the class with the element alone, so they cannot
        // depend on the two flags. Only checkResult combines the flags with the certificate, which
        // is why the "not valid" row still expects "S" here and "F" below.
        EXPECT_EQ(SignatureVerification::checkValidity(c.element), c.validity);
        EXPECT_EQ(SignatureVerification::checkReliability(c.element), c.reliable);
        EXPECT_EQ(v.checkResult(c.element), c.result);
    }
}

TEST_F(SignatureStatus, LookupsFindTheVerdictOfTheCertificateItself) {
    auto named = [](const QString& serial, const QString& given, const QString& sur, const QString& common) {
        CertChain e = element("PASSED", "GOOD", "", "VALID", serial);
        e.givenName = given;
        e.surName = sur;
        e.commonName = common;
        e.issuerSN = QStringLiteral("1");
        return e;
    };
    auto& cache = DocumentsSignatures::instance().certificateCache;
    cache.push_back(
        Cert{"KEY-A", "4660", {named("4660", "Mario", "Rossi", "Mario Rossi"), named("1", "", "", "CA A")}, {}});
    // This entry repeats serial 4660 under another key, so a lookup by serial alone would stop at
    // KEY-A and report the wrong person.
    cache.push_back(Cert{"KEY-B", "4660", {named("4660", "Anna", "", "Anna Bianchi")}, {}});
    cache.push_back(Cert{"TSA-KEY", "42", {named("42", "", "", "Test TSA")}, {}});
    cache.push_back(Cert{"KEY-7", "7", {CertChain()}, {}});  // not judged by the service

    DocumentSignature a;
    a.serialNumber = "4660";
    a.certKey = "KEY-A";
    // The timestamp certificate has its own serial and key pair, looked up independently of the
    // signer's pair in the same cache.
    a.tsaSerialNumber = "42";
    a.tsaCertKey = "TSA-KEY";
    EXPECT_EQ(a.getSignerName(), "Mario Rossi");
    EXPECT_EQ(a.getCert().commonName, "Mario Rossi");
    EXPECT_EQ(a.getTimestampCert().commonName, "Test TSA");
    // The issuer is searched by serial within the chain cached for this signature's certificate.
    // The result may be absent, so it is asserted before being dereferenced.
    ASSERT_TRUE(a.getIssuerCert("1"));
    EXPECT_EQ(a.getIssuerCert("1")->commonName, "CA A");
    EXPECT_FALSE(a.getIssuerCert("99"));

    // Same serial, another certificate: its own verdict, never the other's. A given name with an
    // empty surname gives the common name.
    DocumentSignature b = a;
    b.certKey = "KEY-B";
    EXPECT_EQ(b.getSignerName(), "Anna Bianchi");
    EXPECT_EQ(b.getCert().givenName, "Anna");
    // KEY-B's chain holds just its own element. Serial 1 exists under KEY-A, but must not be found
    // from here.
    EXPECT_FALSE(b.getIssuerCert("1"));

    // A certificate never asked about, none at all, and an entry without serial numbers give the
    // empty element.
    for (const auto& [serial, key] : {std::pair<QString, QString>{"4660", "KEY-C"}, {"4660", ""}, {"7", "KEY-7"}}) {
        DocumentSignature c;
        c.serialNumber = serial;
        c.certKey = key;
        // For KEY-7 the cache entry itself matches, yet its single element has no serial to
        // compare with "7", so the outcome is the same as for a key that is not cached.
        const CertChain empty = c.getCert();
        EXPECT_TRUE(empty.status.isEmpty());
        EXPECT_FALSE(empty.serialNumber.has_value());
        EXPECT_EQ(c.getSignerName(), "");
        EXPECT_EQ((SignatureVerification{true, true}.checkResult(empty)), "F");
        EXPECT_TRUE(c.getTimestampCert().status.isEmpty());
    }
}
