// The one translation unit that holds stb_image, limited to the formats icons come in. JPEG is
// left out: stb_image 2.27's JPEG reader indexes past its Huffman tables on hostile input (found
// by fuzzing); the page turns the user's photos into PNG before sending them.
#include "icons/stb_read.h"

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

uint32_t crc32(const uint8_t* p, size_t n) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

uint32_t adler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < n; ++i) {
        a = (a + p[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

}  // namespace

// stb_image checks neither chunk checksums nor the zlib stream's own, so a damaged PNG would be
// taken as an icon: every chunk's CRC-32 and the image data's Adler-32 are checked here first.
bool pngIntact(std::span<const uint8_t> bytes) {
    static constexpr uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), sig, 8) != 0) return false;
    std::vector<uint8_t> idat;
    bool first = true;
    for (size_t at = 8;;) {
        if (bytes.size() - at < 12) return false;
        const uint32_t len = be32(bytes.data() + at);
        if (len > bytes.size() - at - 12) return false;
        const uint8_t* type = bytes.data() + at + 4;
        if (crc32(type, size_t(len) + 4) != be32(type + 4 + len)) return false;
        if (first && std::memcmp(type, "IHDR", 4) != 0) return false;
        first = false;
        if (std::memcmp(type, "IDAT", 4) == 0) idat.insert(idat.end(), type + 4, type + 4 + len);
        if (std::memcmp(type, "IEND", 4) == 0) break;
        at += size_t(len) + 12;
    }
    if (idat.size() < 6 || idat.size() > size_t(INT_MAX)) return false;
    // Room for the largest image data the header allows (8 bytes a pixel, a filter byte a row,
    // the passes of an interlaced image), and not a byte more: a zip bomb stops there.
    const uint32_t w = be32(bytes.data() + 16), h = be32(bytes.data() + 20);
    if (w == 0 || h == 0 || w > uint32_t(maxDecodeSide) || h > uint32_t(maxDecodeSide)) return false;
    const size_t room = (size_t(h) + 7) * (1 + size_t(w) * 8);
    std::unique_ptr<char[]> raw(new (std::nothrow) char[room]);
    if (!raw) return false;
    int got =
        stbi_zlib_decode_buffer(raw.get(), int(room), reinterpret_cast<const char*>(idat.data()), int(idat.size()));
    return got >= 0 &&
           adler32(reinterpret_cast<const uint8_t*>(raw.get()), size_t(got)) == be32(idat.data() + idat.size() - 4);
}

std::optional<pictureSize> readPictureSize(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return std::nullopt;
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n)) return std::nullopt;
    return pictureSize{w, h};
}

std::optional<image> decodePicture(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return std::nullopt;
    if (bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && !pngIntact(bytes)) return std::nullopt;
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
