#include "signatures/cms/pkcs7_builder.h"

#include "signatures/cms/der.h"

namespace cms {

Pkcs7Builder::Pkcs7Builder() : encapContentInfo(der::sequence({der::oid(kOidData)})) {}

void Pkcs7Builder::setContent(std::span<const std::uint8_t> content) {
    const Bytes type = der::oid(kOidData);
    const Bytes octetsHeader = der::header(0x04, content.size());
    const Bytes explicitHeader = der::header(0xA0, octetsHeader.size() + content.size());
    encapContentInfo = der::sequence({type, explicitHeader, octetsHeader, content});
}

void Pkcs7Builder::addSignerInfoSet(const Asn1Element& set) {
    set.expect(Asn1Kind::Set);
    for (const Asn1Element& element : set.children()) {
        signerInfos.push_back(element);
        const Pkcs7SignerInfo info(element);
        const Asn1Element oid = info.sequence().child(2).expect(Asn1Kind::Sequence).child(0);
        oid.expect(Asn1Kind::ObjectIdentifier);
        digestAlgorithms.push_back(der::sequence({oid.encoded()}));
    }
}

Pkcs7 Pkcs7Builder::build() const {
    auto joined = [](const auto& items, auto encodingOf) {
        Bytes out;
        for (const auto& item : items) {
            const auto e = encodingOf(item);
            out.insert(out.end(), e.begin(), e.end());
        }
        return out;
    };
    const Bytes version = der::integer(1);
    const Bytes algorithms =
        der::set({joined(digestAlgorithms, [](const Bytes& b) { return std::span<const std::uint8_t>(b); })});
    const Bytes certs = certificates.empty()
                            ? Bytes{}
                            : der::element(0xA0, joined(certificates, [](const X509& c) { return c.der(); }));
    const Bytes crlBytes =
        crls.empty() ? Bytes{} : der::element(0xA1, joined(crls, [](const CertificateRevocationList& c) {
                                                  return c.sequence().encoded();
                                              }));
    const Bytes signers = der::set({joined(signerInfos, [](const Asn1Element& s) { return s.encoded(); })});
    // The content can be large: write the outer headers once and copy each piece once.
    const std::size_t signedDataLength =
        version.size() + algorithms.size() + encapContentInfo.size() + certs.size() + crlBytes.size() + signers.size();
    const Bytes signedDataHeader = der::header(0x30, signedDataLength);
    const Bytes explicitHeader = der::header(0xA0, signedDataHeader.size() + signedDataLength);
    const Bytes type = der::oid(kOidSignedData);
    Bytes out = der::header(0x30, type.size() + explicitHeader.size() + signedDataHeader.size() + signedDataLength);
    out.reserve(out.size() + type.size() + explicitHeader.size() + signedDataHeader.size() + signedDataLength);
    for (const Bytes* part : {&type, &explicitHeader, &signedDataHeader, &version, &algorithms, &encapContentInfo,
                              &certs, &crlBytes, &signers})
        out.insert(out.end(), part->begin(), part->end());
    return Pkcs7::fromDer(std::move(out));
}

}  // namespace cms
