#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "signatures/cms/big_integer.h"
#include "signatures/cms/cms_error.h"

namespace cms {

// Instants of UTCTime and GeneralizedTime, always in UTC.
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// Text form of an instant used in messages and dumps: "2024-01-02T03:04:05Z".
std::string formatInstant(Instant instant);

enum class Asn1Kind {
    Boolean,
    Integer,
    BitString,
    OctetString,
    Null,
    ObjectIdentifier,
    Enumerated,
    Utf8String,
    NumericString,
    PrintableString,
    TeletextString,
    Ia5String,
    UtcTime,
    GeneralizedTime,
    VisibleString,
    UniversalString,
    BmpString,
    Sequence,
    Set,
    // Context-specific element ([0], [1], ...): tag and content bytes only.
    Tagged,
    Other,
};

std::string kindName(Asn1Kind kind);

// One parsed element of a DER (or BER with definite and indefinite lengths) encoding. It refers
// into a shared buffer, so copies are cheap and children are parsed on request; the buffer's
// owner may be anything that keeps its bytes alive and unchanged. Every length is
// checked against the enclosing element and nesting is limited, so hostile input only ever gives
// a CmsError.
class Asn1Element {
public:
    static constexpr int kMaxDepth = 64;

    // Parses the first element of the bytes; bytes after it are ignored.
    static Asn1Element parse(Bytes bytes);
    static Asn1Element parse(std::span<const std::uint8_t> bytes);
    // Parses one element at `offset` of a shared buffer, not reading past `limit`.
    static Asn1Element parseAt(std::shared_ptr<const Bytes> buffer, std::size_t offset, std::size_t limit,
                               int depth = 0);
    // The same over bytes that `owner` keeps alive, read in place.
    static Asn1Element parseAt(std::shared_ptr<const void> owner, std::span<const std::uint8_t> buffer,
                               std::size_t offset, std::size_t limit, int depth = 0);

    std::uint8_t tag() const { return tag_; }
    Asn1Kind kind() const { return kind_; }
    std::string kindName() const { return cms::kindName(kind_); }
    bool isConstructed() const { return (tag_ & 0x20) != 0; }
    bool is(Asn1Kind kind) const { return kind_ == kind; }
    // Context-specific tag number, [n]; only meaningful for Tagged elements.
    int tagNumber() const { return tag_ & 0x1F; }
    int depth() const { return depth_; }

    // Whole encoding: tag, length and content (and end-of-contents for indefinite lengths).
    std::span<const std::uint8_t> encoded() const;
    Bytes encodedBytes() const;
    // Value bytes between the header and the end.
    std::span<const std::uint8_t> content() const;
    std::size_t contentLength() const { return contentLength_; }
    std::size_t encodedLength() const { return totalLength_; }

    // Children of a constructed element, in order.
    std::vector<Asn1Element> children() const;
    // Child at a position; fails when the list is shorter.
    Asn1Element child(std::size_t index) const;
    // The content bytes parsed as one element (an EXPLICIT tag, an OCTET STRING wrapping DER).
    Asn1Element parseContent() const;
    // Fails with "Expected <kind>, found <kind>" unless the element has that kind.
    const Asn1Element& expect(Asn1Kind kind) const;

    BigInteger integer() const;
    std::string oid() const;
    // Readable name the parser knows for an OBJECT IDENTIFIER, or empty.
    std::string readableName() const;
    // OCTET STRING value; a BER constructed string gives its segments joined.
    Bytes octets() const;
    // Bytes of a BIT STRING after the unused-bits count.
    std::span<const std::uint8_t> bitStringBytes() const;
    // Text of a string kind, as UTF-8.
    std::string text() const;
    // Instant of a UTCTime or GeneralizedTime.
    Instant time() const;
    bool boolean() const;

private:
    Asn1Element() = default;

    std::shared_ptr<const void> owner_;
    std::span<const std::uint8_t> buffer_;
    std::size_t offset_ = 0;
    std::size_t headerLength_ = 0;
    std::size_t contentLength_ = 0;
    std::size_t totalLength_ = 0;
    std::uint8_t tag_ = 0;
    Asn1Kind kind_ = Asn1Kind::Other;
    int depth_ = 0;
};

// Readable name of a dotted OID from the parser's own table, or empty.
std::string oidReadableName(const std::string& dotted);

}  // namespace cms
