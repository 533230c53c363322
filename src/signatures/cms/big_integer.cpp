/*
 * Holds whole numbers of any size as big-endian two's complement octets and turns them into
 * 64-bit, decimal and hex form. The constructor and both factories pass their octets through one
 * trimming step, so equal values have equal octets and the top bit of the first octet is the sign.
 * The conversions rely on that shortest form.
 */
#include "signatures/cms/big_integer.h"

#include <algorithm>

namespace cms {

namespace {

// Removes redundant sign octets so that equal values compare equal.
Bytes minimal(Bytes b) {
    size_t start = 0;
    // An octet goes only when the next one repeats its sign: 00 7F becomes 7F, but 00 80 stays, as
    // 80 alone would read as -128. The last octet is kept, so zero stays a single 00.
    while (start + 1 < b.size() &&
           ((b[start] == 0x00 && (b[start + 1] & 0x80) == 0) || (b[start] == 0xFF && (b[start + 1] & 0x80) != 0)))
        ++start;
    b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(start));
    return b;
}

// Decimal text of a big-endian magnitude, by repeated division by 10^9.
std::string magnitudeToDecimal(Bytes mag) {
    std::string out;
    size_t first = 0;
    while (first < mag.size() && mag[first] == 0)
        ++first;
    if (first == mag.size())
        return "0";
    std::vector<std::uint32_t> chunks;
    while (first < mag.size()) {
        std::uint64_t rem = 0;
        for (size_t i = first; i < mag.size(); ++i) {
            // rem is below 10^9, so cur / 10^9 is below 256 and fits the octet it overwrites.
            const std::uint64_t cur = (rem << 8) | mag[i];
            mag[i] = static_cast<std::uint8_t>(cur / 1000000000u);
            rem = cur % 1000000000u;
        }
        chunks.push_back(static_cast<std::uint32_t>(rem));
        while (first < mag.size() && mag[first] == 0)
            ++first;
    }
    out = std::to_string(chunks.back());
    // Groups were pushed lowest first, and those after the leading one need their zeros back:
    // 1000000005 gives chunks {5, 1}, which must not print as 15.
    for (size_t i = chunks.size() - 1; i-- > 0;) {
        std::string part = std::to_string(chunks[i]);
        out += std::string(9 - part.size(), '0') + part;
    }
    return out;
}

// Inverts and adds one from the low end. The caller reads the result as unsigned, so 80 (-128)
// gives 7F + 1 = 80, printed as 128.
Bytes negate(const Bytes& b) {
    Bytes r(b.size());
    int carry = 1;
    for (size_t i = b.size(); i-- > 0;) {
        const int v = static_cast<std::uint8_t>(~b[i]) + carry;
        r[i] = static_cast<std::uint8_t>(v & 0xFF);
        carry = v >> 8;
    }
    return r;
}

}  // namespace

BigInteger::BigInteger(std::int64_t value) {
    bytes_.resize(8);
    auto u = static_cast<std::uint64_t>(value);
    for (int i = 7; i >= 0; --i) {
        bytes_[static_cast<size_t>(i)] = static_cast<std::uint8_t>(u & 0xFF);
        u >>= 8;
    }
    bytes_ = minimal(std::move(bytes_));
}

BigInteger BigInteger::fromTwosComplement(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        throw CmsError("Empty INTEGER");
    BigInteger r;
    r.bytes_ = minimal(Bytes(bytes.begin(), bytes.end()));
    return r;
}

BigInteger BigInteger::fromUnsigned(std::span<const std::uint8_t> bytes) {
    Bytes b;
    b.reserve(bytes.size() + 1);
    // The zero octet keeps a high first bit from reading as a sign; empty input becomes zero.
    b.push_back(0);
    b.insert(b.end(), bytes.begin(), bytes.end());
    BigInteger r;
    r.bytes_ = minimal(std::move(b));
    return r;
}

Bytes BigInteger::unsignedBytes() const {
    if (isNegative())
        throw CmsError("Negative integer where a magnitude is expected");
    Bytes b = bytes_;
    if (b.size() > 1 && b[0] == 0)
        b.erase(b.begin());
    return b;
}

std::int64_t BigInteger::toInt64() const {
    if (bytes_.size() > 8)
        throw CmsError("Integer too large");
    // Starting from all ones extends the sign, so the single octet FF gives -1 and not 255.
    std::uint64_t u = isNegative() ? ~std::uint64_t{0} : 0;
    for (std::uint8_t b : bytes_)
        u = (u << 8) | b;
    return static_cast<std::int64_t>(u);
}

std::string BigInteger::toString() const {
    // Decimal conversion is quadratic; values this long only come from hostile input.
    if (bytes_.size() > 4096)
        return "0x" + toHexString();
    if (isNegative())
        return "-" + magnitudeToDecimal(negate(bytes_));
    return magnitudeToDecimal(bytes_);
}

std::string BigInteger::toHexString() const {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes_) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

}  // namespace cms
