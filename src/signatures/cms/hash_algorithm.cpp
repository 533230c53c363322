/*
 * Maps the supported hash algorithms to their names, lengths and OIDs, and runs them through
 * OpenSSL's EVP interface. A digest is set up on construction, fed any number of times and
 * finished once. Finishing drops the context, and a null context is what later calls recognise as
 * finished.
 */
#include "signatures/cms/hash_algorithm.h"

#include <openssl/evp.h>

namespace cms {

// Owns the OpenSSL context. EVP_MD_CTX_free accepts null, so a constructor that throws halfway
// still cleans up.
struct Digest::Context {
    EVP_MD_CTX* md = nullptr;
    ~Context() { EVP_MD_CTX_free(md); }
};

std::string toString(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::sha1:
            return "HashAlgorithm.sha1";
        case HashAlgorithm::sha256:
            return "HashAlgorithm.sha256";
        case HashAlgorithm::sha384:
            return "HashAlgorithm.sha384";
        case HashAlgorithm::sha512:
            return "HashAlgorithm.sha512";
    }
    return "HashAlgorithm.unknown";
}

std::size_t digestLength(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::sha1:
            return 20;
        case HashAlgorithm::sha256:
            return 32;
        case HashAlgorithm::sha384:
            return 48;
        case HashAlgorithm::sha512:
            return 64;
    }
    return 0;
}

std::string digestOid(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::sha1:
            return "1.3.14.3.2.26";
        case HashAlgorithm::sha256:
            return "2.16.840.1.101.3.4.2.1";
        case HashAlgorithm::sha384:
            return "2.16.840.1.101.3.4.2.2";
        case HashAlgorithm::sha512:
            return "2.16.840.1.101.3.4.2.3";
    }
    // A value outside the enum has no usable OID, so this throws where digestLength returns 0.
    throw CmsError("Unknown hash algorithm");
}

Digest::Digest(HashAlgorithm algorithm) : algorithm_(algorithm), ctx_(std::make_unique<Context>()) {
    const EVP_MD* md = nullptr;
    switch (algorithm) {
        case HashAlgorithm::sha1:
            md = EVP_sha1();
            break;
        case HashAlgorithm::sha256:
            md = EVP_sha256();
            break;
        case HashAlgorithm::sha384:
            md = EVP_sha384();
            break;
        case HashAlgorithm::sha512:
            md = EVP_sha512();
            break;
    }
    ctx_->md = EVP_MD_CTX_new();
    // md is still null here if the value matched no case, and that fails like an OpenSSL error.
    if (!ctx_->md || !md || EVP_DigestInit_ex(ctx_->md, md, nullptr) != 1)
        throw CmsError("Digest initialisation failed");
}

// These are defaulted here because destroying the unique_ptr needs the full Context type. A
// moved-from digest has no context and so counts as finished.
Digest::~Digest() = default;
Digest::Digest(Digest&& other) noexcept = default;
Digest& Digest::operator=(Digest&& other) noexcept = default;

Digest& Digest::update(std::span<const std::uint8_t> data) {
    if (!ctx_)
        throw CmsError("Digest already finished");
    // Empty input is skipped, since its data pointer may be null.
    if (!data.empty() && EVP_DigestUpdate(ctx_->md, data.data(), data.size()) != 1)
        throw CmsError("Digest update failed");
    return *this;
}

Digest Digest::copy() const {
    if (!ctx_)
        throw CmsError("Digest already finished");
    // The new digest is first initialised normally, then its state is overwritten with this one's,
    // so both can go on separately.
    Digest other(algorithm_);
    if (EVP_MD_CTX_copy_ex(other.ctx_->md, ctx_->md) != 1)
        throw CmsError("Digest copy failed");
    return other;
}

Bytes Digest::finish() {
    if (!ctx_)
        throw CmsError("Digest already finished");
    // The buffer has room for the largest digest and is cut to the length OpenSSL reports, such as
    // 32 for SHA-256.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_->md, out.data(), &len) != 1)
        throw CmsError("Digest failed");
    out.resize(len);
    ctx_.reset();
    return out;
}

Digest getDigest(HashAlgorithm algorithm) { return Digest(algorithm); }

Bytes digestOf(HashAlgorithm algorithm, std::span<const std::uint8_t> data) {
    // The temporary lives until the end of the full expression, so the reference returned by
    // update is still valid for finish.
    return Digest(algorithm).update(data).finish();
}

}  // namespace cms
