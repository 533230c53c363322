/*
 * Writes DER from the inside out: content is encoded first, its length is summed, and then the
 * header goes in front. The typed writers all end in the element function that takes a list of
 * parts, except the fixed NULL. Parts are views, so the buffers behind them must live until the
 * call returns.
 */
#include "signatures/cms/der.h"

#include <charconv>
#include <string>
#include <vector>

namespace cms::der {

Bytes header(std::uint8_t tag, std::size_t contentLength) {
    Bytes out{tag};
    if (contentLength < 0x80) {
        out.push_back(static_cast<std::uint8_t>(contentLength));
        return out;
    }
    Bytes len;
    // Long form: a count octet with the high bit set, then the length without leading zeros, so
    // 300 gives 82 01 2C.
    for (std::size_t v = contentLength; v != 0; v >>= 8)
        len.insert(len.begin(), static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
    return out;
}

Bytes element(std::uint8_t tag, Part content) { return element(tag, {content}); }

Bytes element(std::uint8_t tag, std::initializer_list<Part> parts) {
    std::size_t total = 0;
    for (const Part& p : parts)
        total += p.size();
    Bytes out = header(tag, total);
    out.reserve(out.size() + total);
    for (const Part& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes sequence(std::initializer_list<Part> parts) { return element(0x30, parts); }

// Parts stay in the order given; nothing is sorted here.
Bytes set(std::initializer_list<Part> parts) { return element(0x31, parts); }

Bytes oid(std::string_view dotted) {
    std::vector<std::uint64_t> arcs;
    std::size_t pos = 0;
    // Running while pos equals the size gives a trailing dot or an empty text one last empty arc,
    // which is then refused.
    while (pos <= dotted.size()) {
        const std::size_t dot = std::min(dotted.find('.', pos), dotted.size());
        std::uint64_t v = 0;
        const auto r = std::from_chars(dotted.data() + pos, dotted.data() + dot, v);
        if (r.ec != std::errc() || r.ptr != dotted.data() + dot || dot == pos)
            throw CmsError("Invalid object identifier text: " + std::string(dotted));
        arcs.push_back(v);
        pos = dot + 1;
    }
    // The first two arcs share one number, so the second must stay below 40 under 0 and 1; the
    // upper bound keeps the sum from wrapping.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40) || arcs[1] > (~std::uint64_t{0}) - 80)
        throw CmsError("Invalid object identifier text: " + std::string(dotted));
    Bytes content;
    auto put = [&content](std::uint64_t v) {
        // Base 128, high bit set on all but the last octet: 113549 gives 86 F7 0D.
        Bytes tmp{static_cast<std::uint8_t>(v & 0x7F)};
        for (v >>= 7; v != 0; v >>= 7)
            tmp.insert(tmp.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
        content.insert(content.end(), tmp.begin(), tmp.end());
    };
    put(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i)
        put(arcs[i]);
    return element(0x06, content);
}

Bytes integer(const BigInteger& value) { return element(0x02, value.twosComplement()); }

Bytes integer(std::int64_t value) { return integer(BigInteger(value)); }

Bytes octetString(Part content) { return element(0x04, content); }

Bytes null() { return Bytes{0x05, 0x00}; }

// No length is written here, so the headers in before must already count the piece.
Bytes Enclosing::joined(Part piece) const {
    Bytes out;
    out.reserve(before.size() + piece.size() + after.size());
    out.insert(out.end(), before.begin(), before.end());
    out.insert(out.end(), piece.begin(), piece.end());
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

}  // namespace cms::der
