/*
 * Checks constantTimeEqual on equal texts, a differing last character, and unequal lengths
 * including empty.
 */
#include <gtest/gtest.h>

#include "util/hex.h"

using namespace zarn;

TEST(ConstantTimeEqual, Cases) {
    EXPECT_TRUE(constantTimeEqual("abc", "abc"));
    EXPECT_FALSE(constantTimeEqual("abc", "abd"));
    EXPECT_FALSE(constantTimeEqual("abc", "abcd"));
    EXPECT_FALSE(constantTimeEqual("", "a"));
}
