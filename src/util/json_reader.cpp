#include "util/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "util/utf8.h"

namespace zarn {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* kindName(jsonReader::kind k) {
    switch (k) {
        case jsonReader::kind::null: return "null";
        case jsonReader::kind::boolean: return "boolean";
        case jsonReader::kind::number: return "number";
        case jsonReader::kind::string: return "string";
        case jsonReader::kind::array: return "array";
        case jsonReader::kind::object: return "object";
    }
    return "value";
}

}  // namespace

void jsonReader::syntax(const char* what) const { throw syntaxError(std::string("syntax error: ") + what); }

void jsonReader::shape(const std::string& what) { throw shapeError(what); }

void jsonReader::ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

void jsonReader::expect(char c, const char* what) {
    ws();
    if (p_ == end_ || *p_ != c) syntax(what);
    ++p_;
}

void jsonReader::word(std::string_view w) {
    if (size_t(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) syntax("invalid literal");
    p_ += w.size();
}

jsonReader::kind jsonReader::peek() {
    ws();
    if (p_ == end_) syntax("unexpected end of input");
    switch (*p_) {
        case 'n': return kind::null;
        case 't':
        case 'f': return kind::boolean;
        case '"': return kind::string;
        case '[': return kind::array;
        case '{': return kind::object;
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return kind::number;
            syntax("unexpected character");
    }
}

bool jsonReader::null() {
    if (peek() != kind::null) return false;
    word("null");
    return true;
}

bool jsonReader::boolean() {
    kind k = peek();
    if (k != kind::boolean) shape(std::string("type must be boolean, but is ") + kindName(k));
    if (*p_ == 't') {
        word("true");
        return true;
    }
    word("false");
    return false;
}

void jsonReader::utf8() {
    auto b = [&](ptrdiff_t k) { return static_cast<unsigned char>(p_[k]); };
    unsigned char b0 = b(0);
    size_t len = (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    if (len == 0 || size_t(end_ - p_) < len) syntax("invalid UTF-8 in a string");
    char32_t c = b0 & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((b(ptrdiff_t(k)) >> 6) != 2) syntax("invalid UTF-8 in a string");
        c = (c << 6) | (b(ptrdiff_t(k)) & 0x3F);
    }
    static constexpr char32_t minFor[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < minFor[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) syntax("invalid UTF-8 in a string");
    p_ += len;
}

std::string_view jsonReader::stringView(std::string& scratch) {
    kind k = peek();
    if (k != kind::string) shape(std::string("type must be string, but is ") + kindName(k));
    const char* start = ++p_;
    for (;;) {
        while (end_ - p_ >= 8) {
            uint64_t w;
            std::memcpy(&w, p_, 8);
            if (!jsonPlainWord(w)) break;
            p_ += 8;
        }
        if (p_ == end_) syntax("unterminated string");
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            std::string_view v(start, size_t(p_ - start));
            ++p_;
            return v;
        }
        if (c == '\\') {
            // Room for the whole string at once (decoding only shortens it), so no outgrown
            // buffer with part of a secret is left behind.
            const char* q = p_;
            while (q < end_ && *q != '"') q += *q == '\\' ? 2 : 1;
            scratch.clear();
            scratch.reserve(size_t(std::min(q, end_) - start));
            scratch.append(start, p_);
            escaped(scratch);
            return scratch;
        }
        if (c < 0x20) syntax("control character in a string");
        if (c >= 0x80) utf8();
        else ++p_;
    }
}

void jsonReader::escaped(std::string& out) {
    for (;;) {
        const char* run = p_;
        while (p_ < end_) {
            auto c = static_cast<unsigned char>(*p_);
            if (c == '"' || c == '\\') break;
            if (c < 0x20) syntax("control character in a string");
            if (c >= 0x80) utf8();
            else ++p_;
        }
        out.append(run, p_);
        if (p_ == end_) syntax("unterminated string");
        if (*p_++ == '"') return;
        if (p_ == end_) syntax("unterminated string");
        char e = *p_++;
        switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                auto quad = [&] {
                    if (end_ - p_ < 4) syntax("invalid \\u escape");
                    int v = 0;
                    for (int k = 0; k < 4; ++k) {
                        int d = hexDigit(p_[k]);
                        if (d < 0) syntax("invalid \\u escape");
                        v = v * 16 + d;
                    }
                    p_ += 4;
                    return char32_t(v);
                };
                char32_t c = quad();
                if (c >= 0xDC00 && c <= 0xDFFF) syntax("lone low surrogate");
                if (c >= 0xD800 && c <= 0xDBFF) {
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') syntax("lone high surrogate");
                    p_ += 2;
                    char32_t lo = quad();
                    if (lo < 0xDC00 || lo > 0xDFFF) syntax("lone high surrogate");
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                }
                appendUtf8(out, c);
                break;
            }
            default: syntax("invalid escape");
        }
    }
}

void jsonReader::string(std::string& out) {
    std::string_view v = stringView(out);
    if (v.data() != out.data()) out.assign(v);
}

jsonReader::number jsonReader::num() {
    kind k = peek();
    if (k != kind::number) shape(std::string("type must be number, but is ") + kindName(k));
    const char* start = p_;
    bool neg = *p_ == '-';
    if (neg) ++p_;
    auto digits = [&] {
        const char* d = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ - d;
    };
    if (p_ == end_) syntax("invalid number");
    if (*p_ == '0') ++p_;
    else if (digits() == 0) syntax("invalid number");
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        integral = false;
        if (digits() == 0) syntax("invalid number");
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        integral = false;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (digits() == 0) syntax("invalid number");
    }
    number n;
    if (integral) {
        if (auto r = std::from_chars(start, p_, n.i); r.ec == std::errc() && r.ptr == p_) return n;
        if (!neg) {
            if (auto r = std::from_chars(start, p_, n.u); r.ec == std::errc() && r.ptr == p_) {
                n.type = number::u64;
                return n;
            }
        }
    }
    n.type = number::f64;
    n.d = std::strtod(std::string(start, p_).c_str(), nullptr);
    return n;
}

int64_t jsonReader::integer() {
    number n = num();
    switch (n.type) {
        case number::i64: return n.i;
        case number::u64: return int64_t(n.u);
        case number::f64: break;
    }
    constexpr double lim = 9223372036854775807.0;
    if (std::isnan(n.d)) return 0;
    if (n.d >= lim) return std::numeric_limits<int64_t>::max();
    if (n.d <= -lim) return std::numeric_limits<int64_t>::min();
    return int64_t(n.d);
}

void jsonReader::enter() {
    if (++depth_ > maxDepth) syntax("nested too deeply");
}

jsonReader::objectScope jsonReader::object(const char* what) {
    kind k = peek();
    if (k != kind::object) shape(std::string(what) + " must be an object");
    ++p_;
    enter();
    return objectScope(*this);
}

jsonReader::arrayScope jsonReader::array(const char* what) {
    kind k = peek();
    if (k != kind::array) shape(std::string(what) + " must be an array");
    ++p_;
    enter();
    return arrayScope(*this);
}

bool jsonReader::objectScope::next(std::string_view& key) {
    r_.ws();
    if (r_.p_ < r_.end_ && *r_.p_ == '}') {
        ++r_.p_;
        --r_.depth_;
        return false;
    }
    if (!first_) r_.expect(',', "expected ',' or '}'");
    first_ = false;
    r_.ws();
    if (r_.p_ == r_.end_ || *r_.p_ != '"') r_.syntax("expected a key");
    key = r_.stringView(scratch_);
    r_.expect(':', "expected ':'");
    return true;
}

bool jsonReader::arrayScope::next() {
    r_.ws();
    if (r_.p_ < r_.end_ && *r_.p_ == ']') {
        ++r_.p_;
        --r_.depth_;
        return false;
    }
    if (!first_) r_.expect(',', "expected ',' or ']'");
    first_ = false;
    return true;
}

void jsonReader::skip() {
    switch (peek()) {
        case kind::null: word("null"); break;
        case kind::boolean: boolean(); break;
        case kind::number: num(); break;
        case kind::string: {
            std::string scratch;
            stringView(scratch);
            break;
        }
        case kind::array: {
            auto a = array("value");
            while (a.next()) skip();
            break;
        }
        case kind::object: {
            auto o = object("value");
            std::string_view key;
            while (o.next(key)) skip();
            break;
        }
    }
}

void jsonReader::finish() {
    ws();
    if (p_ != end_) syntax("unexpected text after the value");
}

}  // namespace zarn
