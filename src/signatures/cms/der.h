#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "signatures/cms/big_integer.h"
#include "signatures/cms/cms_error.h"

// DER writing: definite lengths in shortest form, content copied as given.
namespace cms::der {

using Part = std::span<const std::uint8_t>;

Bytes header(std::uint8_t tag, std::size_t contentLength);
Bytes element(std::uint8_t tag, Part content);
// An element whose content is the parts joined, in order.
Bytes element(std::uint8_t tag, std::initializer_list<Part> parts);
Bytes sequence(std::initializer_list<Part> parts);
Bytes set(std::initializer_list<Part> parts);
Bytes oid(std::string_view dotted);
Bytes integer(const BigInteger& value);
Bytes integer(std::int64_t value);
Bytes octetString(Part content);
Bytes null();

// An encoding that holds a large piece written in place: before, the piece, after.
struct Enclosing {
    Bytes before;
    Bytes after;

    Bytes joined(Part piece) const;
};

}  // namespace cms::der
