#pragma once
// The registered picture decoders (PNG, GIF, BMP), behind one translation unit.
#include <optional>
#include <span>

#include "icons/decode.h"

namespace zarn {

// Width and height from the picture's header alone, without decoding it.
struct pictureSize {
    int width = 0;
    int height = 0;
};
std::optional<pictureSize> readPictureSize(std::span<const uint8_t> bytes);

// Whether a PNG's chunks are whole and each checksum holds: every chunk's CRC-32, and the Adler-32
// of its image data. A damaged PNG is refused, never decoded.
bool pngIntact(std::span<const uint8_t> bytes);

// The whole picture as RGBA (the first frame of an animation); a PNG that is not intact is refused.
std::optional<image> decodePicture(std::span<const uint8_t> bytes);

}  // namespace zarn
