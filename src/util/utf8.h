#pragma once
// UTF-8 text as code points. Text that is not valid UTF-8 is read one byte per code point, so
// every length and every pass over it is defined.
#include <cstddef>
#include <string>
#include <string_view>

namespace zarn {

// Decodes the code point at `s[i]` and advances `i`; an invalid or truncated sequence yields the
// one byte at `i` (as a value of 0x110000 plus the byte) and advances by one.
char32_t nextCodePoint(std::string_view s, size_t& i);

// The number of code points, an invalid byte counting as one.
size_t codePoints(std::string_view s);

// True for the Unicode White_Space characters.
bool isSpace(char32_t c);

// `s` without white space at either end.
std::string_view trimSpace(std::string_view s);

// The lower-case form used to compare names and tags without regard to letter case: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic capitals are folded; other bytes stay as they are.
std::string lowerText(std::string_view s);

// Appends the UTF-8 encoding of a code point.
void appendUtf8(std::string& out, char32_t c);

}  // namespace zarn
