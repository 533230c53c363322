/*
 * Puts a SignedData message together from the outside in two halves, the bytes before the content
 * and the bytes after it. enclose and both build methods go through encloseSignedData, which
 * computes every length from the content's size alone and so does not need the content itself. The
 * public lists are read at that moment; fill them, directly or through the add methods, before
 * asking for a message. The build methods parse the joined bytes again, so a result that cannot be
 * read as a SignedData fails there.
 */
#include "signatures/cms/pkcs7_builder.h"

#include "signatures/cms/der.h"

#include <algorithm>

namespace cms {

// A content info with a type and no content is what makes the message detached: 30 0B followed by
// the 11 bytes of the id-data OID element.
Pkcs7Builder::Pkcs7Builder() : encapContentInfo(der::sequence({der::oid(kOidData)})) {}

void Pkcs7Builder::addCertificate(const X509& certificate) {
    // The check is made only here; a certificate pushed straight into the public list is not
    // compared.
    if (std::find(certificates.begin(), certificates.end(), certificate) == certificates.end())
        certificates.push_back(certificate);
}

void Pkcs7Builder::addSignerInfoSet(const Asn1Element& set) {
    set.expect(Asn1Kind::Set);
    for (const Asn1Element& element : set.children()) {
        signerInfos.push_back(element);
        const Pkcs7SignerInfo info(element);
        const Asn1Element oid = info.sequence().child(2).expect(Asn1Kind::Sequence).child(0);
        oid.expect(Asn1Kind::ObjectIdentifier);
        // The entry is rebuilt from the OID alone, without the signer's algorithm parameters.
        // Equal algorithms are not merged: two SHA-256 signers give two entries.
        digestAlgorithms.push_back(der::sequence({oid.encoded()}));
    }
}

namespace {

// The message with `encap` (the EncapsulatedContentInfo, whole or up to its content) followed by
// `contentLength` bytes of content in between.
der::Enclosing encloseSignedData(const Pkcs7Builder& b, const Bytes& encap, std::size_t contentLength) {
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
        der::set({joined(b.digestAlgorithms, [](const Bytes& d) { return std::span<const std::uint8_t>(d); })});
    // Empty optional lists are left out altogether, with no empty [0] or [1] written. The signer
    // set below is written even when it has no members.
    const Bytes certs = b.certificates.empty()
                            ? Bytes{}
                            : der::element(0xA0, joined(b.certificates, [](const X509& c) { return c.der(); }));
    const Bytes crlBytes =
        b.crls.empty() ? Bytes{} : der::element(0xA1, joined(b.crls, [](const CertificateRevocationList& c) {
                                                    return c.sequence().encoded();
                                                }));
    const Bytes signers = der::set({joined(b.signerInfos, [](const Asn1Element& s) { return s.encoded(); })});
    // contentLength counts although those bytes are not present, since the lengths must describe
    // the finished file. A detached message passes 0.
    const std::size_t signedDataLength = version.size() + algorithms.size() + encap.size() + contentLength +
                                         certs.size() + crlBytes.size() + signers.size();
    // Headers are made from the inside out, because each length includes the headers within it.
    // With 300 bytes of SignedData fields this header takes 4 bytes, the [0] covers 304 and takes
    // 4 more, and the outer SEQUENCE covers 11 + 4 + 4 + 300 = 319.
    const Bytes signedDataHeader = der::header(0x30, signedDataLength);
    const Bytes explicitHeader = der::header(0xA0, signedDataHeader.size() + signedDataLength);
    const Bytes type = der::oid(kOidSignedData);
    der::Enclosing out;
    out.before = der::header(0x30, type.size() + explicitHeader.size() + signedDataHeader.size() + signedDataLength);
    // `encap` must come last in this half, as the content follows it directly.
    for (const Bytes* part : {&type, &explicitHeader, &signedDataHeader, &version, &algorithms, &encap})
        out.before.insert(out.before.end(), part->begin(), part->end());
    for (const Bytes* part : {&certs, &crlBytes, &signers})
        out.after.insert(out.after.end(), part->begin(), part->end());
    return out;
}

}  // namespace

// encapContentInfo is not used here; the content info is written anew up to the string's header.
// For 1000 bytes that header is 04 82 03 E8, the [0] covers 1004 and the SEQUENCE 11 + 4 + 4 +
// 1000 = 1019. The caller must supply exactly contentLength bytes between the halves, or these
// lengths are wrong.
der::Enclosing Pkcs7Builder::enclose(std::size_t contentLength) const {
    const Bytes type = der::oid(kOidData);
    const Bytes octetsHeader = der::header(0x04, contentLength);
    const Bytes explicitHeader = der::header(0xA0, octetsHeader.size() + contentLength);
    Bytes encapHead = der::header(0x30, type.size() + explicitHeader.size() + octetsHeader.size() + contentLength);
    for (const Bytes* part : {&type, &explicitHeader, &octetsHeader})
        encapHead.insert(encapHead.end(), part->begin(), part->end());
    return encloseSignedData(*this, encapHead, contentLength);
}

Pkcs7 Pkcs7Builder::build() const { return Pkcs7::fromDer(encloseSignedData(*this, encapContentInfo, 0).joined({})); }

// An empty span still gives an attached, empty string, unlike the overload without an argument.
Pkcs7 Pkcs7Builder::build(std::span<const std::uint8_t> content) const {
    return Pkcs7::fromDer(enclose(content.size()).joined(content));
}

}  // namespace cms
