#pragma once

#include <span>

#include "signatures/cms/asn1_element.h"
#include "signatures/cms/der.h"

namespace cms {

inline constexpr const char* kOidTimestampedData = "1.2.840.113549.1.9.16.1.31";

// Writes an RFC 5544 TimeStampedData holding a document and one RFC 3161 timestamp token of it.
class TimestampedDataBuilder {
public:
    // DER of ContentInfo { id-ct-timestampedData, [0] TimeStampedData { 1, document, [0] { { token } } } }.
    // Fails when the token is not one complete DER element.
    Bytes build(std::span<const std::uint8_t> document, std::span<const std::uint8_t> token) const;
    // The same around a document of documentSize bytes, written in place between the two parts.
    der::Enclosing enclose(std::size_t documentSize, std::span<const std::uint8_t> token) const;

    // [0] around the whole encoding of the SEQUENCE.
    static Bytes explicitTag(const Asn1Element& sequence);
    // [0] in place of the SEQUENCE's own tag.
    static Bytes implicitTag(const Asn1Element& sequence);
};

}  // namespace cms
