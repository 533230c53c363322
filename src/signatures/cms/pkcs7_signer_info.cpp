/*
 * Opens one SignerInfo and serves its fields to the verifier, the timestamp parser and the text
 * dump. The constructor sorts the elements once; the attribute getters then decode the stored
 * lists anew on each call through readAttributes. signingTime and messageDigest share
 * firstSignedValue, while encodedSignedAttributes rebuilds the bytes that a signature check has to
 * hash. Nothing here sets `verified` or verifiedBy.
 */
#include "signatures/cms/pkcs7_signer_info.h"

#include "signatures/cms/der.h"

namespace cms {

namespace {

constexpr const char* kOidSigningTime = "1.2.840.113549.1.9.5";
constexpr const char* kOidMessageDigest = "1.2.840.113549.1.9.4";

bool hasTag(const Asn1Element& e, std::uint8_t tag) { return e.tag() == tag; }

void appendAttributes(std::string& out, const std::vector<Attribute>& attributes) {
    for (const Attribute& a : attributes) {
        std::string values;
        for (std::size_t i = 0; i < a.values.size(); ++i) {
            if (i > 0)
                values += ", ";
            values += asn1ToString(a.values[i]);
        }
        out += "    " + OIName::name(a.type) + ": " + values + "\n";
    }
}

}  // namespace

// The tag of the list itself is not tested, so the same code serves [0] and [1]. An attribute with
// an empty value SET is accepted here and left to the users of the list.
std::vector<Attribute> readAttributes(const Asn1Element& tagged) {
    std::vector<Attribute> out;
    for (const Asn1Element& a : tagged.children()) {
        a.expect(Asn1Kind::Sequence);
        const auto parts = a.children();
        // Positions count from 0: an attribute with a type and no values is reported as missing
        // position 1. Parts after the second are ignored.
        if (parts.size() < 2)
            throw CmsError("Missing element at position " + std::to_string(parts.size()) + " of SEQUENCE");
        parts[0].expect(Asn1Kind::ObjectIdentifier);
        parts[1].expect(Asn1Kind::Set);
        out.push_back(Attribute{parts[0], parts[1].children()});
    }
    return out;
}

// The algorithm and signature members are not optional, so they start as copies of sequence_,
// which is declared first and therefore ready. The two flags in the body tell whether the copies
// were replaced; without them a missing field would pass for the whole SignerInfo.
Pkcs7SignerInfo::Pkcs7SignerInfo(Asn1Element sequence)
    : sequence_(std::move(sequence)), signatureAlgorithm_(sequence_), signature_(sequence_) {
    sequence_.expect(Asn1Kind::Sequence);
    bool haveAlgorithm = false, haveSignature = false;
    const auto parts = sequence_.children();
    // Starting at 3 skips the version, the sid and the digest algorithm. The last two can be
    // SEQUENCEs as well and would otherwise be taken for the signature algorithm.
    for (std::size_t i = 3; i < parts.size(); ++i) {
        const Asn1Element& e = parts[i];
        if (hasTag(e, 0xA0)) {
            signedAttrs_ = e;
        } else if (hasTag(e, 0xA1)) {
            unsignedAttrs_ = e;
        } else if (e.is(Asn1Kind::Sequence)) {
            signatureAlgorithm_ = e;
            haveAlgorithm = true;
        } else if (e.is(Asn1Kind::OctetString)) {
            signature_ = e;
            haveSignature = true;
        }
    }
    if (!haveAlgorithm)
        throw CmsError("Invalid SignerInfo: no signature algorithm");
    if (!haveSignature)
        throw CmsError("Invalid SignerInfo: no signature");
}

BigInteger Pkcs7SignerInfo::version() const { return sequence_.child(0).integer(); }

// A result of 0 stands for "not given by serial", so test the version before using it to look up a
// certificate.
BigInteger Pkcs7SignerInfo::serial() const {
    if (version() != BigInteger(1))
        return BigInteger(0);
    return sid().expect(Asn1Kind::Sequence).child(1).integer();
}

// There is no version test here: a sid that is not a SEQUENCE fails in expect. toString asks for
// the issuer of version 1 signers only.
std::vector<NamePair> Pkcs7SignerInfo::issuer() const {
    return namesFromAsn1(sid().expect(Asn1Kind::Sequence).child(0).expect(Asn1Kind::Sequence));
}

bool Pkcs7SignerInfo::names(const X509& certificate) const {
    // Such a signer rules out no certificate by name. The caller has to find the right one by
    // trying the signature, as Pkcs7::verifySignerInfo does.
    if (version() != BigInteger(1))
        return true;
    const Asn1Element s = sid().expect(Asn1Kind::Sequence);
    if (!(certificate.serialNumber() == s.child(1).integer()))
        return false;
    // The names are compared as encoded bytes, not as text. The same issuer written once as
    // PrintableString and once as UTF8String does not match.
    const auto a = certificate.issuerName().encoded();
    const auto b = s.child(0).encoded();
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::string Pkcs7SignerInfo::digestAlgorithmOid() const {
    return sequence_.child(2).expect(Asn1Kind::Sequence).child(0).oid();
}

HashAlgorithm Pkcs7SignerInfo::digestAlgorithm() const { return commonDigestAlgorithm(digestAlgorithmOid()); }

std::vector<Attribute> Pkcs7SignerInfo::signedAttributes() const {
    return signedAttrs_ ? readAttributes(*signedAttrs_) : std::vector<Attribute>{};
}

std::vector<Attribute> Pkcs7SignerInfo::unsignedAttributes() const {
    return unsignedAttrs_ ? readAttributes(*unsignedAttrs_) : std::vector<Attribute>{};
}

// Only the first attribute of the type counts, and only its first value. None means the attribute
// is absent; one that is present without a value is an error, so callers cannot confuse the two.
std::optional<Asn1Element> Pkcs7SignerInfo::firstSignedValue(const std::string& oid) const {
    for (const Attribute& a : signedAttributes()) {
        if (a.oid() != oid)
            continue;
        if (a.values.empty())
            throw CmsError("Attribute " + OIName::name(oid) + " has no value");
        return a.values.front();
    }
    return std::nullopt;
}

std::optional<Instant> Pkcs7SignerInfo::signingTime() const {
    const auto v = firstSignedValue(kOidSigningTime);
    if (!v)
        return std::nullopt;
    // Another time type fails in expect and is not reported as a missing signing time.
    return v->expect(Asn1Kind::UtcTime).time();
}

std::optional<Bytes> Pkcs7SignerInfo::messageDigest() const {
    const auto v = firstSignedValue(kOidMessageDigest);
    if (!v)
        return std::nullopt;
    return v->expect(Asn1Kind::OctetString).octets();
}

// The message stores these attributes under the tag 0xA0, but the signature is made over them as a
// SET, tag 0x31, so the stored bytes cannot be hashed as they are. The wrappers are written again
// while types and values keep their own encoding, all in stored order. Pkcs7::verifySignerInfo and
// TstParser::identifyTsaCert both hash this result, so a change of a single byte makes valid
// signatures fail in both.
Bytes Pkcs7SignerInfo::encodedSignedAttributes() const {
    Bytes content;
    for (const Attribute& a : signedAttributes()) {
        Bytes values;
        for (const Asn1Element& v : a.values) {
            const auto enc = v.encoded();
            values.insert(values.end(), enc.begin(), enc.end());
        }
        const Bytes valueSet = der::set({values});
        const Bytes attribute = der::sequence({a.type.encoded(), valueSet});
        content.insert(content.end(), attribute.begin(), attribute.end());
    }
    return der::set({content});
}

std::string Pkcs7SignerInfo::toString() const {
    std::string out = "Pkcs7SignerInfo\n";
    out += "  Version: " + version().toString() + "\n";
    out += "  Issuer\n";
    // Without this test the dump of a signer with a [0] sid would fail in issuer().
    if (version() == BigInteger(1))
        for (const NamePair& p : issuer())
            out += "    " + OIName::name(p.type) + ": " + asn1ToString(p.value) + "\n";
    out += "  Serial: " + serial().toString() + "\n";
    out += "  Digest Algorithm: " + OIName::name(digestAlgorithmOid()) + "\n";
    out += "  Signed Attributes:\n";
    appendAttributes(out, signedAttributes());
    out += "  Signature Algorithm: " + OIName::name(signatureAlgorithmOid()) + "\n";
    out += "  Signature: " + toHex(signatureValue()) + "\n";
    out += "  Non-signed Attributes:\n";
    appendAttributes(out, unsignedAttributes());
    return out;
}

}  // namespace cms
