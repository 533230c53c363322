/*
 * Reads a CMS SignedData message and checks its RSA signers. Both fromDer overloads end in the
 * constructor, which opens the ContentInfo, keeps the SignedData element and picks out the
 * optional certificate, CRL and signer sets; the accessors then decode from those stored elements
 * on each call. verifySignerInfo brings the parts together: it hashes the signer's signed
 * attributes, looks for a certificate of the message that verifies the signature, and records the
 * outcome in the signer it was handed. attachedContentRange stands apart and works on raw leading
 * bytes, so it can run before there is a whole message to parse.
 */
#include "signatures/cms/pkcs7.h"

#include "signatures/cms/signature_exception.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace cms {

namespace {

// Signature labels that verifySignerInfo accepts. The first is also the key algorithm a
// certificate must have before its key is tried.
constexpr const char* kOidRsaEncryption = "1.2.840.113549.1.1.1";
constexpr const char* kOidSha256WithRsa = "1.2.840.113549.1.1.11";
constexpr const char* kOidSha384WithRsa = "1.2.840.113549.1.1.12";
constexpr const char* kOidSha512WithRsa = "1.2.840.113549.1.1.13";

// Lines after the first of a nested dump are indented by six blanks.
std::string nested(const std::string& text) {
    // Six blanks match the width of the "    - " that toString puts before the first line, so
    // "A\nB\n" becomes "A\n      B\n" and B stands under A. A final newline ends the loop and
    // leaves no dangling indent.
    std::string out;
    bool first = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        if (!first)
            out += "      ";
        out.append(text, pos, end - pos);
        first = false;
        pos = end;
    }
    return out;
}

// A constructed string is hashed segment by segment, depth first and without the segment headers,
// so segments "ab" and "c" give the digest of "abc". Anything but an OCTET STRING among the
// segments fails.
void digestOctetString(const Asn1Element& e, Digest& digest) {
    if (!e.isConstructed()) {
        digest.update(e.content());
        return;
    }
    for (const Asn1Element& segment : e.children()) {
        segment.expect(Asn1Kind::OctetString);
        digestOctetString(segment, digest);
    }
}

// One DER header at `at` of the head: its tag and content length, `at` moved past it. None for
// an indefinite length or a header the head does not hold whole.
std::optional<std::pair<std::uint8_t, std::size_t>> header(std::span<const std::uint8_t> head, std::size_t& at) {
    if (at + 2 > head.size())
        return std::nullopt;
    const std::uint8_t tag = head[at];
    std::size_t length = head[at + 1];
    at += 2;
    if (length & 0x80) {
        // Long form: the low seven bits count the length bytes that follow, big-endian. For 30 82
        // 01 0A, n is 2, the length is 0x010A = 266 and `at` ends at 4. A count of 0 is the
        // indefinite form, and more bytes than a size_t holds would shift the top ones out.
        const std::size_t n = length & 0x7F;
        if (n == 0 || n > sizeof(std::size_t) || at + n > head.size())
            return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < n; ++i)
            length = (length << 8) | head[at + i];
        at += n;
    }
    return std::pair{tag, length};
}

}  // namespace

std::optional<ContentRange> attachedContentRange(std::span<const std::uint8_t> head) {
    static constexpr std::uint8_t signedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
    std::size_t at = 0;
    // The next header must have this tag; its content is entered, or else passed over.
    const auto next = [&](std::uint8_t tag, bool enter) -> std::optional<std::size_t> {
        const auto h = header(head, at);
        if (!h || h->first != tag)
            return std::nullopt;
        // Passing over content does not check that the head reaches that far; the next header
        // read, or the test on `at` below, does.
        if (!enter)
            at += h->second;
        return h->second;
    };
    // ContentInfo, its type, its [0], SignedData, version, digest algorithms, the encapsulated
    // content info, its type, its [0], then the string.
    if (!next(0x30, true))
        return std::nullopt;
    const std::size_t oidAt = at;
    const auto oid = next(0x06, false);
    // `at` is now behind the OID, so its bytes begin *oid earlier. The size and bounds tests must
    // come first, or the comparison would read outside the head.
    if (!oid || *oid != sizeof(signedDataOid) || at > head.size() ||
        !std::equal(std::begin(signedDataOid), std::end(signedDataOid), head.begin() + std::ptrdiff_t(at - *oid)))
        return std::nullopt;
    // Two header bytes and nine OID bytes make 11. An OID length written in long form, 06 81 09,
    // would make 12 and is refused.
    if (at - oidAt != 2 + sizeof(signedDataOid))
        return std::nullopt;
    // In a detached message the 0xA0 found here can be the certificate set instead of the content.
    // A certificate in it starts with 0x30, so the test for 0x04 below still answers none.
    if (!next(0xA0, true) || !next(0x30, true) || !next(0x02, false) || !next(0x31, false) || !next(0x30, true) ||
        !next(0x06, false) || !next(0xA0, true))
        return std::nullopt;
    // Only the string's header has to be in the head, not its content. A constructed string has
    // tag 0x24 and gives none.
    const auto length = next(0x04, true);
    if (!length)
        return std::nullopt;
    return ContentRange{at, *length};
}

// contentInfo_ is declared before signedData_, so it is already filled when signedData_ copies it;
// the parameter is moved from by then. That copy only holds the place until the body assigns the
// real SignedData.
Pkcs7::Pkcs7(Asn1Element contentInfo) : contentInfo_(std::move(contentInfo)), signedData_(contentInfo_) {
    contentInfo_.expect(Asn1Kind::Sequence);
    signedData_ = contentInfo_.child(1).parseContent();
    signedData_.expect(Asn1Kind::Sequence);
    const auto parts = signedData_.children();
    // The first three parts are the version, the digest algorithms and the encapsulated content
    // info. What follows is optional and told apart by tag, not position; a repeated tag replaces
    // the earlier element and an unknown one is passed over. An absent set leaves its member
    // empty, which the accessors turn into an empty list.
    for (std::size_t i = 3; i < parts.size(); ++i) {
        const Asn1Element& e = parts[i];
        if (e.tag() == 0xA0)
            certificateSet_ = e;
        else if (e.tag() == 0xA1)
            crlSet_ = e;
        else if (e.is(Asn1Kind::Set))
            signerInfoSet_ = e;
    }
    const std::string type = contentType();
    if (type != kOidSignedData)
        throw CmsError("Not a Pkcs7 signature message (" + type + ")");
}

Pkcs7 Pkcs7::fromDer(Bytes der) {
    Asn1Element e = Asn1Element::parse(std::move(der));
    e.expect(Asn1Kind::Sequence);
    return Pkcs7(std::move(e));
}

// The bytes are copied first, so the result does not depend on the caller's buffer.
Pkcs7 Pkcs7::fromDer(std::span<const std::uint8_t> der) { return fromDer(Bytes(der.begin(), der.end())); }

BigInteger Pkcs7::version() const { return signedData_.child(0).integer(); }

std::vector<Asn1Element> Pkcs7::digestAlgorithms() const {
    std::vector<Asn1Element> out;
    for (const Asn1Element& alg : signedData_.child(1).expect(Asn1Kind::Set).children())
        out.push_back(alg.expect(Asn1Kind::Sequence).child(0).expect(Asn1Kind::ObjectIdentifier));
    return out;
}

std::string Pkcs7::encapsulatedContentType() const {
    return signedData_.child(2).expect(Asn1Kind::Sequence).child(0).oid();
}

// Shared by the three content accessors below, so they agree on what counts as detached: a content
// info with a type and nothing after it. A content element of the wrong form is an error, not a
// detached message.
std::optional<Asn1Element> Pkcs7::eContent() const {
    const auto parts = signedData_.child(2).expect(Asn1Kind::Sequence).children();
    if (parts.size() < 2)
        return std::nullopt;
    const Asn1Element& e = parts[1];
    // The string is also accepted directly, without the [0] wrapper around it.
    if (e.is(Asn1Kind::OctetString))
        return e;
    if (e.is(Asn1Kind::Tagged) && e.isConstructed()) {
        // 160 is 0xA0 in decimal, the constructed [0]; a [1] wrapper would be reported as tag 161.
        if (e.tag() != 0xA0)
            throw CmsError("Unexpected tag " + std::to_string(e.tag()) + " (expecting 160)");
        Asn1Element inner = e.parseContent();
        inner.expect(Asn1Kind::OctetString);
        return inner;
    }
    throw CmsError("Invalid content element type: " + e.kindName());
}

std::optional<Bytes> Pkcs7::encapsulatedContent() const {
    const auto e = eContent();
    if (!e)
        return std::nullopt;
    return e->octets();
}

// An attached but empty string still gives a digest, that of zero bytes, so none means detached
// and nothing else.
std::optional<Bytes> Pkcs7::encapsulatedContentDigest(HashAlgorithm algorithm) const {
    const auto e = eContent();
    if (!e)
        return std::nullopt;
    Digest digest(algorithm);
    digestOctetString(*e, digest);
    return digest.finish();
}

std::optional<std::span<const std::uint8_t>> Pkcs7::encapsulatedContentInPlace() const {
    const auto e = eContent();
    // None has two causes here: a detached message, or a string in segments, whose octets do not
    // lie in one run. A caller that must tell them apart can ask encapsulatedContent.
    if (!e || e->isConstructed())
        return std::nullopt;
    return e->content();
}

std::vector<X509> Pkcs7::certificates() const {
    std::vector<X509> out;
    if (!certificateSet_)
        return out;
    for (const Asn1Element& c : certificateSet_->children()) {
        // An entry of another kind fails the whole call instead of being left out of the list.
        c.expect(Asn1Kind::Sequence);
        out.emplace_back(c);
    }
    return out;
}

std::vector<CertificateRevocationList> Pkcs7::crls() const {
    std::vector<CertificateRevocationList> out;
    if (!crlSet_)
        return out;
    for (const Asn1Element& c : crlSet_->children())
        out.emplace_back(c);
    return out;
}

// Each call builds new objects. A `verified` flag set on one of them does not show up in the
// result of the next call, so the caller has to keep the object it had checked.
std::vector<Pkcs7SignerInfo> Pkcs7::signersInfo() const {
    std::vector<Pkcs7SignerInfo> out;
    if (!signerInfoSet_)
        return out;
    for (const Asn1Element& s : signerInfoSet_->children())
        out.emplace_back(s);
    return out;
}

// A signer that does not verify is no error: the method returns and leaves `verified` as it was,
// so callers must read the flag and not rely on the absence of an exception. The flag is only ever
// raised here, not cleared.
void Pkcs7::verifySignerInfo(Pkcs7SignerInfo& signer, const std::vector<X509>& trusted, Instant now) const {
    const std::string type = contentType();
    if (type != kOidSignedData)
        throw SignatureException("001-SE", "Invalid Pkcs7 message type: " + type);
    try {
        const std::vector<X509> certs = certificates();
        const std::string sigAlg = signer.signatureAlgorithmOid();
        // SHA-1 is refused, by its label here and by the digest actually used below; the SHA-2
        // variants name the same PKCS #1 v1.5 operation as rsaEncryption.
        if (sigAlg != kOidRsaEncryption && sigAlg != kOidSha256WithRsa && sigAlg != kOidSha384WithRsa &&
            sigAlg != kOidSha512WithRsa)
            return;
        const HashAlgorithm digestAlg = signer.digestAlgorithm();
        // The label does not decide: rsaEncryption over a SHA-1 digest is still SHA-1.
        if (digestAlg == HashAlgorithm::sha1)
            return;
        const Bytes signature = signer.signatureValue();
        const Bytes signedAttributes = signer.encodedSignedAttributes();
        const Bytes digest = digestOf(digestAlg, signedAttributes);
        for (const X509& cert : certs) {
            // For signers of a version other than 1 this is true of every certificate, and the
            // signature check below does the selecting.
            if (!signer.names(cert))
                continue;
            // A candidate with another key type cannot be the RSA signer; another one may be.
            if (cert.publicKeyAlgorithm() != kOidRsaEncryption)
                continue;
            if (!cert.verifySignatureOfHash(signature, digest, digestAlg))
                continue;
            // The flag is raised only after this call returns, so an exception from it leaves the
            // signer without credit for this certificate. The loop goes on after a success: a
            // later match is chain-checked too, while verifiedBy keeps the first.
            cert.verifyChain(certs, trusted, now);
            signer.verified = true;
            if (!signer.verifiedBy)
                signer.verifiedBy = cert;
        }
    } catch (const SignatureException&) {
        // Passed on unchanged so that its own code survives; the handler below would relabel it as
        // 003-SE.
        throw;
    } catch (const std::exception& e) {
        throw SignatureException("003-SE", e.what());
    }
}

void Pkcs7::verifySignerInfo(Pkcs7SignerInfo& signer, const std::vector<X509>& trusted) const {
    verifySignerInfo(signer, trusted, currentInstant());
}

std::string Pkcs7::toString() const {
    std::string out = "Pkcs7\n";
    out += "  Content Type: " + OIName::name(contentType()) + "\n";
    out += "  Version: " + version().toString() + "\n";
    out += "  Algorithms:\n";
    for (const Asn1Element& alg : digestAlgorithms())
        out += "    - " + OIName::name(alg) + "\n";
    out += "  Content:\n";
    out += "    Type: " + OIName::name(encapsulatedContentType()) + "\n";
    out += "    Value: " + toHex(encapsulatedContent()) + "\n";
    out += "  Certificates:\n";
    for (const X509& c : certificates())
        out += "    - " + nested(c.toString());
    out += "  Signer Infos:\n";
    // No newline is added after a nested dump, because Pkcs7SignerInfo::toString ends with its
    // own.
    for (const Pkcs7SignerInfo& s : signersInfo())
        out += "    - " + nested(s.toString());
    return out;
}

}  // namespace cms
