// libFuzzer target for the CMS, certificate and timestamp readers: any input must end in a
// CmsError or SignatureException, never in a crash, a sanitizer report or another exception.
#include <cstddef>
#include <cstdint>

#include "signatures/cms/pkcs7.h"
#include "signatures/cms/signature_exception.h"
#include "signatures/cms/timestamped_data_builder.h"
#include "signatures/cms/tst_parser.h"

using namespace cms;

namespace {

// Each read gets its own call, so a CmsError or SignatureException from one leaves the following
// reads to run. An exception of another type passes through and ends the fuzz run as a finding.
template <typename F>
void guarded(F&& f) {
    try {
        f();
    } catch (const CmsError&) {
    } catch (const SignatureException&) {
    }
}

void readCertificate(const X509& c) {
    guarded([&] { (void)c.version(); });
    guarded([&] { (void)c.serialNumber().toString(); });
    guarded([&] { (void)c.subject(); });
    guarded([&] { (void)c.issuer(); });
    guarded([&] { (void)c.notBefore(); });
    guarded([&] { (void)c.notAfter(); });
    guarded([&] { (void)c.publicKey(); });
    guarded([&] { (void)c.fingerprint(); });
    guarded([&] { (void)c.toString(); });
    // The certificate is the sole entry of the first list and the second list is empty, so no
    // fixed test certificate is needed.
    guarded([&] { c.verifyChain({c}, {}); });
}

void readMessage(const Pkcs7& p7) {
    guarded([&] { (void)p7.version(); });
    guarded([&] { (void)p7.digestAlgorithms(); });
    guarded([&] { (void)p7.encapsulatedContent(); });
    guarded([&] { (void)p7.encapsulatedContentDigest(HashAlgorithm::sha256); });
    guarded([&] { (void)p7.crls(); });
    guarded([&] { (void)p7.toString(); });
    // Declared outside the guard: when certificates() throws, the list stays empty and the signers
    // below are still read and verified against it.
    std::vector<X509> certs;
    guarded([&] { certs = p7.certificates(); });
    for (const X509& c : certs)
        readCertificate(c);
    std::vector<Pkcs7SignerInfo> signers;
    guarded([&] { signers = p7.signersInfo(); });
    for (Pkcs7SignerInfo& s : signers) {
        guarded([&] { (void)s.signingTime(); });
        guarded([&] { (void)s.messageDigest(); });
        guarded([&] { (void)s.issuer(); });
        guarded([&] { (void)s.serial(); });
        guarded([&] { (void)s.toString(); });
        guarded([&] { p7.verifySignerInfo(s, certs); });
        SignatureTimestamp ts;
        TstParser().parseSignatureTimestamp(s, ts);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    // The same bytes go to all three readers, so an input that one rejects can still get far in
    // another.
    guarded([&] { readMessage(Pkcs7::fromDer(input)); });
    guarded([&] { readCertificate(X509::fromDer(input)); });
    // The input is cut in two without a copy: 5 bytes give parts of 2 and 3, 1 byte gives an empty
    // first part, and no bytes give two empty ones.
    guarded([&] { (void)TimestampedDataBuilder().build(input.first(size / 2), input.subspan(size / 2)); });
    return 0;
}
