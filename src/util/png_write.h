#pragma once
// PNG encoding of 8-bit pictures.
#include <cstdint>
#include <vector>

#include "util/error.h"
#include "util/png_encode.h"

namespace zarn {

// A grey (channels 1) or RGBA (channels 4) picture as PNG; `fastest` trades size for speed.
inline Result<std::vector<uint8_t>> encodePNG(const uint8_t* pixels, int width, int height, int channels,
                                              bool fastest) {
    auto png = pngOf(pixels, width, height, channels, fastest);
    if (!png) return fail("couldn't encode the picture");
    return std::move(*png);
}

}  // namespace zarn
