// The one translation unit that holds stb_image, limited to the formats icons come in.
#include "icons/stb_read.h"

#include <climits>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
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

namespace {

// stb_image 2.27 trusts a JPEG Huffman table's code counts: more than 256 codes in one table
// write past its arrays. Every DHT segment stb could read is refused first when one of its tables
// claims that many. Entropy-coded data stuffs 0xFF as FF 00, so every real marker shows as the
// pair FF C4; a false hit inside other data only costs a rare picture.
bool huffmanTablesSafe(std::span<const uint8_t> b) {
    if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) return true;  // not a JPEG
    for (size_t i = 2; i + 1 < b.size(); ++i) {
        if (b[i] != 0xFF || b[i + 1] != 0xC4) continue;
        size_t at = i + 2;
        if (at + 2 > b.size()) return true;
        long left = long(b[at] << 8 | b[at + 1]) - 2;
        at += 2;
        while (left > 0) {
            if (at + 17 > b.size()) break;  // stb reads zeros past the end: no overrun from here
            long n = 0;
            for (size_t k = 1; k <= 16; ++k) n += b[at + k];
            if (n > 256) return false;
            at += 17 + size_t(n);
            left -= 17 + n;
        }
    }
    return true;
}

}  // namespace

std::optional<pictureSize> readPictureSize(std::span<const uint8_t> bytes) {
    // Reading a JPEG's header goes through its Huffman tables too.
    if (bytes.empty() || bytes.size() > size_t(INT_MAX) || !huffmanTablesSafe(bytes)) return std::nullopt;
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n)) return std::nullopt;
    return pictureSize{w, h};
}

std::optional<image> decodePicture(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > size_t(INT_MAX) || !huffmanTablesSafe(bytes)) return std::nullopt;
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
