#pragma once
// UTF-8 text as code points. Text that is not valid UTF-8 is read one byte per code point, so
// every length and every pass over it is defined.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarn {

// Decodes the code point at `s[i]` and advances `i`; an invalid or truncated sequence yields the
// one byte at `i` (as a value of 0x110000 plus the byte) and advances by one.
char32_t nextCodePoint(std::string_view s, size_t& i);

// The number of code points, an invalid byte counting as one.
size_t codePoints(std::string_view s);

// True for the Unicode White_Space characters (PropList.txt), the no-break spaces among them.
bool isSpace(char32_t c);

// `s` without white space at either end.
std::string_view trimSpace(std::string_view s);

// Full Unicode case folding (CaseFolding.txt, without the Turkic rows): two texts that differ
// only in letter case fold to the same bytes ("Straße" and "STRASSE" both give "strasse"), in
// every script. Names, tags and sorting compare by it. Bytes that are not UTF-8 stay as they are.
std::string foldCase(std::string_view s);

// Appends the UTF-8 encoding of a code point.
void appendUtf8(std::string& out, char32_t c);

// True when none of eight bytes (read as one word) is a control character, '"', '\\' or part of
// a multi-byte sequence: inside a JSON string they stand for themselves, eight at a time.
constexpr bool jsonPlainWord(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto hasZero = [](uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    bool high = (w & highs) != 0;
    bool control = ((w - ones * 0x20) & ~w & highs) != 0;
    return !high && !control && !hasZero(w ^ (ones * '"')) && !hasZero(w ^ (ones * '\\'));
}

}  // namespace zarn
