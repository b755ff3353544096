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

// The whole picture as RGBA (the first frame of an animation).
std::optional<image> decodePicture(std::span<const uint8_t> bytes);

}  // namespace zarn
