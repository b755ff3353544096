// Icon decoding and the stored form: ICO entry choice, bitmap depths, masks and palettes, the
// size bounds, scaling and centring, and the invisible-picture rule.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "icons/decode.h"
#include "icons/stb_read.h"
#include "icon_fixtures.h"

using namespace zarn;
using namespace zarn::fixtures;

namespace {

const uint8_t* px(const image& img, int x, int y) {
    return img.rgba.data() + (size_t(y) * size_t(img.width) + size_t(x)) * 4;
}

// The stored PNG read back.
image stored(const image& src) {
    auto png = normalizeIcon(src);
    EXPECT_TRUE(png);
    if (!png) return {};
    auto back = decodeIcon(*png);
    EXPECT_TRUE(back);
    return back ? *back : image{};
}

}  // namespace

TEST(DecodeIco, PicksTheEntryByItsScore) {
    struct row {
        std::vector<int> widths;
        int picked;
    };
    for (const auto& c : std::vector<row>{
             {{16, 32, 48, 256}, 256}, {{64, 128}, 128}, {{128, 256}, 128}, {{192, 256}, 192}, {{256, 192}, 192}}) {
        std::vector<icoEntry> entries;
        for (int w : c.widths) entries.push_back({w, 24, dib({.width = w, .height = w, .bits = 24})});
        auto img = decodeIcon(ico(entries));
        ASSERT_TRUE(img) << c.picked;
        EXPECT_EQ(img->width, c.picked);
        EXPECT_EQ(img->height, c.picked);
    }
}

TEST(DecodeIco, EqualSizesPreferTheDeeperEntry) {
    auto eight = dib({.width = 32, .height = 32, .bits = 8, .palette = {{0, 255, 0, 255}}, .colour = [](int, int) {
                          return rgba{0, 0, 0, 0};
                      }});
    auto deep = dib({.width = 32, .height = 32, .bits = 32, .colour = [](int, int) { return rgba{0, 0, 255, 255}; }});
    for (const auto& file : {ico({{32, 8, eight}, {32, 32, deep}}), ico({{32, 32, deep}, {32, 8, eight}})}) {
        auto img = decodeIcon(file);
        ASSERT_TRUE(img);
        EXPECT_EQ(px(*img, 3, 3)[2], 255);  // the blue 32-bit one
        EXPECT_EQ(px(*img, 3, 3)[1], 0);
    }
}

TEST(DecodeDib, AlphaFromTheMaskOnlyWhenEveryAlphaByteIsZero) {
    auto leftMasked = [](int x, int) { return x < 8; };
    auto zeroAlpha = dib({.bits = 32, .colour = [](int, int) { return rgba{10, 20, 30, 0}; }, .masked = leftMasked});
    auto img = decodeDIB(zeroAlpha);
    ASSERT_TRUE(img);
    EXPECT_EQ(px(*img, 2, 5)[3], 0);
    EXPECT_EQ(px(*img, 12, 5)[3], 255);
    EXPECT_EQ(px(*img, 12, 5)[0], 10);

    auto realAlpha = dib({.bits = 32, .colour = [](int, int) { return rgba{10, 20, 30, 128}; }, .masked = leftMasked});
    img = decodeDIB(realAlpha);
    ASSERT_TRUE(img);
    EXPECT_EQ(px(*img, 2, 5)[3], 128);
    EXPECT_EQ(px(*img, 12, 5)[3], 128);

    // Zero alpha needs the mask: without one there is nothing to show.
    auto noMask = dib({.bits = 32, .colour = [](int, int) { return rgba{10, 20, 30, 0}; }, .withMask = false});
    EXPECT_FALSE(decodeDIB(noMask));
}

TEST(DecodeDib, OneBitPaletteWithTheMasksTransparency) {
    auto bytes = dib({.width = 16,
                      .height = 8,
                      .bits = 1,
                      .palette = {{0, 0, 0, 255}, {255, 255, 255, 255}},
                      .colour =
                          [](int x, int y) {
                              return rgba{uint8_t((x + y) % 2), 0, 0, 0};
                          },
                      .masked = [](int, int y) { return y == 0; }});
    auto img = decodeIcon(ico({{16, 1, bytes}}));
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 16);
    ASSERT_EQ(img->height, 8);
    EXPECT_EQ(px(*img, 0, 0)[3], 0);  // masked top row
    EXPECT_EQ(px(*img, 1, 1)[0], 0);  // (1+1) even: black
    EXPECT_EQ(px(*img, 1, 1)[3], 255);
    EXPECT_EQ(px(*img, 2, 1)[0], 255);  // odd: white
    // The top row is the last stored row: the bitmap is read bottom-up.
    EXPECT_EQ(px(*img, 5, 7)[3], 255);
}

TEST(DecodeDib, PaletteIndexBeyondThePaletteIsTransparent) {
    for (bool withMask : {true, false}) {
        auto bytes = dib({.bits = 4,
                          .palette = {{200, 0, 0, 255}, {0, 200, 0, 255}},
                          .coloursUsed = 2,
                          .colour =
                              [](int x, int) {
                                  return rgba{uint8_t(x < 4 ? 9 : 1), 0, 0, 0};
                              },
                          .withMask = withMask});
        auto img = decodeDIB(bytes);
        ASSERT_TRUE(img) << withMask;
        EXPECT_EQ(px(*img, 1, 3)[3], 0) << withMask;
        EXPECT_EQ(px(*img, 1, 3)[0], 0) << withMask;
        EXPECT_EQ(px(*img, 6, 3)[1], 200) << withMask;
        EXPECT_EQ(px(*img, 6, 3)[3], 255) << withMask;
    }
}

TEST(DecodeDib, RefusesWhatItDoesNotRead) {
    auto ok = dib({.bits = 24});
    EXPECT_TRUE(decodeDIB(ok));
    EXPECT_FALSE(decodeIcon(ico({{16, 16, dib({.bits = 16})}})));  // 16-bit
    EXPECT_FALSE(decodeDIB(dib({.width = 7, .bits = 24})));
    EXPECT_FALSE(decodeDIB(dib({.width = 257, .height = 8, .bits = 24})));
    auto topDown = ok;
    put32(topDown, 8, uint32_t(-32));
    EXPECT_FALSE(decodeDIB(topDown));
    auto cut = ok;
    cut.resize(40 + 16 * 16 * 3 - 1);  // the colour bitmap does not fit
    EXPECT_FALSE(decodeDIB(cut));
    auto hugePalette = dib({.bits = 8, .palette = {{1, 2, 3, 255}}, .coloursUsed = 0xffffffff});
    EXPECT_FALSE(decodeDIB(hugePalette));
}

TEST(DecodeIcon, BoundsOfTheInput) {
    EXPECT_FALSE(decodeIcon(bytes{0, 0, 1, 0, 1, 0, 0}));
    auto big = solidPNG(16, 16, {1, 2, 3, 255});
    big.resize(maxIconBytes + 1);  // trailing bytes after the PNG's end
    EXPECT_FALSE(decodeIcon(big));
    big.resize(maxIconBytes);
    EXPECT_TRUE(decodeIcon(big));
    EXPECT_FALSE(decodeIcon(bytes(64, 0x41)));
    // An ICO whose entry points past the end of the file.
    auto file = ico({{16, 24, dib({.bits = 24})}});
    put32(file, 6 + 12, uint32_t(file.size()));
    EXPECT_FALSE(decodeIcon(file));
    auto wraps = ico({{16, 24, dib({.bits = 24})}});
    put32(wraps, 6 + 12, 0xfffffff0u);
    EXPECT_FALSE(decodeIcon(wraps));
}

TEST(DecodeIcon, PngSidesFrom8To4096) {
    EXPECT_TRUE(decodeIcon(solidPNG(4096, 8, {0, 0, 0, 255})));
    EXPECT_FALSE(decodeIcon(solidPNG(4097, 8, {0, 0, 0, 255})));
    EXPECT_FALSE(decodeIcon(solidPNG(7, 8, {0, 0, 0, 255})));
    // Inside an ICO the PNG's own header is read first: one declaring 4,097 pixels is refused.
    EXPECT_TRUE(decodeIcon(ico({{0, 32, solidPNG(4096, 8, {0, 0, 0, 255})}})));
    EXPECT_FALSE(decodeIcon(ico({{0, 32, solidPNG(4097, 8, {0, 0, 0, 255})}})));
    // Only the header declares the size here: the picture data is cut away entirely.
    auto header = solidPNG(5000, 8, {0, 0, 0, 255});
    header.resize(33);
    EXPECT_FALSE(decodeIcon(ico({{0, 32, header}})));
}

TEST(NormalizeIcon, WideSourceIsCentredVertically) {
    auto img = decodeIcon(solidPNG(200, 100, {255, 0, 0, 255}));
    ASSERT_TRUE(img);
    image out = stored(*img);
    ASSERT_EQ(out.width, 64);
    ASSERT_EQ(out.height, 64);
    for (int y = 0; y < 64; ++y) {
        bool inside = y >= 16 && y <= 47;
        EXPECT_EQ(px(out, 10, y)[3], inside ? 255 : 0) << y;
        if (inside) {
            EXPECT_EQ(px(out, 10, y)[0], 255) << y;
        }
    }
}

TEST(NormalizeIcon, EnlargesBilinearlyAndShrinksByAveraging) {
    // 16 x 16: left half black, right half white; enlarged, the middle column blends.
    auto small = decodeIcon(png(16, 16, [](int x, int) {
        return x < 8 ? rgba{0, 0, 0, 255} : rgba{255, 255, 255, 255};
    }));
    ASSERT_TRUE(small);
    image big = stored(*small);
    EXPECT_EQ(px(big, 0, 0)[0], 0);
    EXPECT_EQ(px(big, 63, 63)[0], 255);
    EXPECT_EQ(px(big, 63, 63)[3], 255);
    int mid = px(big, 32, 10)[0];
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 255);
    // 4,096 x 64 of alternating columns: every box of 64 columns averages to mid grey.
    auto wide = decodeIcon(png(4096, 64, [](int x, int) {
        return x % 2 ? rgba{255, 255, 255, 255} : rgba{0, 0, 0, 255};
    }));
    ASSERT_TRUE(wide);
    image flat = stored(*wide);
    EXPECT_EQ(px(flat, 20, 31)[3], 255);  // 4,096 x 64 draws one row, at (64 - 1) / 2
    EXPECT_EQ(px(flat, 20, 31)[0], 128);
    EXPECT_EQ(px(flat, 20, 30)[3], 0);
    EXPECT_EQ(px(flat, 20, 32)[3], 0);
}

TEST(NormalizeIcon, InvisiblePicturesGiveNothing) {
    for (uint8_t alpha : {0, 10, 24}) {
        EXPECT_FALSE(normalizeIcon(*decodeIcon(solidPNG(16, 16, {255, 255, 255, alpha})))) << int(alpha);
    }
    EXPECT_TRUE(normalizeIcon(*decodeIcon(solidPNG(16, 16, {255, 255, 255, 25}))));
    // One visible pixel in a transparent 32 x 32 picture is enough.
    auto dot = decodeIcon(png(32, 32, [](int x, int y) {
        return x == 5 && y == 5 ? rgba{0, 0, 0, 255} : rgba{0, 0, 0, 0};
    }));
    EXPECT_TRUE(normalizeIcon(*dot));
    EXPECT_FALSE(normalizeIcon(image{7, 7, std::vector<uint8_t>(7 * 7 * 4, 255)}));
}

TEST(NormalizeIcon, KeepsStraightColourUnderPartialAlpha) {
    image out = stored(*decodeIcon(solidPNG(64, 64, {200, 100, 50, 128})));
    EXPECT_EQ(px(out, 30, 30)[3], 128);
    EXPECT_NEAR(px(out, 30, 30)[0], 200, 2);
    EXPECT_NEAR(px(out, 30, 30)[1], 100, 2);
    EXPECT_NEAR(px(out, 30, 30)[2], 50, 2);
}

TEST(NormalizeIcon, FaintPixelsKeepTheirColourWithinOneStep) {
    // At alpha 30 one stored step is 255 / 30 of colour, so rounding may be off by half of that.
    image out = stored(*decodeIcon(solidPNG(64, 64, {200, 100, 50, 30})));
    EXPECT_EQ(px(out, 30, 30)[3], 30);
    EXPECT_NEAR(px(out, 30, 30)[0], 200, 5);
    EXPECT_NEAR(px(out, 30, 30)[1], 100, 5);
    EXPECT_NEAR(px(out, 30, 30)[2], 50, 5);
}

TEST(DecodeIcon, JpegIsNotRead) {
    // stb_image's JPEG reader is left out (it overruns its tables on hostile input); the page
    // sends photos as PNG. A JPEG header with a Huffman table of 300 codes gives nothing, safely.
    bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00};
    for (int i = 0; i < 16; ++i) jpeg.push_back(i == 7 ? 255 : i == 8 ? 45 : 0);
    jpeg.resize(400, 0x11);
    EXPECT_FALSE(decodeIcon(jpeg));
}

// A PNG whose chunk checksums or image-data checksum are wrong is damaged: refused, alone or
// inside an ICO, however well the rest of it decodes.
TEST(DecodeIcon, DamagedPngChecksumsAreRefused) {
    const auto good = solidPNG(16, 16, {10, 20, 30, 255});
    ASSERT_TRUE(decodeIcon(good));
    auto be32 = [](const std::vector<uint8_t>& b, size_t at) {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    };
    // Where each chunk's type starts, by name.
    std::map<std::string, size_t> chunk;
    for (size_t at = 8; at + 12 <= good.size();) {
        uint32_t len = be32(good, at);
        chunk[std::string(good.begin() + long(at) + 4, good.begin() + long(at) + 8)] = at + 4;
        at += 12 + len;
    }
    ASSERT_TRUE(chunk.contains("IHDR") && chunk.contains("IDAT") && chunk.contains("IEND"));
    const size_t idatLen = be32(good, chunk["IDAT"] - 4);
    struct Case {
        const char* what;
        size_t at;
    } cases[] = {
        {"IHDR CRC", chunk["IHDR"] + 4 + 13},
        {"IDAT CRC", chunk["IDAT"] + 4 + idatLen},
        {"IEND CRC", chunk["IEND"] + 4},
        {"a pixel byte in IDAT", chunk["IDAT"] + 4 + 3},
    };
    for (const auto& c : cases) {
        auto bad = good;
        bad[c.at] ^= 0x01;
        EXPECT_FALSE(decodeIcon(bad)) << c.what;
        EXPECT_FALSE(pngIntact(bad)) << c.what;
    }
    // The zlib stream's own Adler-32, with the chunk's CRC made to fit again.
    auto bad = good;
    const size_t idat = chunk["IDAT"];
    bad[idat + 4 + idatLen - 1] ^= 0x01;
    uint32_t c = 0xffffffffu;
    for (size_t i = idat; i < idat + 4 + idatLen; ++i) {
        c ^= bad[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    c ^= 0xffffffffu;
    for (int k = 0; k < 4; ++k) bad[idat + 4 + idatLen + size_t(k)] = uint8_t(c >> (24 - 8 * k));
    EXPECT_FALSE(pngIntact(bad)) << "Adler-32";
    EXPECT_FALSE(decodeIcon(bad)) << "Adler-32";
    // A truncated file has no IEND.
    EXPECT_FALSE(decodeIcon(std::vector<uint8_t>(good.begin(), good.end() - 12)));
}
