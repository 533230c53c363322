/*
 * Decodes X.509 certificates from their DER tree, checks RSA PKCS #1 v1.5 signatures through
 * OpenSSL and searches for a path to a trusted certificate. Fields are decoded when asked for, so
 * a malformed one shows up as an exception from its getter and not necessarily at construction. A
 * chain search runs verify() on one link at a time; that hashes the encoded TBSCertificate, and
 * the issuer's key opens the signature to a padded block whose payload is compared with a rebuilt
 * DigestInfo. Exceptions mean failure in the public calls, while inside the search they only rule
 * out one candidate issuer.
 */
#include "signatures/cms/x509.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>

#include "signatures/cms/der.h"

namespace cms {

namespace {

constexpr const char* kRsaEncryption = "1.2.840.113549.1.1.1";
// Chain search limits: a hostile message may carry many cross-signed certificates.
constexpr int kMaxChainDepth = 16;
constexpr int kMaxChainChecks = 512;

// The free function is a template argument, so the deleter holds no state. Each handle below is
// released on every early return of rsaPublicOpen.
template <typename T, void (*F)(T*)>
struct Deleter {
    void operator()(T* p) const { F(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

// Raw RSA public operation s^e mod n, the result padded to the modulus length; none on failure
// (signature not below the modulus, key OpenSSL refuses).
std::optional<Bytes> rsaPublicOpen(const RsaPublicKey& key, std::span<const std::uint8_t> signature) {
    const Bytes n = key.modulus.unsignedBytes();
    const Bytes e = key.exponent.unsignedBytes();
    // A signature longer than the modulus has to be turned away here: the zero padding further
    // down is sized by n.size() - signature.size(), which would wrap around as an unsigned value.
    if (n.empty() || (n.size() == 1 && n[0] == 0) || signature.size() > n.size())
        return std::nullopt;
    BnPtr bnN(BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr));
    BnPtr bnE(BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr));
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bnN || !bnE || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bnN.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bnE.get()))
        return std::nullopt;
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return std::nullopt;
    // From here the handle owns the key that EVP_PKEY_fromdata allocated into raw.
    PkeyPtr pkey(raw);
    PkeyCtxPtr vctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    // Without padding handling OpenSSL returns the bare block, which leaves the check of the block
    // format to stripPkcs1Type1. This mode needs input of exactly the modulus length.
    if (!vctx || EVP_PKEY_verify_recover_init(vctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(vctx.get(), RSA_NO_PADDING) != 1)
        return std::nullopt;
    // Some signers drop leading zero octets; the value is what counts.
    Bytes sig(n.size() - signature.size(), 0);
    // With a 256-byte modulus and a 255-byte signature, one zero octet goes in front and the
    // number stays the same.
    sig.insert(sig.end(), signature.begin(), signature.end());
    Bytes out(n.size());
    std::size_t outLen = out.size();
    if (EVP_PKEY_verify_recover(vctx.get(), out.data(), &outLen, sig.data(), sig.size()) != 1)
        return std::nullopt;
    out.resize(outLen);
    // Callers index the block from its first octet, so a shorter result is filled with zeros on
    // the left up to the modulus length.
    if (out.size() < n.size())
        out.insert(out.begin(), n.size() - out.size(), 0);
    return out;
}

// Strips the block-type-1 encoding 00 01 FF..FF 00 (at least eight FF).
std::optional<Bytes> stripPkcs1Type1(const Bytes& em) {
    // Eleven is the shortest possible encoding: two header octets, eight FF and the 00 separator,
    // with an empty payload.
    if (em.size() < 11 || em[0] != 0x00 || em[1] != 0x01)
        return std::nullopt;
    std::size_t i = 2;
    while (i < em.size() && em[i] == 0xFF)
        ++i;
    // i - 2 is the number of FF octets, and the bound is tested before em[i] is read because the
    // run may reach the end. For a 256-byte block with a 51-byte SHA-256 DigestInfo there are 202
    // FF, i stops at 204 and the payload starts at 205.
    if (i - 2 < 8 || i >= em.size() || em[i] != 0x00)
        return std::nullopt;
    return Bytes(em.begin() + static_cast<std::ptrdiff_t>(i + 1), em.end());
}

// Digest of a certificate's signature algorithm for checking that signature. Wider than the
// shared digest table: certificates signed with SHA-384 and SHA-512 RSA are common.
HashAlgorithm certificateSignatureDigest(const std::string& oid) {
    if (oid == "1.2.840.113549.1.1.12")
        return HashAlgorithm::sha384;
    if (oid == "1.2.840.113549.1.1.13")
        return HashAlgorithm::sha512;
    return commonDigestAlgorithm(oid);
}

// Certificates may write a validity date in either of the two time types; anything else is refused
// before it is decoded.
Instant readTime(const Asn1Element& e) {
    if (!e.is(Asn1Kind::UtcTime) && !e.is(Asn1Kind::GeneralizedTime))
        throw CmsError("Unable to decode time");
    return e.time();
}

void appendNames(std::string& out, const std::vector<NamePair>& names) {
    for (const NamePair& p : names)
        out += "    " + OIName::name(p.type) + ": " + asn1ToString(p.value) + "\n";
}

}  // namespace

// Cut to whole milliseconds, the precision of the cast below.
Instant currentInstant() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// The second element tells the layouts apart. After a [0] version it is the serial number, an
// INTEGER; without a version the serial comes first and the second element is the signature
// algorithm, a SEQUENCE.
X509Tbs::X509Tbs(Asn1Element tbs) : tbs_(std::move(tbs)) {
    tbs_.expect(Asn1Kind::Sequence);
    versionOffset_ = tbs_.child(1).is(Asn1Kind::Integer) ? 0 : -1;
}

// Positions are those of a certificate with a version: 1 serial, 2 signature algorithm, 3 issuer,
// 4 validity, 5 subject, 6 public key. In a version 1 certificate at(3) therefore reads child 2.
// Position 0 must not be asked for there, since -1 would turn into a huge index; version() reads
// child 0 directly instead.
Asn1Element X509Tbs::at(int position) const { return tbs_.child(static_cast<std::size_t>(position + versionOffset_)); }

int X509Tbs::version() const {
    if (versionOffset_ == -1)
        return 1;
    const Asn1Element v = tbs_.child(0);
    if (!v.is(Asn1Kind::Tagged) || v.tagNumber() != 0 || !v.isConstructed())
        throw CmsError("Invalid certificate version element");
    const std::int64_t n = v.parseContent().expect(Asn1Kind::Integer).integer().toInt64();
    // The encoded number is zero-based, so 2 means version 3. The range check comes before the
    // narrowing to int.
    if (n < 0 || n > 1000)
        throw CmsError("Invalid certificate version " + std::to_string(n));
    return static_cast<int>(n) + 1;
}

BigInteger X509Tbs::serialNumber() const { return at(1).expect(Asn1Kind::Integer).integer(); }

std::vector<NamePair> X509Tbs::issuer() const { return namesFromAsn1(at(3).expect(Asn1Kind::Sequence)); }

std::vector<NamePair> X509Tbs::subject() const { return namesFromAsn1(at(5).expect(Asn1Kind::Sequence)); }

Instant X509Tbs::notBefore() const { return readTime(at(4).expect(Asn1Kind::Sequence).child(0)); }

Instant X509Tbs::notAfter() const { return readTime(at(4).expect(Asn1Kind::Sequence).child(1)); }

std::string X509Tbs::publicKeyAlgorithm() const {
    return at(6).expect(Asn1Kind::Sequence).child(0).expect(Asn1Kind::Sequence).child(0).oid();
}

RsaPublicKey X509Tbs::publicKey() const {
    const std::string alg = publicKeyAlgorithm();
    if (alg != kRsaEncryption)
        throw CmsError("Unknown algorithm " + OIName::name(alg));
    // The BIT STRING holds DER of its own, a SEQUENCE of modulus and exponent, so it is parsed a
    // second time.
    const Asn1Element key = Asn1Element::parse(publicKeyBytes()).expect(Asn1Kind::Sequence);
    const auto parts = key.children();
    if (parts.size() < 2)
        throw CmsError("Invalid RSA public key");
    return RsaPublicKey{parts[0].integer(), parts[1].integer()};
}

Bytes X509Tbs::publicKeyBytes() const {
    const auto bits = at(6).expect(Asn1Kind::Sequence).child(1).bitStringBytes();
    return Bytes(bits.begin(), bits.end());
}

HashAlgorithm X509Tbs::digestAlgorithm() const {
    return commonDigestAlgorithm(at(2).expect(Asn1Kind::Sequence).child(0));
}

// Filled on the first call. If the digest algorithm is not supported the exception leaves the
// cache empty, and the next call fails in the same way.
const Bytes& X509Tbs::fingerprint() const {
    if (!fingerprint_)
        fingerprint_ = digestOf(digestAlgorithm(), tbs_.encoded());
    return *fingerprint_;
}

// The base class is initialised before certificate_, so the element is still whole when its first
// child is read and is moved from only afterwards.
X509::X509(Asn1Element certificate)
    : X509Tbs(certificate.expect(Asn1Kind::Sequence).child(0)), certificate_(std::move(certificate)) {}

X509 X509::fromDer(std::span<const std::uint8_t> der) { return X509(Asn1Element::parse(der)); }

bool X509::verifySignatureOfHash(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> digest,
                                 HashAlgorithm algorithm) const {
    // A key that is not RSA throws here; a signature that merely does not match gives false.
    const RsaPublicKey key = publicKey();
    const std::optional<Bytes> em = rsaPublicOpen(key, signature);
    if (!em)
        return false;
    const std::optional<Bytes> decoded = stripPkcs1Type1(*em);
    if (!decoded)
        return false;
    // The expected DigestInfo is built and compared as a whole, not parsed out of the block, so
    // extra or altered octets make the comparison fail.
    const Bytes expected = derEncode(digest, algorithm);
    if (decoded->size() == expected.size())
        return *decoded == expected;
    // The NULL parameters take two octets, 05 00. For SHA-256 the usual form has 51 octets and
    // this one 49.
    if (decoded->size() + 2 == expected.size()) {
        // DigestInfo written without the NULL parameters.
        const Bytes oid = der::oid(digestOid(algorithm));
        const Bytes algId = der::sequence({oid});
        const Bytes octets = der::octetString(digest);
        return *decoded == der::sequence({algId, octets});
    }
    return false;
}

bool X509::verifySignature(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> data,
                           HashAlgorithm algorithm) const {
    const Bytes digest = digestOf(algorithm, data);
    return verifySignatureOfHash(signature, digest, algorithm);
}

void X509::verify(const X509& issuer, Instant now) const {
    // Both ends of the validity period are inclusive: a time equal to notAfter or notBefore
    // passes.
    if (now > notAfter())
        throw CmsError("Certificate expired: " + formatInstant(notAfter()));
    if (now < notBefore())
        throw CmsError("Certificate not yet valid: " + formatInstant(notBefore()));
    const auto parts = certificate_.children();
    // A certificate is a SEQUENCE of the TBSCertificate, the signature algorithm and the signature
    // bits; the last two are read below.
    if (parts.size() < 3)
        throw CmsError("Missing element at position 2 of SEQUENCE");
    const std::string sigAlg = parts[1].expect(Asn1Kind::Sequence).child(0).oid();
    const HashAlgorithm digest = certificateSignatureDigest(sigAlg);
    if (!issuer.verifySignature(parts[2].bitStringBytes(), tbs_.encoded(), digest))
        throw CmsError("Certificate signature does not verify with the issuer's key");
}

void X509::verify(const X509& issuer) const { verify(issuer, currentInstant()); }

// Passed by reference through the recursion, so the limit counts checks over the whole search and
// not per branch.
struct X509::ChainBudget {
    int checksLeft = kMaxChainChecks;
};

std::optional<std::vector<X509>> X509::searchChain(const std::vector<X509>& candidates,
                                                   const std::vector<X509>& trusted, Instant now, int depth,
                                                   ChainBudget& budget) const {
    if (std::find(trusted.begin(), trusted.end(), *this) != trusted.end())
        return std::vector<X509>{*this};
    // A failed attempt costs a check as well. Any exception from verify(), such as an expired date
    // or an issuer key that is not RSA, only means that this issuer does not fit.
    auto attempt = [&](const X509& issuer) {
        if (budget.checksLeft <= 0)
            return false;
        --budget.checksLeft;
        try {
            verify(issuer, now);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (depth < kMaxChainDepth) {
        for (const X509& candidate : candidates) {
            if (!attempt(candidate))
                continue;
            std::vector<X509> rest;
            // Leaves out every copy of the chosen certificate, so deeper levels cannot pick it
            // again and a ring of cross-signed certificates comes to an end.
            for (const X509& c : candidates)
                if (!(c == candidate))
                    rest.push_back(c);
            try {
                if (auto chain = candidate.searchChain(rest, trusted, now, depth + 1, budget)) {
                    chain->insert(chain->begin(), *this);
                    return chain;
                }
            } catch (const std::exception&) {
            }
        }
    }
    // Also reached at the depth limit, where candidates are no longer tried. The longest path is
    // thus 17 certificates, depths 0 to 16, plus the trusted one.
    for (const X509& t : trusted)
        if (attempt(t))
            return std::vector<X509>{*this, t};
    return std::nullopt;
}

std::vector<X509> X509::verifyChain(const std::vector<X509>& candidates, const std::vector<X509>& trusted,
                                    Instant now) const {
    // Each call starts with a full budget. Once it is used up every further attempt fails, so the
    // caller sees the same error as when no path exists.
    ChainBudget budget;
    if (auto chain = searchChain(candidates, trusted, now, 0, budget))
        return *chain;
    throw CmsError("No trusted certification chain found");
}

std::vector<X509> X509::verifyChain(const std::vector<X509>& candidates, const std::vector<X509>& trusted) const {
    return verifyChain(candidates, trusted, currentInstant());
}

bool X509::operator==(const X509& other) const {
    const auto a = der();
    const auto b = other.der();
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::size_t X509::hash() const {
    // FNV-1a over the DER, consistent with equality.
    std::size_t h = 1469598103934665603ull;
    for (std::uint8_t b : der())
        h = (h ^ b) * 1099511628211ull;
    return h;
}

std::string X509::toString() const {
    std::string out = "X509\n";
    out += "  Version: " + std::to_string(version()) + "\n";
    out += "  Serial: " + serialNumber().toString() + "\n";
    out += "  Signature Algorithm ID: " + OIName::name(at(2).expect(Asn1Kind::Sequence).child(0)) + "\n";
    std::string fp;
    // The fingerprint supports fewer signature algorithms than verify() does. Its error text is
    // printed in place of the value, so that such a certificate can still be shown.
    try {
        fp = toHex(fingerprint());
    } catch (const CmsError& e) {
        fp = e.what();
    }
    out += "  Fingerprint: " + fp + "\n";
    out += "  Not Before: " + formatInstant(notBefore()) + "\n";
    out += "  Not After: " + formatInstant(notAfter()) + "\n";
    out += "  Subject:\n";
    appendNames(out, subject());
    out += "  Issuer\n";
    appendNames(out, issuer());
    out += "  Public Key:\n";
    out += "    Algorithm: " + OIName::name(publicKeyAlgorithm()) + "\n";
    out += "    Key: " + toHex(publicKeyBytes()) + "\n";
    const auto parts = certificate_.children();
    out += "  Signature:\n";
    if (parts.size() >= 3) {
        out += "    Algorithm: " + OIName::name(parts[1].expect(Asn1Kind::Sequence).child(0)) + "\n";
        out += "    Signature: " + toHex(parts[2].content()) + "\n";
    }
    return out;
}

}  // namespace cms
