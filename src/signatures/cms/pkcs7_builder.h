#pragma once

#include <span>
#include <vector>

#include "signatures/cms/certificate_revocation_list.h"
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
    // DER of the EncapsulatedContentInfo; detached (id-data only) until setContent.
    Bytes encapContentInfo;
    std::vector<X509> certificates;
    std::vector<CertificateRevocationList> crls;
    std::vector<Asn1Element> signerInfos;

    // Encapsulates the content: { id-data, [0] { OCTET STRING content } }. The last call wins.
    void setContent(std::span<const std::uint8_t> content);
    // Appends every SignerInfo of the SET and one digest algorithm entry for each.
    void addSignerInfoSet(const Asn1Element& set);
    // The new message, read back; its contentInfo().encoded() is the file content.
    Pkcs7 build() const;
};

}  // namespace cms
