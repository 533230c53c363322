#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "signatures/cms/cms_error.h"

namespace cms {

enum class HashAlgorithm { sha1 = 0, sha256 = 1, sha384 = 2, sha512 = 3 };

// "HashAlgorithm.sha256" and so on.
std::string toString(HashAlgorithm algorithm);
std::size_t digestLength(HashAlgorithm algorithm);
// Dotted OID of the digest as a DigestInfo names it.
std::string digestOid(HashAlgorithm algorithm);

// A digest engine (OpenSSL underneath); fed in pieces, finished once.
class Digest {
public:
    explicit Digest(HashAlgorithm algorithm);
    ~Digest();
    Digest(Digest&& other) noexcept;
    Digest& operator=(Digest&& other) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    HashAlgorithm algorithm() const { return algorithm_; }
    Digest& update(std::span<const std::uint8_t> data);
    // A digest that goes on from the bytes fed so far; this one is left as it is.
    Digest copy() const;
    Bytes finish();

private:
    HashAlgorithm algorithm_;
    struct Context;
    std::unique_ptr<Context> ctx_;
};

Digest getDigest(HashAlgorithm algorithm);
// Digest of one buffer.
Bytes digestOf(HashAlgorithm algorithm, std::span<const std::uint8_t> data);

}  // namespace cms
