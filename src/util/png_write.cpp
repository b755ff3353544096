#include "util/png_encode.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include <cstring>
#include <mutex>

namespace zarn {

std::optional<std::vector<uint8_t>> pngOf(const uint8_t* pixels, int width, int height, int channels, bool fastest) {
    if (width < 1 || height < 1 || (channels != 1 && channels != 4)) return std::nullopt;
    // The compression level is one global of the library: one encoding at a time.
    static std::mutex mu;
    std::lock_guard l(mu);
    stbi_write_png_compression_level = fastest ? 1 : 8;
    int len = 0;
    unsigned char* png = stbi_write_png_to_mem(pixels, width * channels, width, height, channels, &len);
    if (!png || len <= 0) return std::nullopt;
    std::vector<uint8_t> out(png, png + len);
    std::memset(png, 0, size_t(len));
    STBIW_FREE(png);
    return out;
}

}  // namespace zarn
