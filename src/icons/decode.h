#pragma once
// Any supported picture (ICO with its PNG or bitmap entries, PNG, GIF, BMP) to one RGBA
// image, and any image to the one stored form: a 64 x 64 PNG, scaled to fit and centred.
// Everything here works on untrusted bytes: malformed input gives nothing, never a failure.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zarn {

// 8-bit RGBA, not premultiplied, rows top-down.
struct image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

inline constexpr size_t maxIconBytes = 1 << 20;  // input longer than this is not read
inline constexpr int minIconSide = 8;
inline constexpr int maxDecodeSide = 4096;  // pictures decoded directly and PNGs inside ICO files
inline constexpr int maxBitmapSide = 256;   // bitmaps inside ICO files
inline constexpr int iconSide = 64;         // the stored icon

std::optional<image> decodeIcon(std::span<const uint8_t> bytes);
std::optional<image> decodeICO(std::span<const uint8_t> bytes);
std::optional<image> decodeDIB(std::span<const uint8_t> data);

// The 64 x 64 PNG; nothing when the image is smaller than 8 pixels a side or has no visible pixel.
std::optional<std::vector<uint8_t>> normalizeIcon(const image& img);

}  // namespace zarn
