#pragma once
// The one JSON writer: compact text, exactly as the library's dump() writes it, appended to the
// caller's string: std::string, or a string type that wipes its storage (crypto::SecretString) so
// that secrets land only there; every copy made on the way is of that same type.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/utf8.h"

namespace zarn {

using ojson = nlohmann::ordered_json;

struct jsonStyle {
    // "<", ">" and "&" as \u003c, \u003e and \u0026, so the text is safe inside a page.
    bool htmlSafe = false;
    // Text that is not UTF-8: each bad byte becomes U+FFFD (the stored form), instead of each bad
    // run as the library's dump() with error_handler_t::replace does.
    bool replaceEachBadByte = false;
};

// The writer's parts; the public functions are below.
namespace jsonwrite {

// The library's tree with its texts in the caller's string type: its dump() of a text that is
// secret grows a string that wipes every buffer it outgrows.
template <class Text>
using textJSON = nlohmann::basic_json<nlohmann::ordered_map, std::vector, Text>;

// Bytes a string's text keeps as they are: ASCII from the space up (DEL too, as the library keeps
// it) other than the quote and the backslash, and when page-safe "<", ">" and "&".
template <bool html>
inline constexpr auto kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c)
        t[size_t(c)] = c != '"' && c != '\\' && (!html || (c != '<' && c != '>' && c != '&'));
    return t;
}();

template <bool html>
constexpr bool plainWord(uint64_t w) {
    if (!jsonPlainWord(w)) return false;
    if constexpr (html) {
        constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        auto has = [&](char c) {
            uint64_t v = w ^ (ones * uint8_t(c));
            return ((v - ones) & ~v & highs) != 0;
        };
        return !has('<') && !has('>') && !has('&');
    }
    return true;
}

// The length of the well-formed UTF-8 sequence starting at s[i] (a byte of 0x80 or above), or 0:
// the same sequences the library's decoder accepts (no overlong forms, surrogates or values past
// U+10FFFF).
inline size_t sequenceLength(std::string_view s, size_t i) {
    auto at = [&](size_t k) { return i + k < s.size() ? uint8_t(s[i + k]) : uint8_t(0); };
    auto cont = [](uint8_t b, uint8_t lo = 0x80, uint8_t hi = 0xbf) { return b >= lo && b <= hi; };
    uint8_t b = at(0);
    if (b >= 0xc2 && b <= 0xdf) return cont(at(1)) ? 2 : 0;
    if (b >= 0xe0 && b <= 0xef) {
        uint8_t lo = b == 0xe0 ? 0xa0 : 0x80, hi = b == 0xed ? 0x9f : 0xbf;
        return cont(at(1), lo, hi) && cont(at(2)) ? 3 : 0;
    }
    if (b >= 0xf0 && b <= 0xf4) {
        uint8_t lo = b == 0xf0 ? 0x90 : 0x80, hi = b == 0xf4 ? 0x8f : 0xbf;
        return cont(at(1), lo, hi) && cont(at(2)) && cont(at(3)) ? 4 : 0;
    }
    return 0;
}

inline char* escape(uint8_t c, char* w) {
    static constexpr char hex[] = "0123456789abcdef";
    char letter = c == '"'    ? '"'
                  : c == '\\' ? '\\'
                  : c == '\b' ? 'b'
                  : c == '\t' ? 't'
                  : c == '\n' ? 'n'
                  : c == '\f' ? 'f'
                  : c == '\r' ? 'r'
                              : '\0';
    *w++ = '\\';
    if (letter) {
        *w++ = letter;
        return w;
    }
    // The other control characters, and "<", ">" and "&".
    *w++ = 'u', *w++ = '0', *w++ = '0', *w++ = hex[c >> 4], *w++ = hex[c & 15];
    return w;
}

// Appends library text with "<", ">" and "&" escaped: they only ever stand inside its strings.
template <class Text>
void appendPageSafe(Text& out, std::string_view text) {
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '<' && c != '>' && c != '&') continue;
        out.append(text.data() + run, i - run);
        out.append(c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026", 6);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

// The library's own text of a value, escaped for the page when asked.
template <class Text>
void appendLibraryText(Text& out, const textJSON<Text>& v, bool html) {
    Text text = v.dump(-1, ' ', false, textJSON<Text>::error_handler_t::replace);
    if (html) appendPageSafe(out, std::string_view(text.data(), text.size()));
    else out.append(text.data(), text.size());
}

// A string that is not UTF-8, replaced as the library replaces it.
template <class Text>
void appendLibraryString(Text& out, std::string_view s, bool html) {
    textJSON<Text> v(textJSON<Text>::value_t::string);
    v.template get_ref<Text&>().assign(s.data(), s.size());
    appendLibraryText(out, v, html);
}

// Writes the string in place: room for the worst case (every byte escaped as \u00XX) is made for
// a slice of it at a time, then trimmed to what was written, so a long text never asks for six
// times its size. False, with nothing appended, at a bad byte the library is left to replace.
template <bool html, bool eachBadByte, class Text>
bool writeString(Text& out, std::string_view s) {
    constexpr size_t kSlice = 4096;
    constexpr auto& plain = kPlain<html>;
    const size_t start = out.size();
    bool bad = false;
    size_t i = 0;
    do {
        const size_t limit = std::min(s.size(), i + kSlice), at = out.size();
        out.resize_and_overwrite(at + 6 * (limit - i) + 2, [&](char* buf, size_t) {
            char* w = buf + at;
            if (i == 0) *w++ = '"';
            while (i < limit) {
                // Eight plain bytes at a time: the common case is ASCII text with nothing to escape.
                if (i + 8 <= limit) {
                    uint64_t word;
                    std::memcpy(&word, s.data() + i, 8);
                    if (plainWord<html>(word)) {
                        std::memcpy(w, &word, 8);
                        w += 8;
                        i += 8;
                        continue;
                    }
                }
                auto c = uint8_t(s[i]);
                if (plain[c]) {
                    *w++ = char(c);
                    ++i;
                } else if (c < 0x80) {
                    w = escape(c, w);
                    ++i;
                } else if (size_t n = sequenceLength(s, i)) {
                    std::memcpy(w, s.data() + i, n);  // may end past the slice: at most 4 bytes for 1
                    w += n;
                    i += n;
                } else if (eachBadByte) {
                    *w++ = '\xEF', *w++ = '\xBF', *w++ = '\xBD';
                    ++i;
                } else {
                    bad = true;
                    break;
                }
            }
            if (!bad && i >= s.size()) *w++ = '"';
            return size_t(w - buf);
        });
    } while (!bad && i < s.size());
    if (bad) out.resize(start);  // the text written so far stays in the caller's own storage
    return !bad;
}

template <class Text, class N>
void writeNumber(Text& out, N n) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, size_t(end - digits));
}

template <class Text>
void text(Text& out, std::string_view s, jsonStyle style) {
    if (style.replaceEachBadByte) {
        if (style.htmlSafe) writeString<true, true>(out, s);
        else writeString<false, true>(out, s);
        return;
    }
    bool written = style.htmlSafe ? writeString<true, false>(out, s) : writeString<false, false>(out, s);
    if (!written) appendLibraryString(out, s, style.htmlSafe);
}

// Walks the tree writing what the library's dump() writes, without its per-byte decoding and
// per-token calls.
template <class Text>
void writeValue(Text& out, const ojson& v, jsonStyle style) {
    switch (v.type()) {
        case ojson::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, child] : v.get_ref<const ojson::object_t&>()) {
                if (!first) out.push_back(',');
                first = false;
                text(out, key, style);
                out.push_back(':');
                writeValue(out, child, style);
            }
            out.push_back('}');
            return;
        }
        case ojson::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : v.get_ref<const ojson::array_t&>()) {
                if (!first) out.push_back(',');
                first = false;
                writeValue(out, item, style);
            }
            out.push_back(']');
            return;
        }
        case ojson::value_t::string: return text(out, v.get_ref<const std::string&>(), style);
        case ojson::value_t::boolean: out.append(v.get<bool>() ? "true" : "false"); return;
        case ojson::value_t::null: out.append("null"); return;
        case ojson::value_t::number_integer: return writeNumber(out, v.get<int64_t>());
        case ojson::value_t::number_unsigned: return writeNumber(out, v.get<uint64_t>());
        default: {  // floating point, binary and discarded values, as the library writes them
            appendLibraryText(out, textJSON<Text>(v), style.htmlSafe);
            return;
        }
    }
}

}  // namespace jsonwrite

// Appends `s` as a JSON string, quotes included.
template <class Text>
void appendJSONString(Text& out, std::string_view s, jsonStyle style = {}) {
    jsonwrite::text(out, s, style);
}

// Appends an integer as the library writes it.
template <class Text>
void appendJSONNumber(Text& out, int64_t n) {
    jsonwrite::writeNumber(out, n);
}

template <class Text>
void appendJSONNumber(Text& out, uint64_t n) {
    jsonwrite::writeNumber(out, n);
}

// Appends a whole value. Bad UTF-8 is replaced as the library replaces it (replaceEachBadByte is
// for the string writer only).
template <class Text>
void appendJSON(Text& out, const ojson& value, jsonStyle style = {}) {
    style.replaceEachBadByte = false;
    jsonwrite::writeValue(out, value, style);
}

// An empty object with room for `keys` members: filling it copies no member as it grows (a
// member's key is const, so a growing object copies its values, nested trees and all).
ojson objectWithRoom(size_t keys);

// Fills an object whose keys are known to differ: each member is appended, without the search
// through the members so far that `operator[]` makes to find a key already there.
class objectBuilder {
public:
    explicit objectBuilder(size_t keys) : obj_(objectWithRoom(keys)) {}
    template <class V>
    objectBuilder& add(const char* key, V&& value) {
        obj_.get_ref<ojson::object_t&>().emplace_back(key, ojson(std::forward<V>(value)));
        return *this;
    }
    ojson take() { return std::move(obj_); }

private:
    ojson obj_;
};

// JSON text with "<", ">" and "&" escaped and invalid UTF-8 replaced, plus one line end, written
// into a string of the caller's type with room for `room` bytes made first.
template <class Text>
Text jsonPageText(const ojson& value, size_t room) {
    Text out;
    out.reserve(room);
    appendJSON(out, value, {.htmlSafe = true});
    out.push_back('\n');
    return out;
}
std::string jsonText(const ojson& value);

}  // namespace zarn
