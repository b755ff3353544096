#pragma once
// Icon fixtures built in memory: bitmaps as they sit inside ICO files, ICO containers, PNGs.
#include <cstdint>
#include <functional>
#include <vector>

#include "util/png_write.h"

namespace zarn::fixtures {

using bytes = std::vector<uint8_t>;

inline void put16(bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
inline void put32(bytes& b, size_t at, uint32_t v) { put16(b, at, v & 0xffff), put16(b, at + 2, v >> 16); }

struct rgba {
    uint8_t r, g, b, a;
};

// A bitmap without file header: `colour(x, y)` gives the pixel (for paletted depths, the red
// byte is the palette index), `masked(x, y)` sets the transparency bit; `withMask` false leaves
// the mask out. `palette` colours for depths up to 8, `coloursUsed` written as is.
struct dibSpec {
    int width = 16, height = 16, bits = 32;
    std::vector<rgba> palette;
    uint32_t coloursUsed = 0;
    std::function<rgba(int, int)> colour = [](int, int) { return rgba{255, 0, 0, 255}; };
    std::function<bool(int, int)> masked = [](int, int) { return false; };
    bool withMask = true;
};

inline bytes dib(const dibSpec& s) {
    bytes b(40, 0);
    put32(b, 0, 40);
    put32(b, 4, uint32_t(s.width));
    put32(b, 8, uint32_t(s.height * 2));
    put16(b, 12, 1);
    put16(b, 14, uint32_t(s.bits));
    put32(b, 32, s.coloursUsed);
    for (auto c : s.palette) b.insert(b.end(), {c.b, c.g, c.r, 0});
    size_t stride = (size_t(s.width) * size_t(s.bits) + 31) / 32 * 4;
    for (int row = s.height - 1; row >= 0; --row) {  // bottom-up
        bytes line(stride, 0);
        for (int x = 0; x < s.width; ++x) {
            rgba c = s.colour(x, row);
            if (s.bits == 24) line[3 * x] = c.b, line[3 * x + 1] = c.g, line[3 * x + 2] = c.r;
            else if (s.bits == 32)
                line[4 * x] = c.b, line[4 * x + 1] = c.g, line[4 * x + 2] = c.r, line[4 * x + 3] = c.a;
            else if (s.bits == 16) line[2 * x] = c.r;
            else {
                size_t bit = size_t(x) * size_t(s.bits);
                line[bit / 8] |= uint8_t(c.r << (8 - bit % 8 - size_t(s.bits)));
            }
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    if (s.withMask) {
        size_t mstride = (size_t(s.width) + 31) / 32 * 4;
        for (int row = s.height - 1; row >= 0; --row) {
            bytes line(mstride, 0);
            for (int x = 0; x < s.width; ++x)
                if (s.masked(x, row)) line[x / 8] |= uint8_t(0x80 >> (x % 8));
            b.insert(b.end(), line.begin(), line.end());
        }
    }
    return b;
}

struct icoEntry {
    int width;  // 256 is written as 0
    int bits;
    bytes data;
};

inline bytes ico(const std::vector<icoEntry>& entries) {
    bytes b(6 + 16 * entries.size(), 0);
    put16(b, 2, 1);
    put16(b, 4, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t at = 6 + 16 * i;
        b[at] = uint8_t(entries[i].width == 256 ? 0 : entries[i].width);
        b[at + 1] = b[at];
        put16(b, at + 4, 1);
        put16(b, at + 6, uint32_t(entries[i].bits));
        put32(b, at + 8, uint32_t(entries[i].data.size()));
        put32(b, at + 12, uint32_t(b.size()));
        b.insert(b.end(), entries[i].data.begin(), entries[i].data.end());
    }
    return b;
}

inline bytes png(int w, int h, std::function<rgba(int, int)> colour) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rgba c = colour(x, y);
            uint8_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    auto out = encodePNG(px.data(), w, h, 4, true);
    return out ? *out : bytes{};
}

inline bytes solidPNG(int w, int h, rgba c) {
    return png(w, h, [c](int, int) { return c; });
}

}  // namespace zarn::fixtures
