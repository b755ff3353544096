/*
 * Draws passwords from generatePassword and checks their length, the character classes in them and
 * the alphabet behind them. The first test repeats fixed pairs of length and symbol switch; the
 * second pools the characters of long passwords to see that none is left out.
 */
#include <gtest/gtest.h>

#include <set>

#include "vault/generator.h"

using namespace zarn;

TEST(GeneratePassword, LengthIsClampedAndEveryClassAppears) {
    const std::string lower = "abcdefghijklmnopqrstuvwxyz", upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", digits = "0123456789",
                      symbols = "!@#$%^&*()-_=+[]{};:,.?";
    struct Case {
        int64_t length;
        bool symbols;
        // Results stay within 8 to 128: -3 and 4 give 8, 500 gives 128, and 20 passes through.
        size_t want;
    } cases[] = {{4, false, 8}, {500, true, 128}, {-3, true, 8}, {8, true, 8}, {20, false, 20}, {128, false, 128}};
    for (const auto& c : cases) {
        // Short passwords often miss a class on the first draw, so many runs exercise the redraw.
        for (int run = 0; run < 200; ++run) {
            auto pw = generatePassword(c.length, c.symbols);
            ASSERT_TRUE(pw);
            ASSERT_EQ(pw->size(), c.want);
            EXPECT_NE(pw->find_first_of(lower), std::string::npos);
            EXPECT_NE(pw->find_first_of(upper), std::string::npos);
            EXPECT_NE(pw->find_first_of(digits), std::string::npos);
            bool hasSymbol = pw->find_first_of(symbols) != std::string::npos;
            EXPECT_TRUE(hasSymbol || !c.symbols) << *pw;
            EXPECT_EQ(pw->find_first_not_of(lower + upper + digits + (c.symbols ? symbols : "")), std::string::npos);
        }
    }
}

TEST(GeneratePassword, UsesTheWholeAlphabet) {
    std::set<char> seen;
    for (int i = 0; i < 40; ++i) {
        std::string pw = generatePassword(128, true).value();
        seen.insert(pw.begin(), pw.end());
    }
    // 26 lower, 26 upper, 10 digits and 23 symbols make 85; the 5120 characters drawn leave about
    // 60 for each.
    EXPECT_EQ(seen.size(), 85u);
}
