/*
 * Compares the project's JSON writer with the JSON library's own dump. The helpers build the
 * expected text from that dump, rewritten for HTML-safe output or fed with text whose bad bytes
 * were already replaced, and the sample lists supply strings and whole trees. The tests then
 * append to both ordinary and secret strings, which must come out the same. Later cases use fixed
 * expected text for bad byte runs, and cover integers at their limits and the object builder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "crypto/secret_bytes.h"
#include "util/json_write.h"
#include "util/utf8.h"

using namespace zarn;
using namespace std::string_literals;

namespace {

// What the library itself writes: the text every mode must match.
std::string libraryDump(const ojson& v) { return v.dump(-1, ' ', false, ojson::error_handler_t::replace); }

std::string pageSafe(std::string_view text) {
    std::string out;
    for (char c : text) out += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : c == '&' ? "\\u0026" : std::string(1, c);
    return out;
}

// The text with each byte that is not part of a UTF-8 sequence replaced by U+FFFD on its own.
std::string eachBadByteReplaced(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        // nextCodePoint moves i past what it read, so start has to be saved first. A result above
        // 0x10FFFF marks a bad byte: E2 82 before a letter takes two turns and gives two U+FFFD.
        if (nextCodePoint(s, i) > 0x10FFFF) out += "\xef\xbf\xbd";
        else out.append(s.substr(start, i - start));
    }
    return out;
}

template <class Text>
std::string asString(const Text& t) {
    // Copies by pointer and length, so a SecretString can be compared with, and printed like, an
    // ordinary string.
    return std::string(t.data(), t.size());
}

// Texts that meet every branch of the string writer: escapes, kept bytes, UTF-8 of each length
// and its edges, each kind of bad sequence, and long texts that cross the writer's slices.
std::vector<std::string> sampleTexts() {
    // Among the long texts, 4095 x's put the two bytes of é at offsets 4095 and 4096, and 4094 x's
    // put a four-byte emoji at 4094 to 4097, so both straddle offset 4096.
    std::vector<std::string> texts = {
        "",
        "plain",
        "q\"b\\s/",
        "\b\t\n\f\r",
        "\x01\x1f\x7f"s + '\0' + "end",
        "<a href='x'>&amp;</a>",
        "\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f",  // DEL is kept, a word of it too
        "\xc2\x80 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91 \xf0\x9d\x84\x9e",
        // Bad: a lone continuation, leads that never start a sequence, truncated sequences (at the
        // end and before another character), overlong forms, surrogates and values past U+10FFFF.
        "\x80",
        "a\x80\x80"
        "b",
        "\xbf",
        "\xc0",
        "\xc1\xbf",
        "\xf5\x80\x80\x80",
        "\xf8",
        "\xfe\xff",
        "\xff",
        "\xc3",
        "\xe2\x82",
        "x\xe2\x82y",
        "\xf0\x9f\x94",
        "\xf0\x9f\x94z",
        "\xe2",
        "\xe2\x82\xe2\x82\xac",
        "a\xc0\xaf"
        "b",
        "\xe0\x80\xaf",
        "\xe0\x9f\xbf",
        "\xf0\x80\x80\xaf",
        "\xf0\x8f\xbf\xbf",
        "\xed\xa0\x80",
        "\xed\xbf\xbf",
        "\xed\xa0\x80\xed\xb0\x80",
        "\xf4\x90\x80\x80",
        "\xf7\xbf\xbf\xbf",
        "ok <&> \xff then \"quoted\" & \xc3\xa9",
        std::string(5000, '<'),
        std::string(9000, '\x01'),
        std::string(4095, 'x') + "\xc3\xa9" + "tail",
        std::string(4094, 'x') + "\xf0\x9f\x94\x91" + std::string(10, 'y'),
        std::string(4096 * 3, 'z') + "\n",
        std::string(9000, 'x') + "\xff",  // bad only after whole slices were written
        std::string(9000, 'x') + "\xe2\x82",
    };
    for (std::string special : {"\""s, "\\"s, "\n"s, "\x01"s, "\x1f"s, "<"s, ">"s, "&"s, "\x7f"s, "\xc3\xa9"s,
                                "\xe2\x82\xac"s, "\xff"s, "\xe2\x82"s}) {
        // Seventeen letters span two 8-byte words and one byte more. Each special text lands at
        // offsets 0 to 16, so it meets every position in a word and also crosses from one word to
        // the next.
        for (size_t at = 0; at < 17; ++at) texts.push_back(std::string(17, 'a').insert(at, special));
    }
    return texts;
}

std::vector<ojson> sampleValues() {
    // INT64_MAX + 1 and UINT64_MAX fit only the unsigned type, and JSON has no form for NaN or
    // infinity. The binary bytes 60 and 62 are the codes of < and >, but are written as numbers
    // and so need no escape.
    std::vector<ojson> values = {
        nullptr,
        true,
        false,
        0,
        -1,
        7,
        INT64_MIN,
        INT64_MAX,
        UINT64_MAX,
        uint64_t(INT64_MAX) + 1,
        1.5,
        -0.0,
        0.0,
        1e300,
        -1e-300,
        0.1,
        3.0,
        1e-7,
        123456789012345678.0,
        5e-324,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        ojson::object(),
        ojson::array(),
        ojson::array({1, "two", nullptr, ojson::array({ojson::object()})}),
        ojson::binary({1, 2, 3}),
        ojson::binary({60, 62}, 5),
        ojson::parse(R"({"a":{"b":[{"c":[[],{}]},-2,2.25]},"<key>":"&"})"),
    };
    for (const auto& t : sampleTexts()) {
        values.push_back(t);
        // Uses the text as a key as well as a value, at the top and nested, since keys need the
        // same escaping.
        values.push_back(ojson{{t, t}, {"n", ojson::array({t, 2.5, ojson{{"deep", t}}})}});
    }
    ojson all = ojson::object();
    // The index makes each key unique, so equal samples don't overwrite one another.
    for (size_t i = 0; i < values.size(); ++i) all["k" + std::to_string(i)] = values[i];
    values.push_back(all);
    return values;
}

}  // namespace

TEST(JsonWrite, TreesMatchTheLibraryInBothEscapings) {
    for (const auto& v : sampleValues()) {
        // Only the first 60 characters label a failure, as some samples run to thousands.
        const std::string want = libraryDump(v), where = want.substr(0, 60);
        for (bool html : {false, true}) {
            const std::string expected = "prefix" + (html ? pageSafe(want) : want);
            // Starting from a non-empty text shows that the writer appends and keeps what was
            // there.
            std::string text = "prefix";
            appendJSON(text, v, {.htmlSafe = html});
            EXPECT_EQ(text, expected) << html << " " << where;
            crypto::SecretString secret = "prefix";
            appendJSON(secret, v, {.htmlSafe = html});
            EXPECT_EQ(asString(secret), expected) << html << " " << where;
        }
        // With no options given, the result is HTML-safe and ends in a newline.
        EXPECT_EQ(jsonText(v), pageSafe(want) + "\n") << where;
        EXPECT_EQ(asString(jsonPageText<crypto::SecretString>(v, 0)), pageSafe(want) + "\n") << where;
    }
}

TEST(JsonWrite, StringsMatchTheLibraryOrReplaceEachBadByte) {
    for (const auto& t : sampleTexts()) {
        const std::string where = libraryDump(t).substr(0, 60);
        for (bool html : {false, true}) {
            auto escaped = [&](const std::string& text) { return html ? pageSafe(text) : text; };
            std::string asLibrary = "[";
            // Without replaceEachBadByte, a cut-off sequence such as E2 82 becomes one U+FFFD, as
            // in the library.
            appendJSONString(asLibrary, t, {.htmlSafe = html});
            EXPECT_EQ(asLibrary, "[" + escaped(libraryDump(t))) << html << " " << where;

            // Each bad byte on its own: valid text is written as the library writes it.
            const std::string eachByte = escaped(libraryDump(eachBadByteReplaced(t)));
            std::string text = "[";
            appendJSONString(text, t, {.htmlSafe = html, .replaceEachBadByte = true});
            EXPECT_EQ(text, "[" + eachByte) << html << " " << where;
            crypto::SecretString secret = "[";
            appendJSONString(secret, t, {.htmlSafe = html, .replaceEachBadByte = true});
            EXPECT_EQ(asString(secret), "[" + eachByte) << html << " " << where;
        }
    }
}

// The two ways of replacing differ only where a bad run is longer than one byte.
TEST(JsonWrite, ReplacementsOfBadRuns) {
    // E2 82 before c gives one replacement the library's way and two byte by byte, while C0 AF
    // gives two and ED A0 80 three in both. Literals are split after some hex escapes because a
    // following b or c would be read as another hex digit.
    struct Case {
        std::string text, asLibrary, eachByte;
    } cases[] = {
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\"",
         "\"a\xef\xbf\xbd"
         "b\""},
        {"b\xe2\x82"
         "c",
         "\"b\xef\xbf\xbd"
         "c\"",
         "\"b\xef\xbf\xbd\xef\xbf\xbd"
         "c\""},
        {"c\xc0\xaf", "\"c\xef\xbf\xbd\xef\xbf\xbd\"", "\"c\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"<\xff>", "\"\\u003c\xef\xbf\xbd\\u003e\"", "\"\\u003c\xef\xbf\xbd\\u003e\""},
    };
    for (const auto& c : cases) {
        std::string library, each;
        appendJSONString(library, c.text, {.htmlSafe = true});
        appendJSONString(each, c.text, {.htmlSafe = true, .replaceEachBadByte = true});
        EXPECT_EQ(library, c.asLibrary) << c.text;
        EXPECT_EQ(each, c.eachByte) << c.text;
    }
}

TEST(JsonWrite, NumbersAsTheLibraryWritesThem) {
    // INT64_MIN has no positive counterpart in int64_t, so a writer that simply negates would
    // overflow.
    for (int64_t n : {int64_t(0), int64_t(-1), int64_t(42), INT64_MIN, INT64_MAX}) {
        crypto::SecretString out = ",";
        appendJSONNumber(out, n);
        EXPECT_EQ(asString(out), "," + ojson(n).dump());
    }
    // The last two values lie beyond int64_t and would turn negative if passed through it.
    for (uint64_t n : {uint64_t(0), uint64_t(INT64_MAX) + 1, UINT64_MAX}) {
        std::string out = ",";
        appendJSONNumber(out, n);
        EXPECT_EQ(out, "," + ojson(n).dump());
    }
}

TEST(JsonWrite, ObjectBuilderKeepsTheOrderMembersWereAdded) {
    // Sorted keys would come out as a, m, z. The builder stores "<b>" as given; the escapes appear
    // only when jsonText writes it.
    ojson built = objectBuilder(3).add("z", 1).add("a", "<b>").add("m", ojson::array({true})).take();
    EXPECT_EQ(jsonText(built), "{\"z\":1,\"a\":\"\\u003cb\\u003e\",\"m\":[true]}\n");
    ojson room = objectWithRoom(8);
    EXPECT_TRUE(room.is_object());
    EXPECT_TRUE(room.empty());
    // Reserved room shows in the capacity, not the size, and may be more than was asked for.
    EXPECT_GE(room.get_ref<ojson::object_t&>().capacity(), 8u);
}
