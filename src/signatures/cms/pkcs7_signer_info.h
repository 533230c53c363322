#pragma once

#include <optional>
#include <string>
#include <vector>

#include "signatures/cms/asn1_element.h"
#include "signatures/cms/pkcs.h"
#include "signatures/cms/x509.h"

namespace cms {

// One Attribute { type OID, SET OF value }.
struct Attribute {
    Asn1Element type;
    std::vector<Asn1Element> values;
    std::string oid() const { return type.oid(); }
};

// View of one SignerInfo SEQUENCE.
class Pkcs7SignerInfo {
public:
    explicit Pkcs7SignerInfo(Asn1Element sequence);

    // Set by Pkcs7::verifySignerInfo when a certificate's key verified the signature and a
    // chain was found; `verifiedBy` is the first certificate that did.
    bool verified = false;
    std::optional<X509> verifiedBy;

    const Asn1Element& sequence() const { return sequence_; }
    const std::optional<Asn1Element>& signedAttrs() const { return signedAttrs_; }
    const Asn1Element& signatureAlgorithm() const { return signatureAlgorithm_; }
    const Asn1Element& signature() const { return signature_; }
    const std::optional<Asn1Element>& unsignedAttrs() const { return unsignedAttrs_; }

    BigInteger version() const;
    // issuerAndSerialNumber serial for version 1 signers, 0 otherwise.
    BigInteger serial() const;
    // Issuer of a version 1 signer's sid.
    std::vector<NamePair> issuer() const;
    // The sid element: issuerAndSerialNumber SEQUENCE or [0] subjectKeyIdentifier.
    Asn1Element sid() const { return sequence_.child(1); }
    // Whether the sid names this certificate (issuer and serial for version 1, any otherwise).
    bool names(const X509& certificate) const;
    std::string digestAlgorithmOid() const;
    HashAlgorithm digestAlgorithm() const;
    std::string signatureAlgorithmOid() const { return signatureAlgorithm_.child(0).oid(); }
    Bytes signatureValue() const { return signature_.octets(); }

    std::vector<Attribute> signedAttributes() const;
    std::vector<Attribute> unsignedAttributes() const;
    std::optional<Instant> signingTime() const;
    std::optional<Bytes> messageDigest() const;
    // The bytes the signature covers: the signed attributes as a DER SET.
    Bytes encodedSignedAttributes() const;

    std::string toString() const;

private:
    std::optional<Asn1Element> firstSignedValue(const std::string& oid) const;

    Asn1Element sequence_;
    std::optional<Asn1Element> signedAttrs_;
    Asn1Element signatureAlgorithm_;
    Asn1Element signature_;
    std::optional<Asn1Element> unsignedAttrs_;
};

// Attributes of a [0] or [1] attribute list, in order.
std::vector<Attribute> readAttributes(const Asn1Element& tagged);

}  // namespace cms
