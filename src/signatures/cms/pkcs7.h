#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "signatures/cms/asn1_element.h"
#include "signatures/cms/certificate_revocation_list.h"
#include "signatures/cms/pkcs7_signer_info.h"
#include "signatures/cms/x509.h"

namespace cms {

inline constexpr const char* kOidSignedData = "1.2.840.113549.1.7.2";
inline constexpr const char* kOidData = "1.2.840.113549.1.7.1";

// Where the attached content of a DER SignedData lies, read from the first bytes of the message
// alone (before the rest has arrived): the octets of a primitive eContent with definite lengths.
struct ContentRange {
    std::size_t offset = 0;
    std::size_t length = 0;
};
std::optional<ContentRange> attachedContentRange(std::span<const std::uint8_t> head);

// Read-only view of a ContentInfo holding a CMS SignedData.
class Pkcs7 {
public:
    // Fails with "Not a Pkcs7 signature message (<oid>)" for other content types.
    explicit Pkcs7(Asn1Element contentInfo);
    // Reads the first element of the bytes (a SEQUENCE); bytes after it are ignored.
    static Pkcs7 fromDer(Bytes der);
    static Pkcs7 fromDer(std::span<const std::uint8_t> der);

    const Asn1Element& contentInfo() const { return contentInfo_; }
    const Asn1Element& signedData() const { return signedData_; }
    const std::optional<Asn1Element>& certificateSet() const { return certificateSet_; }
    const std::optional<Asn1Element>& crlSet() const { return crlSet_; }
    const std::optional<Asn1Element>& signerInfoSet() const { return signerInfoSet_; }

    std::string contentType() const { return contentInfo_.child(0).oid(); }
    BigInteger version() const;
    std::vector<Asn1Element> digestAlgorithms() const;
    std::string encapsulatedContentType() const;
    // eContent octets, none for a detached message.
    std::optional<Bytes> encapsulatedContent() const;
    // Digest of the eContent without copying it; none for a detached message.
    std::optional<Bytes> encapsulatedContentDigest(HashAlgorithm algorithm) const;
    // The eContent octets where they lie, when they are one primitive string.
    std::optional<std::span<const std::uint8_t>> encapsulatedContentInPlace() const;
    std::vector<X509> certificates() const;
    std::vector<CertificateRevocationList> crls() const;
    std::vector<Pkcs7SignerInfo> signersInfo() const;

    // Sets the signer's `verified` (and `verifiedBy`) when a certificate of the message that the
    // signer names verifies its RSA signature over the signed attributes and chains to one of
    // `trusted`. Fails with SignatureException "001-SE" or "003-SE".
    void verifySignerInfo(Pkcs7SignerInfo& signer, const std::vector<X509>& trusted, Instant now) const;
    void verifySignerInfo(Pkcs7SignerInfo& signer, const std::vector<X509>& trusted) const;

    std::string toString() const;

private:
    // The eContent OCTET STRING element, none when detached.
    std::optional<Asn1Element> eContent() const;

    Asn1Element contentInfo_;
    Asn1Element signedData_;
    std::optional<Asn1Element> certificateSet_;
    std::optional<Asn1Element> crlSet_;
    std::optional<Asn1Element> signerInfoSet_;
};

}  // namespace cms
