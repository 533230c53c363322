// The certificate checks of the analysis through the service client against the simulator.

#include "core/client_environment.h"
#include "core/models/multidoc_document.h"
#include "qlc/qlc_client_config2.h"
#include "qlc/qlc_config2.h"
#include "qlc/qlc_network.h"
#include "signatures/analysis/documents_signatures.h"
#include "signatures/analysis/signature_service.h"

#include "analysis_fixtures.h"
#include "clean_state.h"
#include "run_loop.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Json = nlohmann::ordered_json;

// The verification service's operation, under the simulator's "/verify" mount.
const QString kVerifyPath = QStringLiteral("/verify/v1/sign/signature/verifyCertificate");
// StatusLettersOfTheServiceVerdicts searches the envelope for these bytes in order to damage them,
// so the text has to stand in it unbroken.
const QByteArray kDocument = "Contratto verificato dal servizio.\n";

// A certificate with the serial number of the test PKI's "signer" (0x1234) from another issuer.
void issueTwin() {
    // The key and certificate stay in the directory of the shared tool, where p7m() finds them
    // under the name "twin", so one run of openssl serves the whole process.
    static bool issued = false;
    if (issued)
        return;
    const OpensslTool& t = TestPki::instance().tool();
    t.run({"req", "-new", "-nodes", "-newkey", "rsa:2048", "-keyout", "twin.key", "-out", "twin.csr", "-subj",
           "/C=IT/CN=Same Serial Other Issuer"});
    // 0x1234 is 4*1 + 3*16 + 2*256 + 1*4096 = 4660, the decimal form in which the answers below
    // name the serial.
    t.run({"x509", "-req", "-in", "twin.csr", "-CA", "ca384.pem", "-CAkey", "ca384.key", "-set_serial", "0x1234",
           "-days", "365", "-sha256", "-out", "twin.pem"});
    issued = true;
}

// One entry of the answer's trustChain. The personal names are fixed, so a signer name of "Mario
// Rossi" in a test shows that this entry was matched to the certificate and its name taken over.
Json element(const QString& serial, const char* status, const char* revocation, const char* reason,
             const char* validity) {
    return Json{{"status", status},
                {"statusDetail", ""},
                {"serialNumber", serial.toStdString()},
                {"commonName", "Mario Rossi"},
                {"givenName", "Mario"},
                {"surName", "Rossi"},
                {"revocation", revocation},
                {"revocationReason", reason},
                {"validity", validity}};
}

// One answer of the verification service for the next call.
void answerNext(TestSimulator& sim, const Json& answer) {
    // The fault is used up by one call. It must be set before the analysis that should receive it,
    // and a later call without a new one gets the simulator's own answer.
    sim.injectFault({{"path", kVerifyPath.toStdString()}, {"status", 200}, {"body", answer.dump()}, {"times", 1}});
}

class CertificateCheck : public CleanStateTest {
protected:
    // A failed assertion here also skips the test body, so no test runs with a client that could
    // not be set up.
    void SetUp() override {
        ASSERT_TRUE(QlcNetwork::instance().setExtraCaFile(sim.caFile()));
        Globals::instance().apiVersion = QStringLiteral("1");
        auto verify = std::make_shared<QlcClientConfig2>(QStringLiteral("verify"), sim.verifyAddress());
        verify->init();
        QlcConfig2::instance().verifyClient = verify;
    }

    // Runs the whole analysis to its end and returns the first signature stored under the
    // document's key; further signatures of the same document are not looked at. The reference
    // leads into what DocumentsSignatures holds, so it must not be used after resetInstance(). A
    // missing result is thrown, because gtest's ASSERT macros work only in functions that return
    // void.
    const DocumentSignature& analysed(const QString& name, const std::vector<std::uint8_t>& bytes) {
        auto d = analysisDocument(name, bytes);
        runTask(SignatureService::instance().analyze(d));
        const DocumentSignatures* found = DocumentsSignatures::instance().find(d->key);
        if (!found || found->signatures.empty())
            throw std::runtime_error("no signature in " + name.toStdString());
        return *found->signatures.front();
    }

    // gtest builds a new fixture for each test, so each one has its own simulator and its request
    // counts start from nothing.
    TestSimulator sim;
};

}  // namespace

TEST_F(CertificateCheck, EachDistinctCertificateIsAskedOnceAndSerialsAreKeptApartByIssuer) {
    issueTwin();
    const TestCmsSigner anna("Anna Bianchi");
    // The same signer signs twice, the second time over the already signed file, so two.pdf holds
    // two signatures but just one distinct certificate.
    const auto once = signWithWriter(makeSamplePdf(1), visibleField("Signature1", 1, 50, 60), anna);
    const auto pdf = signWithWriter(once, visibleField("Signature2", 1, 300, 500), anna);

    // signer and twin share the serial 4660; the service calls them good and revoked.
    answerNext(sim, Json{{"success", true}, {"trustChain", {element("4660", "PASSED", "GOOD", "", "VALID")}}});
    const DocumentSignature& first = analysed("first.txt.p7m", p7m(kDocument, {"signer"}));
    answerNext(
        sim, Json{{"success", true}, {"trustChain", {element("4660", "PASSED", "REVOKED", "keyCompromise", "VALID")}}});
    const DocumentSignature& twin = analysed("twin.txt.p7m", p7m(kDocument, {"twin"}));
    // With equal serials, a lookup by serial alone would hand the first verdict to the twin, which
    // would then read "S" instead of "F".
    EXPECT_EQ(first.serialNumber, twin.serialNumber);
    EXPECT_EQ(first.verification.checkResult(first.getCert()), "S");
    EXPECT_EQ(twin.verification.checkResult(twin.getCert()), "F");
    EXPECT_EQ(SignatureVerification::checkValidity(twin.getCert()), "C");
    // The second request proves that the twin was not served from the verdict stored for the first
    // certificate.
    ASSERT_EQ(sim.requests(kVerifyPath).size(), 2u);

    // Known certificates are not asked again, across documents and within one.
    analysed("again.txt.p7m", p7m("altro contenuto\n", {"signer"}));
    // No answer is injected for these documents. The PDF adds one request for its two signatures,
    // and the parallel file adds one for v1, since signer is already known: 2 + 1 + 1 = 4.
    analysed("two.pdf", pdf);
    analysed("parallel.txt.p7m", p7m(kDocument, {"signer", "v1"}));
    const Json requests = sim.requests(kVerifyPath);
    // signer, twin, Anna Bianchi, v1.
    ASSERT_EQ(requests.size(), 4u);
    // Parsing and dumping each body removes differences in spacing, so four entries in the set
    // mean four different requests and none sent twice.
    std::set<std::string> sent;
    for (const Json& r : requests)
        sent.insert(Json::parse(r["body"].get<std::string>()).dump());
    EXPECT_EQ(sent.size(), 4u);
    // The certificate sent is the signer's own: the one that verified its signature.
    const std::string anna64 = asQByteArray(anna.certificateDer()).toBase64().toStdString();
    // Index 2 relies on the order of the calls above: signer and twin came first, and the PDF was
    // analysed before the parallel file.
    EXPECT_EQ(Json::parse(requests[2]["body"].get<std::string>())["CertificateRequest"]["certificateB64"], anna64);
    EXPECT_EQ(DocumentsSignatures::instance().certificateCache.size(), 4u);
}

// Each case pairs one service answer with an intact or damaged signature. checkResult() combines
// the two, while checkValidity() reads the certificate alone: the damaged file with a good
// certificate gives "F" for the first and "S" for the second.
TEST_F(CertificateCheck, StatusLettersOfTheServiceVerdicts) {
    struct Case {
        const char* what;
        std::optional<Json> chain;  // none: the service fails
        bool tampered;
        const char* result;
        const char* validity;
        const char* name;
    };
    const Case cases[] = {
        {"good", Json::array({element("4660", "PASSED", "GOOD", "", "VALID")}), false, "S", "S", "Mario Rossi"},
        {"revoked", Json::array({element("4660", "PASSED", "REVOKED", "keyCompromise", "VALID")}), false, "F", "C",
         "Mario Rossi"},
        {"on hold", Json::array({element("4660", "PASSED", "REVOKED", "certificateHold", "VALID")}), false, "U", "H",
         "Mario Rossi"},
        {"expired", Json::array({element("4660", "PASSED", "GOOD", "", "INVALID")}), false, "U", "E", "Mario Rossi"},
        {"indeterminate", Json::array({element("4660", "INDETERMINATE", "", "", "")}), false, "F", "U", "Mario Rossi"},
        {"another certificate's chain", Json::array({element("99", "PASSED", "GOOD", "", "VALID")}), false, "F", "U",
         ""},
        {"service fails", std::nullopt, false, "F", "U", ""},
        {"signature not valid", Json::array({element("4660", "PASSED", "GOOD", "", "VALID")}), true, "F", "S",
         "Mario Rossi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases use the same certificate. Without the reset its first verdict would come from
        // the cache, and the answer prepared for the next case would never be fetched.
        DocumentsSignatures::resetInstance();
        if (c.chain)
            answerNext(sim, Json{{"success", true}, {"trustChain", *c.chain}});
        else
            sim.injectFault({{"path", kVerifyPath.toStdString()}, {"status", 500}, {"times", 1}});
        std::vector<std::uint8_t> bytes = p7m(kDocument, {"signer"});
        if (c.tampered) {
            // The content's first byte, inside the envelope.
            const QByteArray asBytes = asQByteArray(bytes);
            // Flipping bit 0x20 turns the leading "C" (0x43) into "c" (0x63). The length stays the
            // same, so the envelope still parses and only the signature check fails.
            bytes[static_cast<std::size_t>(asBytes.indexOf(kDocument))] ^= 0x20;
        }
        const DocumentSignature& s = analysed(QStringLiteral("case.txt.p7m"), bytes);
        EXPECT_EQ(s.verification.valid, !c.tampered);
        EXPECT_EQ(s.verification.checkResult(s.getCert()), c.result);
        EXPECT_EQ(SignatureVerification::checkValidity(s.getCert()), c.validity);
        // The name comes from the service's entry, so it is present even for a damaged signature,
        // and empty when the call fails or the chain holds only serial 99.
        EXPECT_EQ(s.getSignerName(), c.name);
    }
}

// With -keyid the signer info carries a key identifier in place of issuer and serial. The serial
// that matches the answer's 4660 therefore has to come from the certificate found through that
// identifier.
TEST_F(CertificateCheck, ASignerNamedByKeyIdentifierIsCheckedLikeAnyOther) {
    answerNext(sim, Json{{"success", true}, {"trustChain", {element("4660", "PASSED", "GOOD", "", "VALID")}}});
    const DocumentSignature& s = analysed("keyid.txt.p7m", p7m(kDocument, {"signer"}, {"-keyid"}));
    ASSERT_EQ(sim.requests(kVerifyPath).size(), 1u);
    EXPECT_EQ(s.verification.checkResult(s.getCert()), "S");
    EXPECT_EQ(s.getSignerName(), "Mario Rossi");
}
