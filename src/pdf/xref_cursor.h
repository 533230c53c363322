#pragma once

// How the readers of cross-reference data and of bodies at their places walk the bytes.

#include "pdf/plain_syntax.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pdf::detail::xref {

[[noreturn]] inline void fail(const std::string& what, std::int64_t offset) {
    throw std::runtime_error(what + " (offset " + std::to_string(offset) + ")");
}

// Reads the plain syntax of a table: white space, digits and words.
class Cursor {
public:
    Cursor(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}

    std::size_t at() const { return at_; }
    // Whether there was any.
    bool spaces() {
        const std::size_t start = at_;
        while (at_ < bytes_.size() && isWhiteSpace(bytes_[at_]))
            ++at_;
        return at_ > start;
    }
    bool word(std::string_view w) {
        if (bytes_.size() - std::min(at_, bytes_.size()) < w.size() ||
            std::memcmp(bytes_.data() + at_, w.data(), w.size()) != 0)
            return false;
        at_ += w.size();
        return true;
    }
    std::optional<long long> number(std::size_t maxDigits = 18) {
        long long value = 0;
        std::size_t digits = 0;
        for (; at_ < bytes_.size() && isDecimalDigit(bytes_[at_]); ++at_, ++digits) {
            if (digits == maxDigits)
                return std::nullopt;
            value = value * 10 + (bytes_[at_] - '0');
        }
        return digits ? std::optional<long long>(value) : std::nullopt;
    }
    std::optional<std::uint8_t> next() { return at_ < bytes_.size() ? std::optional(bytes_[at_++]) : std::nullopt; }
    // Past the end of the line and every end-of-line character after it.
    void line() {
        while (at_ < bytes_.size() && bytes_[at_] != '\r' && bytes_[at_] != '\n')
            ++at_;
        while (at_ < bytes_.size() && (bytes_[at_] == '\r' || bytes_[at_] == '\n'))
            ++at_;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
};

}  // namespace pdf::detail::xref
