#include <gtest/gtest.h>

#include "util/utf8.h"

using namespace zarn;

TEST(Utf8, CodePointsCountInvalidBytesAsOne) {
    struct Case {
        std::string text;
        size_t n;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xc3\xa9t\xc3\xa9", 3},          // été
        {"\xe2\x82\xac", 1},                // euro sign
        {"\xf0\x9f\x94\x91", 1},            // key emoji
        {"\xff\xfe", 2},                    // bytes that never start a sequence
        {"\xe2\x82", 2},                    // truncated sequence
        {"\xc0\xaf", 2},                    // overlong slash
        {"\xed\xa0\x80", 3},                // a surrogate
        {"a\x80" "b", 3},                   // a lone continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(codePoints(c.text), c.n) << c.text;
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trimSpace("  \t a b \n"), "a b");
    EXPECT_EQ(trimSpace("\xc2\xa0x\xe3\x80\x80"), "x");  // no-break space, ideographic space
    EXPECT_EQ(trimSpace("   "), "");
    EXPECT_EQ(trimSpace("\xff "), "\xff");
}

TEST(Utf8, LowerFoldsCommonScripts) {
    EXPECT_EQ(lowerText("Work"), "work");
    EXPECT_EQ(lowerText("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");      // ÉTÉ
    EXPECT_EQ(lowerText("\xc5\x81\xc3\x93\xc5\xbd"), "\xc5\x82\xc3\xb3\xc5\xbe");  // ŁÓŽ
    EXPECT_EQ(lowerText("\xd0\x9f\xd0\x81"), "\xd0\xbf\xd1\x91");        // ПЁ
    EXPECT_EQ(lowerText("\xce\xa3"), "\xcf\x83");                        // Σ
    EXPECT_EQ(lowerText("a\xff"), "a\xff");
}
