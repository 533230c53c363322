/*
 * Decodes BER and DER data into elements that are views of one shared buffer rather than copies of
 * their content. parse puts the bytes under shared ownership and parseAt reads a single header;
 * children, child and parseContent then descend on demand, passing on the owner and a depth one
 * higher. The typed readers check the kind before they interpret the content. Malformed input that
 * they detect is reported by throwing CmsError through fail, so callers need no result codes.
 */
#include "signatures/cms/asn1_element.h"

#include <cstdio>
#include <map>

namespace cms {

namespace {

// The decoded tag and length octets of one element. When indefinite is set, contentLength stays 0
// and the real length has to be found by scanning for the end marker.
struct Header {
    std::uint8_t tag = 0;
    std::size_t headerLength = 0;
    std::size_t contentLength = 0;
    bool indefinite = false;
};

[[noreturn]] void fail(const std::string& message) { throw CmsError(message); }

// Reads the tag and length at offset without touching anything at or beyond limit, which is the
// end of the enclosing content and not of the whole buffer. For 30 82 01 F4 it gives tag 0x30,
// headerLength 4 and contentLength 500, provided that 500 bytes remain.
Header readHeader(std::span<const std::uint8_t> b, std::size_t offset, std::size_t limit) {
    if (offset >= limit)
        fail("ASN.1 element truncated: no tag");
    Header h;
    std::size_t p = offset;
    h.tag = b[p++];
    // indefiniteContentLength consumes valid end markers before it calls this function, so a zero
    // tag seen here is out of place.
    if (h.tag == 0x00)
        fail("ASN.1 unexpected end-of-contents marker");
    if ((h.tag & 0x1F) == 0x1F) {
        // High tag number: the number continues over base-128 octets. CMS and X.509 never need
        // these, but skipping them keeps unusual names readable.
        int count = 0;
        while (true) {
            if (p >= limit)
                fail("ASN.1 element truncated in tag");
            const std::uint8_t t = b[p++];
            // At most four continuation octets are accepted, which also bounds this loop. The
            // number itself is not kept: h.tag holds only the first octet, so such elements cannot
            // be told apart by tag number.
            if (++count > 4)
                fail("ASN.1 tag number too large");
            if ((t & 0x80) == 0)
                break;
        }
    }
    if (p >= limit)
        fail("ASN.1 element truncated: no length");
    const std::uint8_t first = b[p++];
    if (first < 0x80) {
        h.contentLength = first;
    } else if (first == 0x80) {
        // Only a constructed element can have an indefinite length: its end is found by walking
        // over child elements, and primitive content has none.
        if ((h.tag & 0x20) == 0)
            fail("ASN.1 indefinite length on a primitive element");
        h.indefinite = true;
    } else {
        // Long form: the low seven bits say how many big-endian length octets follow. 0x82 means
        // two, and 01 F4 then gives 1 * 256 + 244 = 500.
        const int count = first & 0x7F;
        if (count > 8 || first == 0xFF)
            fail("ASN.1 length field too long");
        std::uint64_t len = 0;
        for (int i = 0; i < count; ++i) {
            if (p >= limit)
                fail("ASN.1 element truncated in length");
            if (len > (~std::uint64_t{0} >> 8))
                fail("ASN.1 length too large");
            len = (len << 8) | b[p++];
        }
        // Compares with the space left instead of computing p + len, which could wrap around for a
        // huge length.
        if (len > limit - p)
            fail("ASN.1 length exceeds the data (" + std::to_string(len) + " bytes, " + std::to_string(limit - p) +
                 " left)");
        h.contentLength = static_cast<std::size_t>(len);
    }
    h.headerLength = p - offset;
    // Covers the short form, whose length has not been compared with the remaining space yet.
    if (!h.indefinite && h.contentLength > limit - p)
        fail("ASN.1 length exceeds the data (" + std::to_string(h.contentLength) + " bytes, " +
             std::to_string(limit - p) + " left)");
    return h;
}

// Length of the content of an indefinite-length element starting at `start`, without its
// end-of-contents marker. Iterative, so deep nesting costs no stack.
std::size_t indefiniteContentLength(std::span<const std::uint8_t> b, std::size_t start, std::size_t limit, int depth) {
    std::size_t p = start;
    int level = 0;
    while (true) {
        // p never passes limit, because readHeader rejects a definite element that would end
        // beyond it. The unsigned subtraction therefore cannot wrap, and two bytes are available
        // for the marker test below.
        if (limit - p < 2)
            fail("ASN.1 element truncated: missing end-of-contents");
        if (b[p] == 0 && b[p + 1] == 0) {
            // At level 0 the marker closes the element being measured; at a higher level it closes
            // an inner one and the scan goes on.
            if (level == 0)
                return p - start;
            --level;
            p += 2;
            continue;
        }
        const Header h = readHeader(b, p, limit);
        if (h.indefinite) {
            // The scan does not recurse, so the nesting limit that parseAt applies to each element
            // has to be enforced here as well, counted from the depth of the outer element.
            if (depth + level + 1 > Asn1Element::kMaxDepth)
                fail("ASN.1 nesting too deep");
            ++level;
            p += h.headerLength;
        } else {
            p += h.headerLength + h.contentLength;
        }
    }
}

// Maps the identifier octet to a kind. Context-specific tags become Tagged whatever their number,
// so callers must look at the tag to tell [0] from [1]; application and private tags become Other.
Asn1Kind kindOf(std::uint8_t tag) {
    if ((tag & 0xC0) == 0x80)
        return Asn1Kind::Tagged;
    if ((tag & 0xC0) != 0)
        return Asn1Kind::Other;
    switch (tag) {
        case 0x01:
            return Asn1Kind::Boolean;
        case 0x02:
            return Asn1Kind::Integer;
        case 0x03:
            return Asn1Kind::BitString;
        case 0x04:
        // 0x24 is the constructed form, whose segments octets() joins. Constructed forms of the
        // other string types are not listed and end up as Other.
        case 0x24:
            return Asn1Kind::OctetString;
        case 0x05:
            return Asn1Kind::Null;
        case 0x06:
            return Asn1Kind::ObjectIdentifier;
        case 0x0A:
            return Asn1Kind::Enumerated;
        case 0x0C:
            return Asn1Kind::Utf8String;
        case 0x12:
            return Asn1Kind::NumericString;
        case 0x13:
            return Asn1Kind::PrintableString;
        case 0x14:
            return Asn1Kind::TeletextString;
        case 0x16:
            return Asn1Kind::Ia5String;
        case 0x17:
            return Asn1Kind::UtcTime;
        case 0x18:
            return Asn1Kind::GeneralizedTime;
        case 0x1A:
            return Asn1Kind::VisibleString;
        case 0x1C:
            return Asn1Kind::UniversalString;
        case 0x1E:
            return Asn1Kind::BmpString;
        case 0x30:
            return Asn1Kind::Sequence;
        case 0x31:
            return Asn1Kind::Set;
        default:
            return Asn1Kind::Other;
    }
}

// Appends one code point as one to four UTF-8 bytes. Surrogates and values above 0x10FFFF have no
// valid encoding and are replaced by U+FFFD. U+20AC, for example, takes the three-byte branch and
// becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads exactly count decimal digits. A short field, a sign or a space is an error, so the time
// parsers can use fixed positions without checking the length first.
int digits(std::string_view s, std::size_t pos, std::size_t count) {
    if (pos + count > s.size())
        fail("Invalid time value");
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            fail("Invalid time value");
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Combines local fields and a zone offset into a UTC instant. The offset is subtracted: 12:00 at
// +0200 arrives with offsetMinutes 120 and becomes 10:00 UTC.
Instant makeInstant(int year, int month, int day, int hour, int minute, int second, int millis, int offsetMinutes) {
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(day)}};
    // ymd.ok() rejects dates such as 30 February. Second 60 is let through for leap seconds and
    // rolls over in the sum, so 23:59:60 becomes midnight of the next day.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 60)
        fail("Invalid time value");
    const sys_days d{ymd};
    return Instant{d} + hours{hour} + minutes{minute} + seconds{second} + milliseconds{millis} - minutes{offsetMinutes};
}

// Reads "Z", "+hhmm" or "-hhmm" (or nothing when allowed) from `pos` to the end.
int zoneOffset(std::string_view s, std::size_t pos, bool allowLocal) {
    // With no zone given, the time is either refused or taken as UTC, depending on allowLocal.
    if (pos == s.size()) {
        if (!allowLocal)
            fail("Invalid time value");
        return 0;
    }
    if (s[pos] == 'Z' && pos + 1 == s.size())
        return 0;
    // The length must match exactly, so neither a bare +hh nor trailing characters are accepted.
    // -0330 yields -(3 * 60 + 30) = -210 minutes.
    if ((s[pos] == '+' || s[pos] == '-') && pos + 5 == s.size()) {
        const int h = digits(s, pos + 1, 2);
        const int m = digits(s, pos + 3, 2);
        if (h > 23 || m > 59)
            fail("Invalid time value");
        return (s[pos] == '-' ? -1 : 1) * (h * 60 + m);
    }
    fail("Invalid time value");
}

Instant parseUtcTime(std::string_view s) {
    int yy = digits(s, 0, 2);
    // Two-digit years fall between 1950 and 2049: 49 becomes 2049 and 50 becomes 1950.
    const int year = yy < 50 ? 2000 + yy : 1900 + yy;
    const int month = digits(s, 2, 2), day = digits(s, 4, 2), hour = digits(s, 6, 2), minute = digits(s, 8, 2);
    std::size_t pos = 10;
    int second = 0;
    // Seconds are optional. A digit at position 10 starts them; anything else is left for
    // zoneOffset to judge.
    if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        second = digits(s, pos, 2);
        pos += 2;
    }
    return makeInstant(year, month, day, hour, minute, second, 0, zoneOffset(s, pos, false));
}

// Year to hour are required, minutes and seconds optional, and seconds are looked for only after
// minutes. Unlike UTCTime, a missing zone is accepted here.
Instant parseGeneralizedTime(std::string_view s) {
    const int year = digits(s, 0, 4), month = digits(s, 4, 2), day = digits(s, 6, 2), hour = digits(s, 8, 2);
    std::size_t pos = 10;
    int minute = 0, second = 0, millis = 0;
    auto digitAt = [&](std::size_t p) { return p < s.size() && s[p] >= '0' && s[p] <= '9'; };
    if (digitAt(pos)) {
        minute = digits(s, pos, 2);
        pos += 2;
        if (digitAt(pos)) {
            second = digits(s, pos, 2);
            pos += 2;
        }
    }
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        if (!digitAt(pos))
            fail("Invalid time value");
        // Digits beyond the third add nothing because scale has dropped to 0, so the value is cut
        // and not rounded: seconds written as 05.1239 give 100 + 20 + 3 = 123 ms. The loop still
        // steps over them so that pos ends at the zone.
        int scale = 100;
        while (digitAt(pos)) {
            millis += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
    }
    return makeInstant(year, month, day, hour, minute, second, millis, zoneOffset(s, pos, true));
}

// Built on first use and shared afterwards. Keys are dotted strings as oid() writes them, so a new
// entry must use the same form to be found.
const std::map<std::string, std::string>& readableNames() {
    static const std::map<std::string, std::string> names = {
        {"2.5.4.3", "commonName"},
        {"2.5.4.4", "surname"},
        {"2.5.4.5", "serialNumber"},
        {"2.5.4.6", "countryName"},
        {"2.5.4.7", "localityName"},
        {"2.5.4.8", "stateOrProvinceName"},
        {"2.5.4.9", "streetAddress"},
        {"2.5.4.10", "organizationName"},
        {"2.5.4.11", "organizationalUnitName"},
        {"2.5.4.12", "title"},
        {"2.5.4.42", "givenName"},
        {"2.5.4.43", "initials"},
        {"2.5.4.46", "dnQualifier"},
        {"2.5.4.65", "pseudonym"},
        {"0.9.2342.19200300.100.1.25", "domainComponent"},
        {"1.2.840.113549.1.1.1", "rsaEncryption"},
        {"1.2.840.113549.1.1.5", "sha1WithRSAEncryption"},
        {"1.2.840.113549.1.1.10", "rsassa-pss"},
        {"1.2.840.113549.1.1.11", "sha256WithRSAEncryption"},
        {"1.2.840.113549.1.1.12", "sha384WithRSAEncryption"},
        {"1.2.840.113549.1.1.13", "sha512WithRSAEncryption"},
        {"1.2.840.10045.2.1", "ecPublicKey"},
        {"1.2.840.10045.4.3.2", "ecdsa-with-SHA256"},
        {"1.2.840.10045.4.3.3", "ecdsa-with-SHA384"},
        {"1.2.840.10045.4.3.4", "ecdsa-with-SHA512"},
        {"1.3.101.112", "Ed25519"},
        {"1.2.840.113549.1.9.16.1.4", "tstInfo"},
        {"1.2.840.113549.1.9.16.1.31", "timestampedData"},
        {"1.2.840.113549.1.9.16.2.12", "signingCertificate"},
        {"1.2.840.113549.1.9.16.2.47", "signingCertificateV2"},
        {"1.2.840.113549.1.9.52", "cmsAlgorithmProtection"},
    };
    return names;
}

}  // namespace

// Writes a UTC time in ISO 8601 form, with milliseconds only when they are not zero.
std::string formatInstant(Instant instant) {
    using namespace std::chrono;
    // floor rounds towards the past, which keeps the rest of the day non-negative before 1970 too:
    // one millisecond before the epoch becomes 1969-12-31T23:59:59.999Z.
    const auto day = floor<days>(instant);
    const year_month_day ymd{day};
    const auto rest = instant - day;
    const auto h = duration_cast<hours>(rest);
    const auto m = duration_cast<minutes>(rest - h);
    const auto s = duration_cast<seconds>(rest - h - m);
    const auto ms = duration_cast<milliseconds>(rest - h - m - s);
    char buf[64];
    if (ms.count() != 0)
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(h.count()),
                      static_cast<int>(m.count()), static_cast<int>(s.count()), static_cast<int>(ms.count()));
    else
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(h.count()),
                      static_cast<int>(m.count()), static_cast<int>(s.count()));
    return buf;
}

// Supplies the type names used in error messages. The switch has no default, so a compiler can
// warn when a new kind is not handled; the final return covers values outside the enumeration.
std::string kindName(Asn1Kind kind) {
    switch (kind) {
        case Asn1Kind::Boolean:
            return "BOOLEAN";
        case Asn1Kind::Integer:
            return "INTEGER";
        case Asn1Kind::BitString:
            return "BIT STRING";
        case Asn1Kind::OctetString:
            return "OCTET STRING";
        case Asn1Kind::Null:
            return "NULL";
        case Asn1Kind::ObjectIdentifier:
            return "OBJECT IDENTIFIER";
        case Asn1Kind::Enumerated:
            return "ENUMERATED";
        case Asn1Kind::Utf8String:
            return "UTF8String";
        case Asn1Kind::NumericString:
            return "NumericString";
        case Asn1Kind::PrintableString:
            return "PrintableString";
        case Asn1Kind::TeletextString:
            return "TeletexString";
        case Asn1Kind::Ia5String:
            return "IA5String";
        case Asn1Kind::UtcTime:
            return "UTCTime";
        case Asn1Kind::GeneralizedTime:
            return "GeneralizedTime";
        case Asn1Kind::VisibleString:
            return "VisibleString";
        case Asn1Kind::UniversalString:
            return "UniversalString";
        case Asn1Kind::BmpString:
            return "BMPString";
        case Asn1Kind::Sequence:
            return "SEQUENCE";
        case Asn1Kind::Set:
            return "SET";
        case Asn1Kind::Tagged:
            return "TAGGED";
        case Asn1Kind::Other:
            return "OTHER";
    }
    return "OTHER";
}

// Returns an empty string for an unknown identifier, so callers can fall back to the dotted form.
std::string oidReadableName(const std::string& dotted) {
    const auto& names = readableNames();
    const auto it = names.find(dotted);
    return it == names.end() ? std::string() : it->second;
}

// The element and those derived from it share ownership of this buffer, so a child stays usable
// after its parent is gone. Parsing starts at depth 0 and covers the first element in the bytes.
Asn1Element Asn1Element::parse(Bytes bytes) {
    auto buffer = std::make_shared<const Bytes>(std::move(bytes));
    const std::size_t size = buffer->size();
    return parseAt(std::move(buffer), 0, size, 0);
}

Asn1Element Asn1Element::parse(std::span<const std::uint8_t> bytes) { return parse(Bytes(bytes.begin(), bytes.end())); }

Asn1Element Asn1Element::parseAt(std::shared_ptr<const Bytes> buffer, std::size_t offset, std::size_t limit,
                                 int depth) {
    if (!buffer)
        fail("ASN.1 element truncated: no data");
    // The span is taken before buffer is moved from. Moving the pointer leaves the bytes where
    // they are, so the span stays valid.
    const std::span<const std::uint8_t> bytes(*buffer);
    return parseAt(std::move(buffer), bytes, offset, limit, depth);
}

// Reads one element from a buffer of any owner. The owner must keep the memory behind the span
// alive and unchanged, because the element stores only the span and that pointer. Children are not
// examined here, except for the scan that an indefinite length needs.
Asn1Element Asn1Element::parseAt(std::shared_ptr<const void> owner, std::span<const std::uint8_t> buffer,
                                 std::size_t offset, std::size_t limit, int depth) {
    if (depth > kMaxDepth)
        fail("ASN.1 nesting too deep");
    if (limit > buffer.size() || offset > limit)
        fail("ASN.1 element out of range");
    const Header h = readHeader(buffer, offset, limit);
    Asn1Element e;
    e.offset_ = offset;
    e.headerLength_ = h.headerLength;
    e.tag_ = h.tag;
    e.kind_ = kindOf(h.tag);
    e.depth_ = depth;
    if (h.indefinite) {
        e.contentLength_ = indefiniteContentLength(buffer, offset + h.headerLength, limit, depth);
        // The 2 stands for the end-of-contents octets. They belong to the total length, so that
        // the next sibling is found, but not to the content, so children() never meets them.
        e.totalLength_ = h.headerLength + e.contentLength_ + 2;
    } else {
        e.contentLength_ = h.contentLength;
        e.totalLength_ = h.headerLength + h.contentLength;
    }
    e.owner_ = std::move(owner);
    e.buffer_ = buffer;
    return e;
}

// Covers the header, the content and any end marker. The view does not own the buffer: some
// element or other owner must outlive it, so it should not be taken from a temporary that is the
// last holder.
std::span<const std::uint8_t> Asn1Element::encoded() const {
    return std::span<const std::uint8_t>(buffer_.data() + offset_, totalLength_);
}

Bytes Asn1Element::encodedBytes() const {
    const auto e = encoded();
    return Bytes(e.begin(), e.end());
}

// The content without header or end marker, under the same lifetime rule as encoded().
std::span<const std::uint8_t> Asn1Element::content() const {
    return std::span<const std::uint8_t>(buffer_.data() + offset_ + headerLength_, contentLength_);
}

// Parses the direct children in order and fails if any of them is malformed. An empty element
// gives an empty list.
std::vector<Asn1Element> Asn1Element::children() const {
    if (!isConstructed())
        fail("Expected a constructed element, found " + kindName());
    std::vector<Asn1Element> out;
    std::size_t p = offset_ + headerLength_;
    const std::size_t end = p + contentLength_;
    while (p < end) {
        // The parent's content end serves as the limit, so a child cannot claim bytes that belong
        // to the parent's next sibling.
        out.push_back(parseAt(owner_, buffer_, p, end, depth_ + 1));
        p += out.back().totalLength_;
    }
    return out;
}

// Walks from the first child, since positions are known only after the earlier lengths are read.
// It stops at index, so later siblings are not checked, and reading many children this way repeats
// the walk; children() suits that better.
Asn1Element Asn1Element::child(std::size_t index) const {
    if (!isConstructed())
        fail("Expected a constructed element, found " + kindName());
    std::size_t p = offset_ + headerLength_;
    const std::size_t end = p + contentLength_;
    for (std::size_t i = 0; p < end; ++i) {
        Asn1Element c = parseAt(owner_, buffer_, p, end, depth_ + 1);
        if (i == index)
            return c;
        p += c.totalLength_;
    }
    fail("Missing element at position " + std::to_string(index) + " of " + kindName());
}

// Parses the content as an element without asking for a constructed tag, which suits an OCTET
// STRING that wraps encoded data. Empty content fails for lack of a tag.
Asn1Element Asn1Element::parseContent() const {
    const std::size_t start = offset_ + headerLength_;
    return parseAt(owner_, buffer_, start, start + contentLength_, depth_ + 1);
}

// Returns the element itself so that checks can be chained with child(). The reference is valid
// only as long as the element it was called on.
const Asn1Element& Asn1Element::expect(Asn1Kind kind) const {
    if (kind_ != kind)
        fail("Expected " + cms::kindName(kind) + ", found " + kindName());
    return *this;
}

BigInteger Asn1Element::integer() const {
    // ENUMERATED is encoded like INTEGER and is accepted too. For other kinds this expect call
    // always throws, with the usual message.
    if (kind_ != Asn1Kind::Integer && kind_ != Asn1Kind::Enumerated)
        expect(Asn1Kind::Integer);
    if (isConstructed())
        fail("Invalid INTEGER encoding");
    return BigInteger::fromTwosComplement(content());
}

// Decodes base-128 arcs, where the high bit marks that more octets follow. 2A 86 48 gives 42,
// split into 1.2, and then 6 * 128 + 72 = 840, hence 1.2.840.
std::string Asn1Element::oid() const {
    expect(Asn1Kind::ObjectIdentifier);
    const auto c = content();
    if (c.empty() || isConstructed())
        fail("Invalid OBJECT IDENTIFIER");
    std::string out;
    std::uint64_t value = 0;
    bool firstArc = true;
    bool started = false;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const std::uint8_t b = c[i];
        // An arc starting with 0x80 has a padding zero in front. Refusing it keeps a single
        // encoding for each identifier.
        if (!started && b == 0x80)
            fail("Invalid OBJECT IDENTIFIER");
        started = true;
        // Checked before the shift, which would otherwise push the top bits out and turn a huge
        // arc into a different, smaller one.
        if (value > (~std::uint64_t{0} >> 7))
            fail("OBJECT IDENTIFIER arc too large");
        value = (value << 7) | (b & 0x7F);
        if (b & 0x80) {
            if (i + 1 == c.size())
                fail("Invalid OBJECT IDENTIFIER");
            continue;
        }
        if (firstArc) {
            // The first two arcs share one number, 40 * first + second. Only a first arc of 2
            // allows a second arc above 39, so everything from 80 up belongs to it: 1079 becomes
            // 2.999.
            const std::uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
            out = std::to_string(top) + "." + std::to_string(value - top * 40);
            firstArc = false;
        } else {
            out += "." + std::to_string(value);
        }
        value = 0;
        started = false;
    }
    return out;
}

std::string Asn1Element::readableName() const { return oidReadableName(oid()); }

// Returns a copy of the string's bytes, joining the segments in order when it is constructed. A
// segment of another kind fails in its own expect call, and the depth limit in parseAt bounds the
// recursion.
Bytes Asn1Element::octets() const {
    expect(Asn1Kind::OctetString);
    if (!isConstructed()) {
        const auto c = content();
        return Bytes(c.begin(), c.end());
    }
    // BER segments: each child is a primitive or (nested) constructed OCTET STRING.
    Bytes out;
    for (const Asn1Element& segment : children()) {
        const Bytes part = segment.octets();
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::span<const std::uint8_t> Asn1Element::bitStringBytes() const {
    expect(Asn1Kind::BitString);
    const auto c = content();
    // The first octet counts the unused bits at the end, 0 to 7, so it must be present even for an
    // empty bit string. It is dropped from the result, and the unused bits are not masked out.
    if (c.empty() || isConstructed() || c[0] > 7)
        fail("Invalid BIT STRING");
    return c.subspan(1);
}

// Returns the value as UTF-8. The single-byte kinds and UTF8String are copied as they stand, with
// no check of their character set; the wider kinds are converted code point by code point.
std::string Asn1Element::text() const {
    if (isConstructed())
        fail("Invalid string encoding");
    const auto c = content();
    std::string out;
    switch (kind_) {
        case Asn1Kind::Utf8String:
        case Asn1Kind::NumericString:
        case Asn1Kind::PrintableString:
        case Asn1Kind::Ia5String:
        case Asn1Kind::VisibleString:
        case Asn1Kind::UtcTime:
        case Asn1Kind::GeneralizedTime:
            return std::string(c.begin(), c.end());
        case Asn1Kind::TeletextString:
            // Read as Latin-1, as most software writes T61 strings.
            for (std::uint8_t b : c)
                appendUtf8(out, b);
            return out;
        case Asn1Kind::BmpString: {
            if (c.size() % 2 != 0)
                fail("Invalid BMPString");
            for (std::size_t i = 0; i < c.size(); i += 2) {
                std::uint32_t cp = (static_cast<std::uint32_t>(c[i]) << 8) | c[i + 1];
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
                // extra step of 2 skips the low half. An unpaired half stays as it is and
                // appendUtf8 replaces it with U+FFFD.
                if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < c.size()) {
                    const std::uint32_t lo = (static_cast<std::uint32_t>(c[i + 2]) << 8) | c[i + 3];
                    if (lo >= 0xDC00 && lo <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        i += 2;
                    }
                }
                appendUtf8(out, cp);
            }
            return out;
        }
        case Asn1Kind::UniversalString:
            if (c.size() % 4 != 0)
                fail("Invalid UniversalString");
            for (std::size_t i = 0; i < c.size(); i += 4)
                appendUtf8(out, (static_cast<std::uint32_t>(c[i]) << 24) |
                                    (static_cast<std::uint32_t>(c[i + 1]) << 16) |
                                    (static_cast<std::uint32_t>(c[i + 2]) << 8) | c[i + 3]);
            return out;
        default:
            fail("Expected a string, found " + kindName());
    }
}

// Parses straight from the buffer without a copy; the kind decides between two-digit and
// four-digit years.
Instant Asn1Element::time() const {
    if (isConstructed())
        fail("Invalid time value");
    const auto c = content();
    const std::string_view s(reinterpret_cast<const char*>(c.data()), c.size());
    if (kind_ == Asn1Kind::UtcTime)
        return parseUtcTime(s);
    if (kind_ == Asn1Kind::GeneralizedTime)
        return parseGeneralizedTime(s);
    fail("Expected a time, found " + kindName());
}

bool Asn1Element::boolean() const {
    expect(Asn1Kind::Boolean);
    if (contentLength_ != 1 || isConstructed())
        fail("Invalid BOOLEAN");
    // Any non-zero octet counts as true, as BER allows, not just the 0xFF that DER prescribes.
    return content()[0] != 0;
}

}  // namespace cms
