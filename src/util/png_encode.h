#pragma once
// PNG encoding without the error type, for code that also builds outside the program (fuzzing).
#include <cstdint>
#include <optional>
#include <vector>

namespace zarn {

// A grey (channels 1) or RGBA (channels 4) picture as PNG; `fastest` trades size for speed.
std::optional<std::vector<uint8_t>> pngOf(const uint8_t* pixels, int width, int height, int channels, bool fastest);

}  // namespace zarn
