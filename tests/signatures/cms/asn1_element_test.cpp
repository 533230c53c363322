/*
 * Pins down the ASN.1 layer beneath the CMS code: reading DER and BER elements, writing DER, big
 * integers, and the helpers for names, object identifiers and digests. Inputs are mostly short hex
 * strings that hex() turns into bytes, plus a few fixture files for larger malformed data.
 * Malformed input has to end in a CmsError, and errorOf() turns that into text so that tables can
 * match on part of the message. Some faults sit in nested elements and show up only when the
 * children are read, so errorOf() walks the whole tree.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "signatures/cms/asn1_element.h"
#include "signatures/cms/der.h"
#include "signatures/cms/pkcs.h"
#include "test_output.h"

using namespace cms;

namespace {

Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    // Anything that is not a hex digit is dropped, so the byte strings can be spaced freely and
    // split over several literals.
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    // Digits are taken in pairs and a leftover single digit is ignored. Writing the test as i + 1
    // < size() also keeps empty text from underflowing the unsigned size.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Returns an empty string when the whole tree reads without error. Only CmsError is caught;
// another exception type would escape and fail the test.
std::string errorOf(const Bytes& bytes) {
    try {
        Asn1Element e = Asn1Element::parse(bytes);
        // Walk everything so that nested faults surface too.
        std::function<void(const Asn1Element&)> walk = [&](const Asn1Element& x) {
            // Primitive elements must be skipped, because children() throws on them.
            if (x.isConstructed())
                for (const Asn1Element& c : x.children())
                    walk(c);
        };
        walk(e);
        return "";
    } catch (const CmsError& e) {
        return e.what();
    }
}

Bytes fixture(const char* name) {
    QFile f(fixturePath(QStringLiteral("cms/") + name));
    // A function that returns a value cannot use ASSERT, so a file that fails to open is recorded
    // as a failure and the test continues with empty bytes.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    const QByteArray b = f.readAll();
    return Bytes(b.begin(), b.end());
}

}  // namespace

TEST(Asn1Element, ReadsValuesOfEachKind) {
    const Asn1Element seq =
        Asn1Element::parse(hex("30 3d 02 02 ff 7f 06 09 2a 86 48 86 f7 0d 01 07 02 04 03 01 02 03 03 03 00 aa bb"
                               " 0c 02 c3 a8 17 0d 32 34 30 31 30 32 30 33 30 34 30 35 5a 18 0f 32 30 35 31 30 31 30 "
                               "32 30 33 30 34 30 35 5a"));
    const auto c = seq.children();
    ASSERT_EQ(c.size(), 7u);
    // The content ff 7f is two's complement: 0xff7f - 0x10000 = -129.
    EXPECT_EQ(c[0].integer().toString(), "-129");
    EXPECT_EQ(c[1].oid(), "1.2.840.113549.1.7.2");
    EXPECT_EQ(c[2].octets(), (Bytes{1, 2, 3}));
    // The first content octet of a BIT STRING counts its unused bits. Here it is 00 and is not
    // part of the returned bytes.
    EXPECT_EQ(Bytes(c[3].bitStringBytes().begin(), c[3].bitStringBytes().end()), (Bytes{0xaa, 0xbb}));
    EXPECT_EQ(c[4].text(), "\xc3\xa8");
    EXPECT_EQ(formatInstant(c[5].time()), "2024-01-02T03:04:05Z");
    EXPECT_EQ(formatInstant(c[6].time()), "2051-01-02T03:04:05Z");
    // A parsed element encodes to exactly the bytes it came from.
    EXPECT_EQ(Bytes(c[1].encoded().begin(), c[1].encoded().end()), hex("06 09 2a 86 48 86 f7 0d 01 07 02"));
    // Header included: 0x3d is 61 content bytes, plus 2 for tag and length.
    EXPECT_EQ(seq.encodedLength(), 63u);
}

TEST(Asn1Element, TimesWithOffsetsAndCenturies) {
    struct Case {
        const char* der;
        const char* instant;
    } cases[] = {
        {"17 0d 34 39 31 32 33 31 32 33 35 39 35 39 5a", "2049-12-31T23:59:59Z"},
        {"17 0d 35 30 30 31 30 31 30 30 30 30 30 30 5a", "1950-01-01T00:00:00Z"},
        {"17 11 32 34 30 31 30 32 30 33 30 34 30 35 2b 30 31 30 30", "2024-01-02T02:04:05Z"},
        {"18 13 32 30 32 34 30 31 30 32 30 33 30 34 30 35 2e 31 32 35 5a", "2024-01-02T03:04:05.125Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatInstant(Asn1Element::parse(hex(c.der)).time()), c.instant) << c.der;
    // Month 13 is refused rather than carried over into the next year.
    EXPECT_THROW(Asn1Element::parse(hex("17 0d 32 34 31 33 30 32 30 33 30 34 30 35 5a")).time(), CmsError);
    EXPECT_THROW(Asn1Element::parse(hex("17 03 32 34 31")).time(), CmsError);
}

TEST(Asn1Element, ReadsBerIndefiniteLengthsAndSegmentedOctets) {
    // SEQUENCE (indefinite) { OCTET STRING constructed (indefinite) { "ab", "c" } }
    const Asn1Element seq = Asn1Element::parse(hex("30 80 24 80 04 02 61 62 04 01 63 00 00 00 00 ff ff"));
    // The length runs through the outer end-of-contents marker: 2 header bytes, 11 for the inner
    // string including its own marker, and 2 for the outer marker. The trailing ff ff is not part
    // of the element and causes no error.
    EXPECT_EQ(seq.encodedLength(), 15u);
    EXPECT_EQ(seq.child(0).octets(), (Bytes{'a', 'b', 'c'}));
}

TEST(Asn1Element, MalformedInputFailsCleanly) {
    // In "child past parent" the outer header is sound; the inner one claims 16 bytes where only 3
    // remain, so a child must be bounded by its parent. "Nine length octets" encodes a length of
    // just 1 but is refused for the size of the field. "Over-long length" claims 0x7fffffff bytes,
    // which must be compared with the data actually present.
    struct Case {
        const char* name;
        std::string der;
        const char* message;
    } cases[] = {
        {"empty", "", "no tag"},
        {"tag only", "30", "no length"},
        {"truncated content", "30 05 02 01", "exceeds the data"},
        {"over-long length", "30 84 7f ff ff ff 02 01 01", "exceeds the data"},
        {"nine length octets", "30 89 00 00 00 00 00 00 00 00 01 00", "length field too long"},
        {"truncated length", "30 82 01", "truncated in length"},
        {"child past parent", "30 05 30 10 02 01 01", "exceeds the data"},
        {"indefinite primitive", "04 80 00 00", "indefinite length on a primitive"},
        {"indefinite without end", "30 80 02 01 01", "end-of-contents"},
        {"end-of-contents as element", "30 02 00 00", "end-of-contents"},
        {"reserved length", "30 ff", "length field too long"},
        {"long tag truncated", "1f 81", "truncated in tag"},
    };
    for (const Case& c : cases) {
        const std::string error = errorOf(hex(c.der));
        // Only a fragment of the message is required. Input accepted by mistake gives an empty
        // string, which contains no fragment and so fails as well.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(Asn1Element, WrongKindsAndBadValuesFail) {
    EXPECT_THROW(Asn1Element::parse(hex("04 01 00")).integer(), CmsError);
    EXPECT_THROW(Asn1Element::parse(hex("02 00")).integer(), CmsError);
    EXPECT_THROW(Asn1Element::parse(hex("06 00")).oid(), CmsError);
    // The last byte, 86, has its continuation bit set, so the arc is unfinished.
    EXPECT_THROW(Asn1Element::parse(hex("06 02 2a 86")).oid(), CmsError);
    // Nine ff bytes and a 7f make a single arc of 70 one bits, more than a 64-bit integer can
    // hold.
    EXPECT_THROW(Asn1Element::parse(hex("06 0b 2a ff ff ff ff ff ff ff ff ff 7f")).oid(), CmsError);
    // Even an empty BIT STRING needs the octet that counts unused bits.
    EXPECT_THROW(Asn1Element::parse(hex("03 00")).bitStringBytes(), CmsError);
    EXPECT_THROW(Asn1Element::parse(hex("02 01 01")).children(), CmsError);
    EXPECT_THROW(Asn1Element::parse(hex("30 00")).child(0), CmsError);
    try {
        Asn1Element::parse(hex("02 01 01")).expect(Asn1Kind::Sequence);
        // Reached only if expect() lets the wrong kind through. The try block is used because the
        // exact message matters here, not just the exception type.
        FAIL();
    } catch (const CmsError& e) {
        EXPECT_STREQ(e.what(), "Expected SEQUENCE, found INTEGER");
    }
}

TEST(Asn1Element, FixturesFailWithoutCrashing) {
    // Both length forms are tried because they are read differently. The end of an indefinite
    // element is found by descending to its marker, while a definite one can be stepped over by
    // its length. Either way a depth limit has to end the descent before the call stack runs out.
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"deep_nesting_indefinite.der", "nesting too deep"}, {"deep_nesting_definite.der", "nesting too deep"},
        {"overlong_length.der", "exceeds the data"},         {"length_past_parent.der", "exceeds the data"},
        {"truncated_signed_data.p7m", "exceeds the data"},
    };
    for (const Case& c : cases) {
        const std::string error = errorOf(fixture(c.file));
        EXPECT_NE(error.find(c.message), std::string::npos) << c.file << ": " << error;
    }
    // Generic text forms descend too and stop at the same limit.
    EXPECT_THROW(asn1ToString(Asn1Element::parse(fixture("deep_nesting_definite.der"))), CmsError);
}

TEST(Der, WritesShortestLengthsAndOids) {
    EXPECT_EQ(der::header(0x04, 5), hex("04 05"));
    // Lengths up to 127 fit in one byte; beyond that, a first byte of 0x80 plus a count precedes
    // the length. 200 is c8 and needs one byte, hence 81 c8, and 1004 is 03 ec, hence 82 03 ec.
    EXPECT_EQ(der::header(0x04, 200), hex("04 81 c8"));
    EXPECT_EQ(der::header(0x30, 1004), hex("30 82 03 ec"));
    EXPECT_EQ(der::header(0x30, 0x10000), hex("30 83 01 00 00"));
    EXPECT_EQ(der::oid("1.2.840.113549.1.9.16.1.31"), hex("06 0b 2a 86 48 86 f7 0d 01 09 10 01 1f"));
    // The first two arcs share one number, 2 * 40 + 999 = 1079. In base 128 that is 8 and 55,
    // written 88 37 with the continuation bit on the first byte. This also covers a second arc
    // above 39, which is allowed only under 2.
    EXPECT_EQ(der::oid("2.999.3"), hex("06 03 88 37 03"));
    EXPECT_EQ(Asn1Element::parse(der::oid("2.999.3")).oid(), "2.999.3");
    // The leading 00 keeps the value positive, since 80 alone reads as -128, as the next check
    // shows.
    EXPECT_EQ(der::integer(128), hex("02 02 00 80"));
    EXPECT_EQ(der::integer(-128), hex("02 01 80"));
    // An object identifier needs at least two arcs, because the first two are encoded together.
    EXPECT_THROW(der::oid("1"), CmsError);
    EXPECT_THROW(der::oid("1.x"), CmsError);
}

TEST(BigIntegerText, DecimalOfLargeAndNegativeValues) {
    // Nine ff bytes after a zero sign byte are 2^72 - 1, beyond 64 bits, so the decimal conversion
    // cannot go through a native integer.
    EXPECT_EQ(BigInteger::fromTwosComplement(hex("00 ff ff ff ff ff ff ff ff ff")).toString(),
              "4722366482869645213695");
    EXPECT_EQ(BigInteger::fromTwosComplement(hex("ff 00")).toString(), "-256");
    // Redundant leading zeros must not affect equality, or one serial number encoded in two ways
    // would not match itself.
    EXPECT_EQ(BigInteger::fromTwosComplement(hex("00 00 12 34")), BigInteger(0x1234));
    EXPECT_EQ(BigInteger(0).toString(), "0");
}

TEST(PkcsRoutines, HexNamesAndDigests) {
    // 34 bytes are still printed in full: two digits each and 33 colons give 101 characters.
    EXPECT_EQ(toHex(Bytes(34, 0xab)).size(), 34u * 3 - 1);
    Bytes b35(35);
    for (std::size_t i = 0; i < b35.size(); ++i)
        b35[i] = static_cast<std::uint8_t>(i);
    // From 35 bytes on the text is shortened to the first 20 and the last 10, so 14 to 18 are the
    // five bytes left out here.
    EXPECT_EQ(toHex(b35),
              "00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:12:13:(...):19:1a:1b:1c:1d:1e:1f:20:21:22");
    EXPECT_EQ(toHex(Bytes{}), "");
    // An absent value is told apart from an empty one, which prints as nothing.
    EXPECT_EQ(toHex(std::optional<Bytes>()), "(null)");
    EXPECT_EQ(OIName::name(std::string("2.5.4.97")), "organizationIdentifier");
    EXPECT_EQ(OIName::name(std::string("1.2.840.113549.1.9.16.2.14")), "timestamp");
    // An identifier without a known name comes back unchanged, so callers always have something to
    // show.
    EXPECT_EQ(OIName::name(std::string("1.2.3.4.5")), "1.2.3.4.5");
    EXPECT_EQ(OIName::name(std::string("2.5.4.3")), "commonName");
    EXPECT_EQ(toString(HashAlgorithm::sha384), "HashAlgorithm.sha384");

    // Both signature algorithm identifiers, RSA and ECDSA, and bare digest identifiers lead to the
    // digest. For example, 1.2.840.113549.1.1.11 and 2.16.840.1.101.3.4.2.1 both give SHA-256.
    struct Digests {
        const char* oid;
        HashAlgorithm alg;
    } table[] = {{"1.2.840.113549.1.1.5", HashAlgorithm::sha1},    {"1.3.14.3.2.26", HashAlgorithm::sha1},
                 {"1.2.840.113549.1.1.11", HashAlgorithm::sha256}, {"2.16.840.1.101.3.4.2.1", HashAlgorithm::sha256},
                 {"1.2.840.10045.4.3.2", HashAlgorithm::sha256},   {"2.16.840.1.101.3.4.2.2", HashAlgorithm::sha384},
                 {"2.16.840.1.101.3.4.2.3", HashAlgorithm::sha512}};
    for (const Digests& d : table) {
        EXPECT_EQ(commonDigestAlgorithm(std::string(d.oid)), d.alg) << d.oid;
        EXPECT_EQ(digestOf(d.alg, Bytes{'a'}).size(), digestLength(d.alg));
    }
    try {
        commonDigestAlgorithm(std::string("1.2.840.113549.1.1.12"));
        FAIL();
    } catch (const CmsError& e) {
        EXPECT_STREQ(e.what(), "Unsupported signature digest 1.2.840.113549.1.1.12");
    }
    // DigestInfo of SHA-256 as PKCS #1 lists it.
    const Bytes info = derEncode(Bytes(32, 0), HashAlgorithm::sha256);
    // Only the fixed prefix is compared. Its 19 bytes plus the 32-byte digest make 51, which is
    // the outer length 0x31, or 49, plus its own two-byte header.
    EXPECT_EQ(Bytes(info.begin(), info.begin() + 19), hex("30 31 30 0d 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20"));
}

TEST(PkcsRoutines, NamesFromAsn1SkipsOddElements) {
    // Name { SET { {CN, UTF8 "Ab"} , INTEGER }, INTEGER, SET { {O, Printable "X"} } }
    const Asn1Element name = Asn1Element::parse(
        hex("30 1f 31 0e 30 09 06 03 55 04 03 0c 02 41 62 02 01 01 02 01 07 31 0a 30 08 06 03 55 04 0a 13 01 58"));
    // Stray integers stand at both levels, one inside the first SET and one between the SETs. Each
    // is skipped without losing the pairs around it, so exactly two remain, in their original
    // order.
    const auto pairs = namesFromAsn1(name);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].oid(), "2.5.4.3");
    EXPECT_EQ(asn1ToString(pairs[0].value), "Ab");
    EXPECT_EQ(nameValueText(pairs, "2.5.4.10"), std::optional<std::string>("X"));
    // A sequence with no special meaning is shown as its members joined by commas, and an empty
    // one gets wording of its own instead of a blank.
    EXPECT_EQ(asn1ToString(Asn1Element::parse(hex("30 06 02 01 05 02 01 06"))), "5, 6");
    EXPECT_EQ(asn1ToString(Asn1Element::parse(hex("30 00"))), "empty sequence");
}
