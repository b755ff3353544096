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
        {"\xc3\xa9t\xc3\xa9", 3},  // été
        {"\xe2\x82\xac", 1},       // euro sign
        {"\xf0\x9f\x94\x91", 1},   // key emoji
        {"\xff\xfe", 2},           // bytes that never start a sequence
        {"\xe2\x82", 2},           // truncated sequence
        {"\xc0\xaf", 2},           // overlong slash
        {"\xed\xa0\x80", 3},       // a surrogate
        {"a\x80"
         "b",
         3},  // a lone continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(codePoints(c.text), c.n) << c.text;
}

TEST(Utf8, TrimRemovesEveryUnicodeWhiteSpaceAndNothingElse) {
    struct Case {
        std::string text, trimmed;
    } cases[] = {
        {"  \t a b \n", "a b"},
        {"\u00a0x\u3000", "x"},                                // no-break space, ideographic space
        {"\u202f\u2007\u205f\u1680x\u2028\u2029\u0085", "x"},  // narrow no-break, figure, ogham, separators, NEL
        {"\u2000\u200ax y\u00a0", "x y"},                      // the run of typographic spaces keeps inner blanks
        {"   ", ""},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
        {"\ufeffx", "\ufeffx"},              // nor is the byte-order mark
        {"\xff ", "\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimSpace(c.text), c.trimmed) << c.text;
    for (char32_t c : {0x09, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000})
        EXPECT_TRUE(isSpace(c)) << std::hex << uint32_t(c);
    for (char32_t c : {0x08, 0x0e, 0x1f, 0x21, 0x84, 0x86, 0x9f, 0xa1, 0x1fff, 0x200b, 0x2030, 0x3001, 0xfeff})
        EXPECT_FALSE(isSpace(c)) << std::hex << uint32_t(c);
}

TEST(Utf8, FullCaseFoldingMakesCaseVariantsEqualInEveryScript) {
    struct Case {
        std::string a, b;
    } same[] = {
        {"Work", "wORK"},
        {"\u1ea4n", "\u1ea5n"},    // Ấn, ấn: Vietnamese
        {"\u0386rt", "\u03acrt"},  // Άrt, άrt: Greek with tonos
        {"\uff21x", "\uff41x"},    // Ａx, ａx: fullwidth
        {"ÉTÉ", "été"},
        {"ŁÓŽ", "łóž"},
        {"ПЁС", "пёс"},
        {"ΣΟΦΟΣ", "σοφος"},     // final sigma folds like any sigma
        {"Straße", "STRASSE"},  // full folding: one letter becomes two
        {"ẞ", "ss"},
        {"Ǆ", "ǆ"},
        {"ǅ", "ǆ"},    // title case
        {"Ꭰ", "ꭰ"},  // Cherokee folds to its capitals
        {"𐐀", "𐐨"},    // Deseret, beyond the first plane
        {"ﬃ", "FFI"},
        {"ᾈ", "ἀι"},
    };
    for (const auto& c : same) EXPECT_EQ(foldCase(c.a), foldCase(c.b)) << c.a << " / " << c.b;
    struct Distinct {
        std::string a, b;
    } different[] = {
        {"i", "ı"},  // dotless i stays apart outside Turkish rules
        {"a", "á"},
        {"\u1ea4n", "A\u0301n"},  // case folding does not normalise
    };
    for (const auto& c : different) EXPECT_NE(foldCase(c.a), foldCase(c.b)) << c.a << " / " << c.b;
    EXPECT_EQ(foldCase("Straße"), "strasse");
    EXPECT_EQ(foldCase("ΣΑΣ"), "σασ");
    EXPECT_EQ(foldCase("a\xffÉ\xe2\x82"),
              "a\xff"
              "é\xe2\x82");  // bytes that are not UTF-8 stay
    EXPECT_EQ(foldCase("日本 123 !?"), "日本 123 !?");
}
