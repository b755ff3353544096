#pragma once
// PNG encoding of 8-bit pictures.
#include <cstdint>
#include <vector>

#include "util/error.h"

namespace zarn {

// A grey (channels 1) or RGBA (channels 4) picture as PNG; `fastest` trades size for speed.
Result<std::vector<uint8_t>> encodePNG(const uint8_t* pixels, int width, int height, int channels, bool fastest);

}  // namespace zarn
