#pragma once

#include "signatures/cms/asn1_element.h"

namespace cms {

// A CRL carried by a SignedData; only kept to be written back.
class CertificateRevocationList {
public:
    explicit CertificateRevocationList(Asn1Element sequence) : sequence_(std::move(sequence)) {
        sequence_.expect(Asn1Kind::Sequence);
    }
    const Asn1Element& sequence() const { return sequence_; }

private:
    Asn1Element sequence_;
};

}  // namespace cms
