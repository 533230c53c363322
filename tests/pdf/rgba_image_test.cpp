/*
 * Decodes PNG pictures with RgbaImage::fromPng and compares the pixels with a known answer.
 * Pictures written by Qt are checked against Qt's own reading of the same bytes, and a hand-built
 * interlaced one against the formula that coloured it. Another test damages a good PNG in chosen
 * header bytes or cuts it short, and expects a PdfError with the image code. The helpers sample
 * and encode supply the PNGs that Qt writes.
 */
#include "pdf/rgba_image.h"
#include "pdf/pdf_error.h"

#include <QBuffer>
#include <QImage>

#include <array>

#include <gtest/gtest.h>

using namespace pdf;

namespace {

std::vector<std::uint8_t> encode(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return std::vector<std::uint8_t>(png.begin(), png.end());
}

// A picture with every row different, so a wrong row filter or order shows.
QImage sample(QImage::Format format) {
    // The odd width makes one-bit rows end inside a byte: 37 pixels fill 5 bytes with 3 bits left
    // over, which must not be read as pixels.
    QImage image(37, 11, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba((x * 7) & 0xff, (y * 23) & 0xff, ((x + y) * 5) & 0xff, (x * 31 + y) & 0xff));
    return image.convertToFormat(format);
}

}  // namespace

// Qt writes RGBA, RGB, grey and palette pictures; each decodes to the pixels Qt sees.
TEST(RgbaImage, DecodesThePngKindsQtWrites) {
    const QImage::Format formats[] = {QImage::Format_ARGB32,      QImage::Format_RGB32,    QImage::Format_Grayscale8,
                                      QImage::Format_Grayscale16, QImage::Format_Indexed8, QImage::Format_Mono,
                                      QImage::Format_RGBA64};
    for (auto format : formats) {
        SCOPED_TRACE(int(format));
        const QImage source = sample(format);
        const auto png = encode(source);
        // The reference is read back from the PNG rather than taken from source, so both readers
        // start from the same bytes and nothing lost while saving counts as a decoding error.
        const QImage reference =
            QImage::fromData(png.data(), int(png.size()), "PNG").convertToFormat(QImage::Format_ARGB32);
        const RgbaImage decoded = RgbaImage::fromPng(png);
        ASSERT_EQ(decoded.width, reference.width());
        ASSERT_EQ(decoded.height, reference.height());
        int wrong = 0;
        for (int y = 0; y < reference.height(); ++y)
            for (int x = 0; x < reference.width(); ++x) {
                const QRgb want = reference.pixel(x, y);
                // Rows follow each other without padding, 4 bytes a pixel: at width 37, pixel (2,
                // 1) starts at byte (37 + 2) * 4 = 156.
                const std::uint8_t* got = &decoded.pixels[(std::size_t(y) * decoded.width + x) * 4];
                const int alpha = qAlpha(want);
                // Qt stores colours premultiplied for some formats; compare where colour is defined.
                const bool same = got[3] == alpha && (alpha == 0 || (std::abs(got[0] - qRed(want)) <= 1 &&
                                                                     std::abs(got[1] - qGreen(want)) <= 1 &&
                                                                     std::abs(got[2] - qBlue(want)) <= 1));
                wrong += same ? 0 : 1;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(RgbaImage, BrokenPicturesFailClearly) {
    const auto good = encode(sample(QImage::Format_ARGB32));
    // Offsets count from the start of the file: 8 signature bytes, then the IHDR length at 8, its
    // type at 12, width at 16, height at 20, bit depth at 24, colour type at 25 and interlace at
    // 28. The CRC is left as it was.
    auto withByte = [&](std::size_t at, std::uint8_t value) {
        auto copy = good;
        copy[at] = value;
        return copy;
    };
    auto hugeHeader = good;  // IHDR width at offset 16
    // Sets the top byte of the big-endian width, so 37 becomes 0x7f000025, over two thousand
    // million pixels a row and still positive as a signed 32-bit number.
    hugeHeader[16] = 0x7f;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}},
        {"signature only", std::vector<std::uint8_t>(good.begin(), good.begin() + 8)},
        {"cut in the data", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
        {"chunk length past the end", withByte(8, 0x7f)},
        {"huge size", hugeHeader},
        {"colour type 5", withByte(25, 5)},
        {"interlace 2", withByte(28, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            RgbaImage::fromPng(c.bytes);
            ADD_FAILURE() << "decoded";
        } catch (const PdfError& e) {
            EXPECT_EQ(e.code(), errors::image);
        }
    }
    // A 2 x 2 picture needs 2 * 2 * 4 = 16 bytes, so 15 is one short.
    EXPECT_THROW(RgbaImage::fromRgba(2, 2, std::vector<std::uint8_t>(15)), PdfError);
}

// Qt writes no interlaced PNG: this one is built by hand (our reader does not check CRCs).
TEST(RgbaImage, DecodesInterlacedPictures) {
    const int w = 11, h = 7;
    auto colour = [](int x, int y) {
        return std::array<std::uint8_t, 3>{std::uint8_t(x * 20), std::uint8_t(y * 30), 77};
    };
    struct Pass {
        int x0, y0, dx, dy;
    };
    const Pass passes[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    QByteArray raw;
    for (const auto& p : passes) {
        // A pass without pixels adds no rows, not even filter bytes. At 11 x 7 all seven passes
        // have some.
        if (p.x0 >= w || p.y0 >= h)
            continue;
        for (int y = p.y0; y < h; y += p.dy) {
            // Each row of a pass starts with filter type 0, no filtering. The first pass has the
            // single row y = 0 with x = 0 and 8, so 1 + 2 * 3 = 7 bytes.
            raw.append(char(0));
            for (int x = p.x0; x < w; x += p.dx)
                for (auto c : colour(x, y))
                    raw.append(char(c));
        }
    }
    const QByteArray zlib = qCompress(raw).mid(4);  // qCompress puts the length first
    // The big-endian length counts the data alone, without the type or the four zero bytes that
    // stand where the CRC goes.
    auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray out;
        const quint32 n = quint32(data.size());
        out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        out.append(type).append(data).append(QByteArray(4, '\0'));
        return out;
    };
    QByteArray ihdr;
    ihdr.append(QByteArray::fromHex("0000000b00000007"));  // 11 x 7
    // Bit depth 8, colour type 2 (RGB), compression 0, filter method 0, interlace 1 (Adam7).
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(1));
    const QByteArray png =
        QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", ihdr) + chunk("IDAT", zlib) + chunk("IEND", {});
    const auto image = RgbaImage::fromPng(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(png.data()), std::size_t(png.size())));
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto c = colour(x, y);
            const std::uint8_t* got = &image.pixels[(std::size_t(y) * w + x) * 4];
            // The file has no alpha channel, so the decoder has to fill in 255.
            EXPECT_TRUE(got[0] == c[0] && got[1] == c[1] && got[2] == c[2] && got[3] == 255) << x << "," << y;
        }
}
