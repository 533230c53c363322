/*
 * Turns a PNG held in memory into 8-bit RGBA samples, and wraps samples that are RGBA already once
 * their count is checked. fromPng first walks the chunks, gathering header, palette, transparency
 * and compressed data. It then works out the exact inflated size, inflates into a buffer bounded
 * by it, and for each pass undoes the row filters before Converter turns the samples into pixels.
 * The order matters: pixel conversion relies on a checked header and on unfiltered rows. Malformed
 * input is reported as PdfError with errors::image.
 */
#include "pdf/rgba_image.h"

#include "pdf/pdf_error.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace pdf {

namespace {

// Both limits apply to a PNG, and the area is usually the tighter one: 20000 by 3355 is 67,100,000
// pixels and passes, 20000 by 3356 exceeds 67,108,864 and is refused. At four bytes a pixel the
// result stays within 256 MiB.
constexpr std::uint32_t maxSide = 20000;
constexpr std::uint64_t maxPixels = 64ull * 1024 * 1024;

[[noreturn]] void fail(const std::string& why) { throw PdfError(errors::image, "cannot read the PNG picture: " + why); }

// Reads a big-endian number, so 00 00 01 00 gives 256. The bytes are widened before shifting
// because a promoted int could overflow at 24 bits. The caller guarantees four readable bytes.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Collects inflated data and refuses more than the picture can hold, so a small file cannot
// expand without bound.
class BoundedSink : public Pipeline {
public:
    BoundedSink(std::string& out, std::size_t limit) : Pipeline("png", nullptr), out_(out), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override {
        // Tested before appending, so the string never grows past the limit. The string belongs to
        // the caller and must outlive the sink.
        if (out_.size() + len > limit_)
            fail("more image data than its size allows");
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}

private:
    std::string& out_;
    std::size_t limit_;
};

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours by taking the one
// nearest to a + b - c. With 10, 20 and 12 the estimate is 18, the distances are 8, 2 and 6, and
// 20 is returned. Ties must go to a, then b, as PNG encoders assume the same order.
std::uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Reverses the per-row filters of one (sub)image in place; returns the bytes consumed.
std::size_t unfilter(std::uint8_t* data, std::size_t available, std::size_t rowBytes, std::uint32_t rows,
                     std::size_t bpp) {
    // Each row is preceded by one filter type byte, which stays in the buffer; readers of the
    // result have to step over it.
    const std::size_t stride = rowBytes + 1;
    if (rowBytes == 0 || rows == 0)
        return 0;
    if (available < stride * rows)
        fail("image data is short");
    // The first row has nothing above it and is predicted from zeros. Each call starts afresh this
    // way, which is what interlaced passes need, since every pass is filtered as a picture of its
    // own.
    std::vector<std::uint8_t> zero(rowBytes, 0);
    const std::uint8_t* prior = zero.data();
    for (std::uint32_t r = 0; r < rows; ++r) {
        std::uint8_t* row = data + r * stride;
        const std::uint8_t type = row[0];
        std::uint8_t* cur = row + 1;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // The left neighbour lies one whole pixel back and has already been restored in this
            // same loop, so bytes must be handled from left to right. Within the first pixel it
            // counts as zero.
            const int a = i >= bpp ? cur[i - bpp] : 0;
            const int b = prior[i];
            const int c = i >= bpp ? prior[i - bpp] : 0;
            switch (type) {
                case 0:
                    break;
                case 1:
                    cur[i] = static_cast<std::uint8_t>(cur[i] + a);
                    break;
                case 2:
                    cur[i] = static_cast<std::uint8_t>(cur[i] + b);
                    break;
                case 3:
                    // The sum is taken as int, so 200 and 100 average to 150 rather than wrapping
                    // first. The result added to cur[i] does wrap modulo 256, as the filters are
                    // defined: 250 plus 10 becomes 4.
                    cur[i] = static_cast<std::uint8_t>(cur[i] + ((a + b) >> 1));
                    break;
                case 4:
                    cur[i] = static_cast<std::uint8_t>(cur[i] + paeth(a, b, c));
                    break;
                default:
                    fail("unknown row filter");
            }
        }
        // The next row predicts from the restored bytes of this one, so rows cannot be processed
        // out of order.
        prior = cur;
    }
    return stride * rows;
}

struct Header {
    std::uint32_t width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    // Samples per pixel for each PNG colour type; a palette index counts as one. The header check
    // in fromPng rejects other types, so the zero at the end is not reached from there.
    int channels() const {
        switch (colorType) {
            case 0:
                return 1;
            case 2:
                return 3;
            case 3:
                return 1;
            case 4:
                return 2;
            case 6:
                return 4;
        }
        return 0;
    }
};

// Holds what the chunks say about the samples and converts one pixel at a time. The header must be
// checked and the row unfiltered before sample or pixel is called.
class Converter {
public:
    Header h;
    std::vector<std::uint8_t> palette;                        // RGB triples
    std::vector<std::uint8_t> paletteAlpha;                   // from tRNS
    std::optional<std::array<std::uint16_t, 3>> transparent;  // gray or RGB key, at the file's depth

    // The index counts samples, not pixels or bytes, and row points past the filter type byte.
    // Depths below 8 are packed from the high bit down: at depth 2, index 5 starts at bit 10, so
    // byte 1 is shifted right by 4 and masked with 3.
    std::uint16_t sample(const std::uint8_t* row, std::size_t index) const {
        switch (h.depth) {
            case 16:
                return static_cast<std::uint16_t>((row[index * 2] << 8) | row[index * 2 + 1]);
            case 8:
                return row[index];
            default: {
                const std::size_t bit = index * h.depth;
                const int shift = 8 - h.depth - static_cast<int>(bit % 8);
                return static_cast<std::uint16_t>((row[bit / 8] >> shift) & ((1 << h.depth) - 1));
            }
        }
    }
    std::uint8_t to8(std::uint16_t v) const {
        if (h.depth == 16)
            return static_cast<std::uint8_t>(v >> 8);
        if (h.depth == 8)
            return static_cast<std::uint8_t>(v);
        // Stretches the small range over the full 0 to 255: at depth 2 the value 2 becomes 2 * 255
        // / 3 = 170, and the highest value becomes 255 at every depth.
        return static_cast<std::uint8_t>(v * 255 / ((1 << h.depth) - 1));
    }

    void pixel(const std::uint8_t* row, std::uint32_t x, std::uint8_t* out) const {
        const std::size_t n = static_cast<std::size_t>(x) * h.channels();
        switch (h.colorType) {
            case 0: {
                auto g = sample(row, n);
                out[0] = out[1] = out[2] = to8(g);
                // The key is compared with the sample before it is reduced to 8 bits. At depth 16,
                // 0x1234 and 0x1235 both come out as 0x12, yet only the one equal to the key turns
                // transparent.
                out[3] = transparent && (*transparent)[0] == g ? 0 : 255;
                break;
            }
            case 2: {
                auto r = sample(row, n), g = sample(row, n + 1), b = sample(row, n + 2);
                out[0] = to8(r);
                out[1] = to8(g);
                out[2] = to8(b);
                out[3] =
                    transparent && (*transparent)[0] == r && (*transparent)[1] == g && (*transparent)[2] == b ? 0 : 255;
                break;
            }
            case 3: {
                auto i = sample(row, n);
                // The last byte of the triple must exist: with a 6-byte palette index 1 ends at
                // byte 5 and passes, while index 2 would need byte 8 and fails.
                if (std::size_t(i) * 3 + 2 >= palette.size())
                    fail("palette index out of range");
                std::memcpy(out, &palette[i * 3], 3);
                // The alpha table may be shorter than the palette; entries beyond its end are
                // opaque.
                out[3] = i < paletteAlpha.size() ? paletteAlpha[i] : 255;
                break;
            }
            case 4:
                out[0] = out[1] = out[2] = to8(sample(row, n));
                out[3] = to8(sample(row, n + 1));
                break;
            case 6:
                for (int c = 0; c < 4; ++c)
                    out[c] = to8(sample(row, n + c));
                break;
        }
    }
};

}  // namespace

// Alpha is every fourth byte, starting at index 3. One value below 255 is enough, and a picture
// without samples counts as opaque.
bool RgbaImage::hasTransparency() const {
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 255)
            return true;
    return false;
}

RgbaImage RgbaImage::fromRgba(int width, int height, std::vector<std::uint8_t> pixels) {
    // Signs are tested before the casts, and the sides before the product, so a negative size
    // cannot pass as a huge one and the product cannot overflow.
    if (width <= 0 || height <= 0 || std::uint32_t(width) > maxSide || std::uint32_t(height) > maxSide ||
        pixels.size() != std::size_t(width) * std::size_t(height) * 4)
        throw PdfError(errors::image, "the RGBA picture's size does not match its samples");
    return RgbaImage{width, height, std::move(pixels)};
}

RgbaImage RgbaImage::fromPng(std::span<const std::uint8_t> png) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0)
        fail("not a PNG file");
    Converter conv;
    Header& h = conv.h;
    std::string compressed;
    bool headerSeen = false, ended = false;
    std::size_t p = 8;
    while (!ended) {
        // A chunk takes 12 bytes besides its data: length, type and CRC. Since p never passes the
        // end of the input, the subtraction cannot wrap, and this test must precede the next one,
        // which subtracts 12 more.
        if (png.size() - p < 12)
            fail("truncated chunk");
        const std::uint32_t length = be32(&png[p]);
        if (length > png.size() - p - 12)
            fail("chunk longer than the file");
        const std::string type(reinterpret_cast<const char*>(&png[p + 4]), 4);
        const std::uint8_t* data = &png[p + 8];
        p += 12 + std::size_t(length);
        // The first chunk has to be the header, because the tRNS branch below chooses its layout
        // by the colour type.
        if (!headerSeen && type != "IHDR")
            fail("missing header");
        if (type == "IHDR") {
            if (length != 13 || headerSeen)
                fail("bad header");
            headerSeen = true;
            h.width = be32(data);
            h.height = be32(data + 4);
            h.depth = data[8];
            h.colorType = data[9];
            h.interlace = data[12];
            const int d = h.depth;
            const bool valid = (h.colorType == 0 && (d == 1 || d == 2 || d == 4 || d == 8 || d == 16)) ||
                               (h.colorType == 3 && (d == 1 || d == 2 || d == 4 || d == 8)) ||
                               ((h.colorType == 2 || h.colorType == 4 || h.colorType == 6) && (d == 8 || d == 16));
            // Bytes 10 and 11 are the compression and filter methods, for which PNG defines only
            // 0; interlace is 0 for none or 1 for Adam7.
            if (!valid || data[10] != 0 || data[11] != 0 || h.interlace > 1)
                fail("unsupported colour type or depth");
            if (h.width == 0 || h.height == 0 || h.width > maxSide || h.height > maxSide ||
                std::uint64_t(h.width) * h.height > maxPixels)
                fail("picture size out of range");
        } else if (type == "PLTE") {
            if (length % 3 != 0 || length > 768)
                fail("bad palette");
            conv.palette.assign(data, data + length);
        } else if (type == "tRNS") {
            if (h.colorType == 3) {
                conv.paletteAlpha.assign(data, data + std::min<std::uint32_t>(length, 256));
            } else if (h.colorType == 0 && length == 2) {
                // Key values are stored as 16 bits whatever the depth, so they compare directly
                // with what sample returns.
                conv.transparent = std::array<std::uint16_t, 3>{std::uint16_t((data[0] << 8) | data[1]), 0, 0};
            } else if (h.colorType == 2 && length == 6) {
                conv.transparent = std::array<std::uint16_t, 3>{std::uint16_t((data[0] << 8) | data[1]),
                                                                std::uint16_t((data[2] << 8) | data[3]),
                                                                std::uint16_t((data[4] << 8) | data[5])};
            }
        } else if (type == "IDAT") {
            // One zlib stream may be split at any byte over several chunks, so the pieces are
            // joined before inflating.
            compressed.append(reinterpret_cast<const char*>(data), length);
        } else if (type == "IEND") {
            ended = true;
        } else if (!(type[0] & 0x20)) {
            fail("unknown critical chunk " + type);
        }
    }
    if (h.colorType == 3 && conv.palette.empty())
        fail("palette missing");

    // The seven passes of an interlaced picture, or the whole picture as one pass.
    struct Pass {
        std::uint32_t x0, y0, dx, dy;
    };
    static const Pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const Pass whole[1] = {{0, 0, 1, 1}};
    const std::span<const Pass> passes = h.interlace ? std::span<const Pass>(adam7) : std::span<const Pass>(whole);
    const std::size_t bitsPerPixel = std::size_t(h.channels()) * h.depth;
    // The filters work on bytes, so the distance to the left pixel is at least 1: 1-bit gray gives
    // 1, 16-bit RGB gives 48 / 8 = 6.
    const std::size_t bpp = std::max<std::size_t>(1, bitsPerPixel / 8);
    std::size_t expected = 0;
    for (const auto& pass : passes) {
        // Rounds up the columns the pass touches. For width 10 and the pass starting at 4 with
        // step 8, (10 - 4 + 7) / 8 gives 1. The comparison keeps the unsigned subtraction from
        // wrapping when the picture ends before the pass starts.
        const std::uint32_t cols = h.width > pass.x0 ? (h.width - pass.x0 + pass.dx - 1) / pass.dx : 0;
        const std::uint32_t rows = h.height > pass.y0 ? (h.height - pass.y0 + pass.dy - 1) / pass.dy : 0;
        // Rows are padded to whole bytes and carry one filter byte: 5 pixels of 4 bits take 3 + 1
        // bytes. An empty pass stores nothing, not even filter bytes.
        if (cols && rows)
            expected += ((cols * bitsPerPixel + 7) / 8 + 1) * rows;
    }

    std::string raw;
    try {
        BoundedSink sink(raw, expected);
        Pl_Flate inflate("png", &sink, Pl_Flate::a_inflate);
        inflate.write(reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size());
        inflate.finish();
    } catch (const PdfError&) {
        throw;
    } catch (const std::exception& e) {
        fail(std::string("bad compressed data: ") + e.what());
    }

    RgbaImage image;
    image.width = static_cast<int>(h.width);
    image.height = static_cast<int>(h.height);
    image.pixels.assign(std::size_t(h.width) * h.height * 4, 0);
    auto* data = reinterpret_cast<std::uint8_t*>(raw.data());
    std::size_t offset = 0;
    for (const auto& pass : passes) {
        const std::uint32_t cols = h.width > pass.x0 ? (h.width - pass.x0 + pass.dx - 1) / pass.dx : 0;
        const std::uint32_t rows = h.height > pass.y0 ? (h.height - pass.y0 + pass.dy - 1) / pass.dy : 0;
        if (!cols || !rows)
            continue;
        const std::size_t rowBytes = (cols * bitsPerPixel + 7) / 8;
        // Also catches a stream that inflated to less than expected, before any row of this pass
        // is read.
        unfilter(data + offset, raw.size() - offset, rowBytes, rows, bpp);
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint8_t* row = data + offset + r * (rowBytes + 1) + 1;
            const std::uint32_t y = pass.y0 + r * pass.dy;
            for (std::uint32_t c = 0; c < cols; ++c) {
                // Maps the pass's own grid back to the picture: in the pass {1, 0, 2, 2}, row 3
                // and column 2 land at x = 5, y = 6.
                const std::uint32_t x = pass.x0 + c * pass.dx;
                conv.pixel(row, c, &image.pixels[(std::size_t(y) * h.width + x) * 4]);
            }
        }
        // Must advance by the same amount as the sum for expected, or later passes would read from
        // the wrong place.
        offset += (rowBytes + 1) * rows;
    }
    return image;
}

}  // namespace pdf
