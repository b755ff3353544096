/*
 * Pins the nesting bound of parseJSON and parseBody from both sides: exactly kMaxJSONDepth levels
 * are read and one more is refused, for arrays, objects and whole request bodies.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/api.h"
#include "api/frame.h"
#include "util/json_parse.h"

using namespace zarn;

namespace {
std::string nested(int depth, char open, char close, const std::string& inner = "") {
    return std::string(size_t(depth), open) + inner + std::string(size_t(depth), close);
}
// {"a":{"a":...1...}} with `depth` objects.
std::string objects(int depth) {
    std::string out;
    for (int i = 0; i < depth; ++i) out += "{\"a\":";
    return out + "1" + std::string(size_t(depth), '}');
}
}  // namespace

TEST(ParseJSON, NestingUpToTheBoundIsRead) {
    EXPECT_TRUE(parseJSON(nested(kMaxJSONDepth, '[', ']')));
    // The inner {} is a level of its own, so one bracket fewer lands exactly on the bound.
    EXPECT_TRUE(parseJSON<ojson>(nested(kMaxJSONDepth - 1, '[', ']', "{}")));
}

TEST(ParseJSON, DeeperNestingIsRefused) {
    EXPECT_FALSE(parseJSON(nested(kMaxJSONDepth + 1, '[', ']')));
    EXPECT_TRUE(parseJSON<ojson>(objects(kMaxJSONDepth)));
    EXPECT_FALSE(parseJSON<ojson>(objects(kMaxJSONDepth + 1)));
    EXPECT_FALSE(parseJSON(nested(100000, '[', ']')));
    // substr keeps just the 100000 opening brackets.
    EXPECT_FALSE(parseJSON(nested(100000, '[', ']').substr(0, 100000)));  // unclosed
}

TEST(ParseJSON, WholeTextOrFirstValue) {
    EXPECT_FALSE(parseJSON("{} x"));
    EXPECT_TRUE(parseJSON("{} x", false));
    EXPECT_TRUE(parseJSON(" {\"a\":[1,2]}\n"));
    EXPECT_FALSE(parseJSON(""));
    EXPECT_FALSE(parseJSON("{\"a\":\"\xff\"}"));  // not UTF-8
}

TEST(ParseBody, ADeepRequestIsRefused) {
    EXPECT_FALSE(parseBody("{\"entries\":" + nested(100000, '[', ']') + "}"));
    // The body object and the "fields" array use two levels, so kMaxJSONDepth - 2 objects inside
    // them reach the bound exactly and one more crosses it.
    EXPECT_TRUE(parseBody("{\"fields\":[" + objects(kMaxJSONDepth - 2) + "]}"));
    EXPECT_FALSE(parseBody("{\"fields\":[" + objects(kMaxJSONDepth - 1) + "]}"));
}
