// The one translation unit that holds stb_image, limited to the formats icons come in. JPEG is
// left out: stb_image 2.27's JPEG reader indexes past its Huffman tables on hostile input (found
// by fuzzing); the page turns the user's photos into PNG before sending them.
#include "icons/stb_read.h"

#include <climits>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
// A second guard behind the header check: nothing larger is ever allocated for.
#define STBI_MAX_DIMENSIONS 4096
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace zarn {


std::optional<pictureSize> readPictureSize(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return std::nullopt;
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n)) return std::nullopt;
    return pictureSize{w, h};
}

std::optional<image> decodePicture(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return std::nullopt;
    int w = 0, h = 0, n = 0;
    stbi_uc* px = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
    if (!px) return std::nullopt;
    image img;
    if (w > 0 && h > 0) {
        img.width = w;
        img.height = h;
        img.rgba.assign(px, px + size_t(w) * size_t(h) * 4);
    }
    stbi_image_free(px);
    if (img.rgba.empty()) return std::nullopt;
    return img;
}

}  // namespace zarn
