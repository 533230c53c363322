#pragma once

#include <span>
#include <vector>

#include "signatures/cms/certificate_revocation_list.h"
#include "signatures/cms/der.h"
#include "signatures/cms/pkcs7.h"
#include "signatures/cms/x509.h"

namespace cms {

// Assembles a CMS SignedData from existing pieces: the content, certificates, CRLs and complete
// SignerInfos taken from other messages. It signs nothing and copies every piece byte for byte.
class Pkcs7Builder {
public:
    Pkcs7Builder();

    // DER of one AlgorithmIdentifier per signer info added.
    std::vector<Bytes> digestAlgorithms;
    // DER of the EncapsulatedContentInfo of a detached message (id-data only).
    Bytes encapContentInfo;
    std::vector<X509> certificates;
    std::vector<CertificateRevocationList> crls;
    std::vector<Asn1Element> signerInfos;

    // Appends the certificate unless the set holds it already (one certificate once, however
    // many signers it serves).
    void addCertificate(const X509& certificate);
    // Appends every SignerInfo of the SET and one digest algorithm entry for each.
    void addSignerInfoSet(const Asn1Element& set);
    // The message around a content of contentLength bytes, encapsulated as
    // { id-data, [0] { OCTET STRING content } }: before + content + after is the file, so a large
    // content is written where it is, whole or in pieces, and never copied.
    der::Enclosing enclose(std::size_t contentLength) const;
    // The new message, read back; its contentInfo().encoded() is the file content. Detached, or
    // with the content encapsulated.
    Pkcs7 build() const;
    Pkcs7 build(std::span<const std::uint8_t> content) const;
};

}  // namespace cms
