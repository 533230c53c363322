#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pdf {

// Signs the digest of a PDF's byte ranges and returns a detached CMS to embed unchanged.
class ExternalSigner {
public:
    virtual ~ExternalSigner() = default;
    // The digest the signer expects; the writer computes SHA-256 only.
    virtual std::string hashAlgorithm() const { return "SHA-256"; }
    virtual std::vector<std::uint8_t> sign(std::span<const std::uint8_t> digest) = 0;
};

}  // namespace pdf
