/*
 * Turns parsed ASN.1 into readable text, reads attribute pairs out of distinguished names, builds
 * DigestInfo encodings and looks up algorithms and names by OID. Text conversion has two entry
 * points that call each other: one takes an element, the other a value already extracted from it.
 * String, time and octet kinds go through extraction, while the rest are formatted directly, with
 * sequences recursing into their children.
 */
#include "signatures/cms/pkcs.h"

#include <map>

#include "signatures/cms/der.h"

namespace cms {

namespace {

// Must list exactly the kinds that valueOf converts. If a kind were listed here but fell to the
// default there, the two asn1ToString overloads would call each other without end.
bool isReplacedByValue(Asn1Kind kind) {
    return kind == Asn1Kind::Utf8String || kind == Asn1Kind::UtcTime || kind == Asn1Kind::TeletextString ||
           kind == Asn1Kind::PrintableString || kind == Asn1Kind::OctetString || kind == Asn1Kind::Ia5String;
}

NameValue valueOf(const Asn1Element& e) {
    switch (e.kind()) {
        case Asn1Kind::UtcTime:
            return e.time();
        case Asn1Kind::OctetString:
            return e.octets();
        case Asn1Kind::Utf8String:
        case Asn1Kind::TeletextString:
        case Asn1Kind::PrintableString:
        case Asn1Kind::Ia5String:
            return e.text();
        default:
            // Kinds not converted stay as elements, GeneralizedTime and BmpString among them;
            // elementText formats them when text is wanted.
            return e;
    }
}

// Handles the kinds that isReplacedByValue turns down. A SET has no case of its own, so it prints
// as its kind name and the hex of its content.
std::string elementText(const Asn1Element& e) {
    switch (e.kind()) {
        case Asn1Kind::ObjectIdentifier:
            return OIName::name(e);
        case Asn1Kind::Integer:
            return e.integer().toString();
        case Asn1Kind::Sequence: {
            const auto children = e.children();
            if (children.empty())
                return "empty sequence";
            std::string out;
            for (std::size_t i = 0; i < children.size(); ++i) {
                if (i > 0)
                    out += ", ";
                // Goes back through asn1ToString so that children of the replaced kinds are also
                // shown by value. The parser's nesting limit bounds this recursion.
                out += asn1ToString(children[i]);
            }
            return out;
        }
        case Asn1Kind::GeneralizedTime:
            return formatInstant(e.time());
        case Asn1Kind::Boolean:
            return e.boolean() ? "true" : "false";
        case Asn1Kind::Null:
            return "NULL";
        case Asn1Kind::BitString:
            return toHex(e.bitStringBytes());
        case Asn1Kind::NumericString:
        case Asn1Kind::VisibleString:
        case Asn1Kind::UniversalString:
        case Asn1Kind::BmpString:
            return e.text();
        case Asn1Kind::Tagged:
            return "[" + std::to_string(e.tagNumber()) + "] " + toHex(e.content());
        default:
            return e.kindName() + " " + toHex(e.content());
    }
}

// Fallback names, consulted by OIName::name only when the parser's table has none. The map is
// built on first use and lives on, so returning a reference is fine.
const std::map<std::string, std::string>& ownNames() {
    static const std::map<std::string, std::string> names = {
        {"1.2.840.113549.1.9.1", "emailAddress"},
        {"1.2.840.113549.1.7.2", "signedData"},
        {"2.16.840.1.113730.1.13", "netscape-comment"},
        {"1.3.14.3.2.26", "sha1"},
        {"1.2.840.113549.1.9.3", "contentType"},
        {"1.2.840.113549.1.9.5", "signingTime"},
        {"1.2.840.113549.1.9.4", "messageDigest"},
        {"1.2.840.113549.1.9.15", "smimeCapabilities"},
        {"1.2.840.113549.1.7.1", "data"},
        {"2.16.840.1.101.3.4.2.1", "sha256"},
        {"2.16.840.1.101.3.4.2.2", "sha384"},
        {"2.16.840.1.101.3.4.2.3", "sha512"},
        {"1.2.840.113549.1.9.16.2.14", "timestamp"},
        {"2.5.4.97", "organizationIdentifier"},
    };
    return names;
}

}  // namespace

std::string toHex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    auto piece = [](std::uint8_t b) { return std::string{digits[b >> 4], digits[b & 0xF]}; };
    std::string out;
    auto add = [&out](const std::string& s) {
        if (!out.empty())
            out += ':';
        out += s;
    };
    // Beyond 34 bytes the middle is left out: 35 bytes show 0 to 19 and 25 to 34, dropping five.
    // The threshold also keeps both loops in range and their pieces from overlapping.
    if (bytes.size() > 34) {
        for (std::size_t i = 0; i < 20; ++i)
            add(piece(bytes[i]));
        add("(...)");
        for (std::size_t i = bytes.size() - 10; i < bytes.size(); ++i)
            add(piece(bytes[i]));
        return out;
    }
    for (std::uint8_t b : bytes)
        add(piece(b));
    return out;
}

// Without this overload a Bytes argument would convert equally well to a span and to an optional,
// and the call would be ambiguous.
std::string toHex(const Bytes& bytes) { return toHex(std::span<const std::uint8_t>(bytes)); }

std::string toHex(const std::optional<Bytes>& bytes) { return bytes ? toHex(*bytes) : "(null)"; }

std::string asn1ToString(const NameValue& value) {
    if (const auto* s = std::get_if<std::string>(&value))
        return *s;
    if (const auto* t = std::get_if<Instant>(&value))
        return formatInstant(*t);
    if (const auto* b = std::get_if<Bytes>(&value))
        return toHex(*b);
    // The element is the one alternative left, so std::get cannot throw for a variant that holds a
    // value.
    return asn1ToString(std::get<Asn1Element>(value));
}

std::string asn1ToString(const Asn1Element& element) {
    if (isReplacedByValue(element.kind()))
        return asn1ToString(valueOf(element));
    return elementText(element);
}

// Walks a SEQUENCE of SETs of (type, value) SEQUENCEs into one flat list. A SET with several
// attributes adds several pairs, and the grouping is lost.
std::vector<NamePair> namesFromAsn1(const Asn1Element& name) {
    std::vector<NamePair> out;
    for (const Asn1Element& rdn : name.children()) {
        if (!rdn.is(Asn1Kind::Set))
            continue;
        for (const Asn1Element& atv : rdn.children()) {
            if (!atv.is(Asn1Kind::Sequence))
                continue;
            const auto parts = atv.children();
            // Entries of an unexpected shape are passed over, but a type without a value is an
            // error. Parts after the second are ignored.
            if (parts.empty() || !parts[0].is(Asn1Kind::ObjectIdentifier))
                continue;
            if (parts.size() < 2)
                throw CmsError("Missing element at position 1 of SEQUENCE");
            out.push_back(NamePair{parts[0], valueOf(parts[1])});
        }
    }
    return out;
}

std::optional<std::string> nameValueText(const std::vector<NamePair>& names, const std::string& oid) {
    // The list order decides between duplicates: with two values for one type, the earlier one is
    // returned.
    for (const NamePair& p : names)
        if (p.oid() == oid)
            return asn1ToString(p.value);
    return std::nullopt;
}

Bytes derEncode(std::span<const std::uint8_t> digest, HashAlgorithm algorithm) {
    // Each piece is a named local because the der functions take views. For SHA-256 the OID takes
    // 11 bytes, the NULL 2 and algId 15; with 34 for the octet string and a 2-byte header, the
    // result is 51 bytes. The digest's length is not compared with the algorithm.
    const Bytes oid = der::oid(digestOid(algorithm));
    const Bytes null = der::null();
    const Bytes algId = der::sequence({oid, null});
    const Bytes octets = der::octetString(digest);
    return der::sequence({algId, octets});
}

HashAlgorithm commonDigestAlgorithm(const Asn1Element& oid) { return commonDigestAlgorithm(oid.oid()); }

HashAlgorithm commonDigestAlgorithm(const std::string& dotted) {
    // Signature algorithm OIDs and plain digest OIDs share this table, so a caller may pass
    // either; an OID not listed throws.
    static const std::map<std::string, HashAlgorithm> table = {
        {"1.2.840.113549.1.1.5", HashAlgorithm::sha1},     {"1.3.14.3.2.26", HashAlgorithm::sha1},
        {"1.2.840.113549.1.1.11", HashAlgorithm::sha256},  {"2.16.840.1.101.3.4.2.1", HashAlgorithm::sha256},
        {"1.2.840.10045.4.3.2", HashAlgorithm::sha256},    {"2.16.840.1.101.3.4.2.2", HashAlgorithm::sha384},
        {"2.16.840.1.101.3.4.2.3", HashAlgorithm::sha512},
    };
    const auto it = table.find(dotted);
    if (it == table.end())
        throw CmsError("Unsupported signature digest " + dotted);
    return it->second;
}

std::string OIName::name(const Asn1Element& oid) { return name(oid.oid()); }

std::string OIName::name(const std::string& dotted) {
    if (dotted.empty())
        return "(unknown)";
    // The parser's table wins over ownNames, and an OID that neither knows is returned in its
    // dotted form, so a non-empty input never gives an empty name.
    std::string readable = oidReadableName(dotted);
    if (!readable.empty())
        return readable;
    const auto& own = ownNames();
    const auto it = own.find(dotted);
    return it == own.end() ? dotted : it->second;
}

}  // namespace cms
