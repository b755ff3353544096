#include "icons/decode.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "icons/stb_read.h"
#include "util/png_encode.h"

namespace zarn {

namespace {

uint32_t u16(std::span<const uint8_t> b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t u32(std::span<const uint8_t> b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }
int32_t i32(std::span<const uint8_t> b, size_t at) { return int32_t(u32(b, at)); }

bool sideOK(int side, int max) { return side >= minIconSide && side <= max; }

// PNG, GIF or BMP, its size read from the header before anything is decoded.
std::optional<image> decodeChecked(std::span<const uint8_t> bytes) {
    auto size = readPictureSize(bytes);
    if (!size || !sideOK(size->width, maxDecodeSide) || !sideOK(size->height, maxDecodeSide)) return std::nullopt;
    auto img = decodePicture(bytes);
    if (!img || img->width != size->width || img->height != size->height) return std::nullopt;
    return img;
}

int entryScore(int width) { return width <= 128 ? width : 128 - (width - 128) / 4; }

}  // namespace

std::optional<image> decodeIcon(std::span<const uint8_t> bytes) {
    if (bytes.size() < 8 || bytes.size() > maxIconBytes) return std::nullopt;
    if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0) return decodeICO(bytes);
    return decodeChecked(bytes);
}

std::optional<image> decodeICO(std::span<const uint8_t> bytes) {
    if (bytes.size() < 6) return std::nullopt;
    const uint32_t count = u16(bytes, 4);
    if (count < 1 || count > 64 || bytes.size() < 6 + 16 * size_t(count)) return std::nullopt;
    size_t best = 0;
    int bestScore = -1;
    uint32_t bestBits = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t at = 6 + 16 * i;
        int w = bytes[at] == 0 ? 256 : bytes[at];
        int score = entryScore(w);
        uint32_t bits = u16(bytes, at + 6);
        if (score > bestScore || (score == bestScore && bits > bestBits)) {
            best = at;
            bestScore = score;
            bestBits = bits;
        }
    }
    const uint64_t size = u32(bytes, best + 8), offset = u32(bytes, best + 12);
    if (size == 0 || offset + size > bytes.size()) return std::nullopt;
    auto data = bytes.subspan(size_t(offset), size_t(size));
    if (data.size() >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') {
        return decodeChecked(data);
    }
    return decodeDIB(data);
}

std::optional<image> decodeDIB(std::span<const uint8_t> data) {
    if (data.size() < 40) return std::nullopt;
    const uint32_t headerSize = u32(data, 0);
    if (headerSize < 40 || headerSize > data.size()) return std::nullopt;
    const int32_t width = i32(data, 4);
    const int32_t height = i32(data, 8) / 2;  // colour bitmap and mask stacked
    if (!sideOK(width, maxBitmapSide) || !sideOK(height, maxBitmapSide)) return std::nullopt;
    const uint32_t bits = u16(data, 14);
    const bool paletted = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if (!paletted && bits != 24 && bits != 32) return std::nullopt;

    const auto w = size_t(width), h = size_t(height);
    uint64_t pos = headerSize;
    std::vector<uint8_t> palette;  // RGBA per colour
    if (paletted) {
        uint64_t colours = u32(data, 32);
        if (colours == 0) colours = uint64_t(1) << bits;
        if (pos + colours * 4 > data.size()) return std::nullopt;
        palette.resize(size_t(colours) * 4);
        for (size_t i = 0; i < colours; ++i) {
            size_t at = size_t(pos) + 4 * i;
            palette[4 * i] = data[at + 2];
            palette[4 * i + 1] = data[at + 1];
            palette[4 * i + 2] = data[at];
            palette[4 * i + 3] = 255;
        }
        pos += colours * 4;
    }
    const size_t stride = (w * bits + 31) / 32 * 4;
    if (pos + uint64_t(h) * stride > data.size()) return std::nullopt;

    image img{width, height, std::vector<uint8_t>(w * h * 4)};
    // Pixels whose palette index lies beyond the palette stay transparent, mask or not.
    std::vector<bool> outside(paletted ? w * h : 0);
    bool anyAlpha = false;
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* row = data.data() + pos + (h - 1 - y) * stride;
        uint8_t* out = img.rgba.data() + y * w * 4;
        for (size_t x = 0; x < w; ++x, out += 4) {
            if (bits == 24) {
                out[0] = row[3 * x + 2], out[1] = row[3 * x + 1], out[2] = row[3 * x], out[3] = 255;
            } else if (bits == 32) {
                out[0] = row[4 * x + 2], out[1] = row[4 * x + 1], out[2] = row[4 * x], out[3] = row[4 * x + 3];
                anyAlpha = anyAlpha || out[3] != 0;
            } else {
                size_t bit = x * bits;
                unsigned index = (row[bit / 8] >> (8 - bit % 8 - bits)) & ((1u << bits) - 1);
                if (size_t(index) * 4 < palette.size()) {
                    std::copy_n(palette.data() + size_t{4} * index, 4, out);
                } else {
                    out[0] = out[1] = out[2] = out[3] = 0;
                    outside[y * w + x] = true;
                }
            }
        }
    }
    pos += uint64_t(h) * stride;

    if (bits == 32 && anyAlpha) return img;  // real alpha: the mask is not needed
    const size_t maskStride = (w + 31) / 32 * 4;
    if (pos + uint64_t(h) * maskStride > data.size()) {
        if (bits == 32) return std::nullopt;
        return img;
    }
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* row = data.data() + pos + (h - 1 - y) * maskStride;
        for (size_t x = 0; x < w; ++x) {
            bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
            transparent = transparent || (paletted && outside[y * w + x]);
            img.rgba[(y * w + x) * 4 + 3] = transparent ? 0 : 255;
        }
    }
    return img;
}

std::optional<std::vector<uint8_t>> normalizeIcon(const image& img) {
    const int sw = img.width, sh = img.height;
    if (sw < minIconSide || sh < minIconSide || img.rgba.size() != size_t(sw) * size_t(sh) * 4) return std::nullopt;
    const double scale = double(iconSide) / double(std::max(sw, sh));
    const int dw = std::clamp(int(std::lround(sw * scale)), 1, iconSide);
    const int dh = std::clamp(int(std::lround(sh * scale)), 1, iconSide);
    const int ox = (iconSide - dw) / 2, oy = (iconSide - dh) / 2;

    // One premultiplied channel of a source pixel (replacing, not blending over anything).
    auto pm = [&](int x, int y, int c) -> double {
        const uint8_t* p = img.rgba.data() + (size_t(y) * size_t(sw) + size_t(x)) * 4;
        return c == 3 ? p[3] : p[c] * p[3] / 255.0;
    };
    auto span = [](int d, double s, int limit) {
        int lo = int(std::floor(d / s));
        int hi = std::max(int(std::floor((d + 1) / s)), lo + 1);
        return std::pair{std::min(lo, limit), std::min(hi, limit)};
    };
    auto tap = [](int d, double s, int limit) {
        double f = (d + 0.5) / s - 0.5;
        int i0 = std::clamp(int(f), 0, limit - 1);  // truncated toward zero
        int i1 = std::min(i0 + 1, limit - 1);
        double t = std::clamp(f - i0, 0.0, 1.0);
        return std::tuple{i0, i1, t};
    };

    std::vector<uint8_t> dst(size_t(iconSide) * iconSide * 4, 0);
    bool visible = false;
    for (int y = 0; y < dh; ++y) {
        for (int x = 0; x < dw; ++x) {
            double v[4] = {0, 0, 0, 0};
            if (scale < 1) {
                auto [y0, y1] = span(y, scale, sh);
                auto [x0, x1] = span(x, scale, sw);
                double n = double(y1 - y0) * double(x1 - x0);
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx)
                        for (int c = 0; c < 4; ++c) v[c] += pm(sx, sy, c);
                for (double& c : v) c = n > 0 ? c / n : 0;
            } else {
                auto [x0, x1, tx] = tap(x, scale, sw);
                auto [y0, y1, ty] = tap(y, scale, sh);
                for (int c = 0; c < 4; ++c) {
                    double top = pm(x0, y0, c) * (1 - tx) + pm(x1, y0, c) * tx;
                    double bottom = pm(x0, y1, c) * (1 - tx) + pm(x1, y1, c) * tx;
                    v[c] = top * (1 - ty) + bottom * ty;
                }
            }
            uint8_t* out = dst.data() + (size_t(oy + y) * iconSide + size_t(ox + x)) * 4;
            for (int c = 0; c < 4; ++c) out[c] = uint8_t(std::min(v[c] + 0.5, 255.0));
            visible = visible || out[3] > 24;
        }
    }
    if (!visible) return std::nullopt;
    // PNG holds straight alpha: undo the premultiplication.
    for (size_t i = 0; i < dst.size(); i += 4) {
        unsigned a = dst[i + 3];
        for (int c = 0; c < 3; ++c) dst[i + c] = a == 0 ? 0 : uint8_t(std::min(255u, (dst[i + c] * 255u + a / 2) / a));
    }
    return pngOf(dst.data(), iconSide, iconSide, 4, false);
}

}  // namespace zarn
