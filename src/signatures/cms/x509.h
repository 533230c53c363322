#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "signatures/cms/asn1_element.h"
#include "signatures/cms/pkcs.h"

namespace cms {

struct RsaPublicKey {
    BigInteger modulus;
    BigInteger exponent;
};

// Reader of a TBSCertificate. Positions inside `tbs` are counted from `versionOffset`: 0 when
// the [0] version is present, -1 for version 1 certificates.
class X509Tbs {
public:
    explicit X509Tbs(Asn1Element tbs);

    const Asn1Element& tbs() const { return tbs_; }
    int versionOffset() const { return versionOffset_; }

    int version() const;
    BigInteger serialNumber() const;
    std::vector<NamePair> issuer() const;
    std::vector<NamePair> subject() const;
    // The issuer and subject Name elements as encoded.
    Asn1Element issuerName() const { return at(3); }
    Asn1Element subjectName() const { return at(5); }
    Instant notBefore() const;
    Instant notAfter() const;
    // Dotted OID of the subject key's algorithm.
    std::string publicKeyAlgorithm() const;
    // Fails with "Unknown algorithm <name>" for keys that are not RSA.
    RsaPublicKey publicKey() const;
    Bytes publicKeyBytes() const;
    // Digest of the certificate's own signature algorithm (fails beyond SHA-1/SHA-256 RSA and
    // ECDSA-SHA256, as the fingerprint does).
    HashAlgorithm digestAlgorithm() const;
    // That digest over the TBSCertificate; computed once.
    const Bytes& fingerprint() const;

protected:
    Asn1Element at(int position) const;

    Asn1Element tbs_;
    int versionOffset_ = 0;
    mutable std::optional<Bytes> fingerprint_;
};

// An X.509 certificate: fields, RSA PKCS #1 v1.5 signature checks with its key, chain search.
// Certificates compare equal when their DER encodings are equal.
class X509 : public X509Tbs {
public:
    explicit X509(Asn1Element certificate);
    static X509 fromDer(std::span<const std::uint8_t> der);

    const Asn1Element& certificate() const { return certificate_; }
    std::span<const std::uint8_t> der() const { return certificate_.encoded(); }

    // True when the signature opens with this certificate's RSA key to the DigestInfo of the digest.
    bool verifySignatureOfHash(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> digest,
                               HashAlgorithm algorithm) const;
    bool verifySignature(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> data,
                         HashAlgorithm algorithm) const;
    // Fails unless this certificate is valid at `now` and was signed with the issuer's key.
    void verify(const X509& issuer, Instant now) const;
    void verify(const X509& issuer) const;
    // Path from this certificate to one of the trusted ones, or "No trusted certification chain found".
    std::vector<X509> verifyChain(const std::vector<X509>& candidates, const std::vector<X509>& trusted,
                                  Instant now) const;
    std::vector<X509> verifyChain(const std::vector<X509>& candidates, const std::vector<X509>& trusted) const;

    bool operator==(const X509& other) const;
    std::size_t hash() const;
    std::string toString() const;

private:
    struct ChainBudget;
    std::optional<std::vector<X509>> searchChain(const std::vector<X509>& candidates, const std::vector<X509>& trusted,
                                                 Instant now, int depth, ChainBudget& budget) const;

    Asn1Element certificate_;
};

Instant currentInstant();

}  // namespace cms

template <>
struct std::hash<cms::X509> {
    std::size_t operator()(const cms::X509& c) const { return c.hash(); }
};
