#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace cms {

using Bytes = std::vector<std::uint8_t>;

// Plain failure of reading or building ASN.1, CMS and certificates: malformed input, a wrong
// element kind, an unsupported algorithm. Signature checking reports through SignatureException.
class CmsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace cms
