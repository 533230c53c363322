#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <string>

#include "signatures/cms/cms_error.h"

namespace cms {

// Arbitrary-precision integer as DER writes it: big-endian two's complement, shortest form.
class BigInteger {
public:
    BigInteger() : bytes_{0} {}
    explicit BigInteger(std::int64_t value);
    // From the content octets of a DER INTEGER (two's complement); empty input is an error.
    static BigInteger fromTwosComplement(std::span<const std::uint8_t> bytes);
    // From an unsigned big-endian magnitude (RSA modulus, signature value).
    static BigInteger fromUnsigned(std::span<const std::uint8_t> bytes);

    bool isNegative() const { return (bytes_[0] & 0x80) != 0; }
    bool isZero() const { return bytes_.size() == 1 && bytes_[0] == 0; }
    // Two's complement octets, shortest form: what a DER INTEGER holds.
    const Bytes& twosComplement() const { return bytes_; }
    // Magnitude without sign octet; only for non-negative values.
    Bytes unsignedBytes() const;
    // Fails when the value does not fit.
    std::int64_t toInt64() const;
    // Decimal text ("-" for negative values).
    std::string toString() const;
    std::string toHexString() const;

    bool operator==(const BigInteger& other) const = default;

private:
    Bytes bytes_;
};

}  // namespace cms
