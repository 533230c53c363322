#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "signatures/cms/asn1_element.h"
#include "signatures/cms/hash_algorithm.h"

// Shared ASN.1 routines of the CMS and certificate readers and builders.
namespace cms {

// Value of one attribute of a distinguished name: the text, instant or octets of the string and
// time kinds, or the element itself for any other kind.
using NameValue = std::variant<std::string, Instant, Bytes, Asn1Element>;

struct NamePair {
    Asn1Element type;  // the attribute type OBJECT IDENTIFIER
    NameValue value;
    std::string oid() const { return type.oid(); }
};

// "aa:bb:..." in lower case; more than 34 bytes give the first 20, "(...)", the last 10.
std::string toHex(std::span<const std::uint8_t> bytes);
std::string toHex(const Bytes& bytes);
// "(null)" for none.
std::string toHex(const std::optional<Bytes>& bytes);

std::string asn1ToString(const NameValue& value);
std::string asn1ToString(const Asn1Element& element);

// The (type, value) pairs of an X.501 Name, in order.
std::vector<NamePair> namesFromAsn1(const Asn1Element& name);
// First value of the given type in a list of name pairs, as text; none when absent.
std::optional<std::string> nameValueText(const std::vector<NamePair>& names, const std::string& oid);

// DER of the PKCS #1 DigestInfo { { digest OID, NULL }, digest }.
Bytes derEncode(std::span<const std::uint8_t> digest, HashAlgorithm algorithm);

// Digest named by a digest or signature algorithm OID; fails with "Unsupported signature digest <oid>".
HashAlgorithm commonDigestAlgorithm(const Asn1Element& oid);
HashAlgorithm commonDigestAlgorithm(const std::string& dotted);

// Readable names of object identifiers.
struct OIName {
    static std::string name(const Asn1Element& oid);
    static std::string name(const std::string& dotted);
};

}  // namespace cms
