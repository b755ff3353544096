/*
 * Checks Base32 encoding and decoding against fixed pairs in both directions, then checks that
 * malformed text is turned down with an empty result.
 */
#include <gtest/gtest.h>

#include "util/base32.h"

using namespace zarn;

namespace {
std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }
}  // namespace

TEST(Base32, Rfc4648VectorsRoundTripWithoutPadding) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "MY"},
        {"fo", "MZXQ"},
        {"foo", "MZXW6"},
        {"foob", "MZXW6YQ"},
        {"fooba", "MZXW6YTB"},
        {"foobar", "MZXW6YTBOI"},
    };
    for (auto [plain, coded] : cases) {
        EXPECT_EQ(base32Encode(bytesOf(plain)), coded) << plain;
        auto back = base32Decode(coded);
        ASSERT_TRUE(back) << coded;
        EXPECT_EQ(*back, bytesOf(plain)) << coded;
    }
}

TEST(Base32, RefusesForeignCharactersAndImpossibleLengths) {
    // The first four fail on length: 9, 1, 3 and 6 characters leave 1, 3 or 6 after whole groups
    // of eight.
    for (const char* bad : {"MZXW6YTBO", "M", "MZX", "MZXW6Y", "mzxw6", "MZXW1", "MZXW=", "MZ XW"})
        EXPECT_FALSE(base32Decode(bad)) << bad;
}
