#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pdf {

// A picture as 8-bit RGBA samples, rows from top to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4

    bool empty() const { return width <= 0 || height <= 0; }
    bool hasTransparency() const;

    // Fails with PdfError(errors::image) on anything that is not a readable PNG.
    static RgbaImage fromPng(std::span<const std::uint8_t> png);
    // Fails with PdfError(errors::image) when the sizes do not match.
    static RgbaImage fromRgba(int width, int height, std::vector<std::uint8_t> pixels);
};

}  // namespace pdf
