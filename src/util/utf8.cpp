#include "util/utf8.h"

#include <algorithm>

#include "util/unicode_tables.h"

namespace zarn {

static constexpr char32_t kInvalidBase = 0x110000;

char32_t nextCodePoint(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    if (len == 1) {
        ++i;
        return b0;
    }
    auto invalid = [&] { return kInvalidBase + char32_t(byte(i++)); };
    if (len == 0 || i + len > s.size()) return invalid();
    char32_t c = b0 & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b >> 6) != 2) return invalid();
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    static constexpr char32_t minFor[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < minFor[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return invalid();
    i += len;
    return c;
}

size_t codePoints(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) nextCodePoint(s, i);
    return n;
}

bool isSpace(char32_t c) {
    const unicode::spaceRange* end = unicode::spaceTable + unicode::spaceRanges;
    auto r = std::upper_bound(unicode::spaceTable, end, c, [](char32_t x, const auto& r) { return x < r.first; });
    return r != unicode::spaceTable && c <= r[-1].last;
}

std::string_view trimSpace(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        size_t i = start;
        if (!isSpace(nextCodePoint(s, i))) break;
        start = i;
    }
    size_t end = start;  // one past the last code point that is not white space
    for (size_t i = start; i < s.size();) {
        if (!isSpace(nextCodePoint(s, i))) end = i;
    }
    return s.substr(start, end - start);
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::string foldCase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const unicode::foldRow* end = unicode::foldTable + unicode::foldRows;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = s[i];
        if (b < 0x80) {  // the common case needs no table
            out.push_back(b >= 'A' && b <= 'Z' ? char(b + 32) : char(b));
            ++i;
            continue;
        }
        size_t start = i;
        char32_t c = nextCodePoint(s, i);
        auto row = std::lower_bound(unicode::foldTable, end, c, [](const auto& r, char32_t x) { return r.from < x; });
        if (c >= kInvalidBase || row == end || row->from != c) {
            out.append(s.substr(start, i - start));
            continue;
        }
        for (char32_t to : row->to)
            if (to) appendUtf8(out, to);
    }
    return out;
}

}  // namespace zarn
