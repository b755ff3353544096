#include "api/api.h"

#include <array>
#include <charconv>
#include <filesystem>

#include "util/paths.h"

namespace zarn {

namespace {

// Receives the serializer's output and escapes "<", ">" and "&" as it arrives, so the text is
// written once into its final storage. These characters only ever stand inside strings, so
// escaping them everywhere is safe.
template <class Text>
class escapingWriter final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit escapingWriter(Text& out) : out_(out) {}
    void write_character(char c) override {
        if (special(c)) return escape(c);
        out_.push_back(c);
    }
    void write_characters(const char* s, size_t n) override {
        const char* end = s + n;
        while (s < end) {
            const char* run = s;
            while (s < end && !special(*s)) ++s;
            out_.append(run, size_t(s - run));
            if (s < end) escape(*s++);
        }
    }

private:
    static bool special(char c) { return c == '<' || c == '>' || c == '&'; }
    void escape(char c) { out_.append(c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026", 6); }
    Text& out_;
};

// The library's writer, escaping on the way: for the values the quick writer leaves to it.
using libraryWriter = nlohmann::detail::serializer<ojson>;
template <class Text>
auto escapingOutput(Text& out) {
    return std::make_shared<escapingWriter<Text>>(out);
}

// Bytes a string's text keeps as they are: ASCII from the space up (DEL too, as the library
// keeps it) other than the quote, the backslash and the three escaped characters.
constexpr auto kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[size_t(c)] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    return t;
}();

// The length of the well-formed UTF-8 sequence starting at s[i] (a byte of 0x80 or above), or 0:
// the same sequences the library's decoder accepts (no overlong forms, surrogates or values past
// U+10FFFF).
size_t sequenceLength(std::string_view s, size_t i) {
    auto at = [&](size_t k) { return i + k < s.size() ? uint8_t(s[i + k]) : 0; };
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

// Writes the text the library's writer gives (compact, invalid UTF-8 replaced) with "<", ">" and
// "&" escaped, without its per-byte decoding and per-token calls; false when a string is not
// UTF-8, whose replacement is left to the library.
template <class Text>
class quickWriter {
public:
    explicit quickWriter(Text& out) : out_(out) {}

    bool value(const ojson& v) {
        switch (v.type()) {
        case ojson::value_t::object: {
            const auto& members = v.get_ref<const ojson::object_t&>();
            out_.push_back('{');
            bool first = true;
            for (const auto& [key, child] : members) {
                if (!first) out_.push_back(',');
                first = false;
                if (!text(key)) return false;
                out_.push_back(':');
                if (!value(child)) return false;
            }
            out_.push_back('}');
            return true;
        }
        case ojson::value_t::array: {
            const auto& items = v.get_ref<const ojson::array_t&>();
            out_.push_back('[');
            for (size_t i = 0; i < items.size(); ++i) {
                if (i) out_.push_back(',');
                if (!value(items[i])) return false;
            }
            out_.push_back(']');
            return true;
        }
        case ojson::value_t::string: return text(v.get_ref<const std::string&>());
        case ojson::value_t::boolean: out_.append(v.get<bool>() ? "true" : "false"); return true;
        case ojson::value_t::null: out_.append("null"); return true;
        case ojson::value_t::number_integer: return number(v.get<int64_t>());
        case ojson::value_t::number_unsigned: return number(v.get<uint64_t>());
        default: {  // floating point, binary and discarded values, as the library writes them
            if (!library_) library_.emplace(escapingOutput(out_), ' ', ojson::error_handler_t::replace);
            library_->dump(v, false, false, 0);
            return true;
        }
        }
    }

private:
    template <class N>
    bool number(N n) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        out_.append(digits, size_t(end - digits));
        return true;
    }

    bool text(std::string_view s) {
        out_.push_back('"');
        size_t run = 0, i = 0;
        while (i < s.size()) {
            auto c = uint8_t(s[i]);
            if (kPlain[c]) {
                ++i;
                continue;
            }
            out_.append(s.data() + run, i - run);
            if (c >= 0x80) {
                size_t n = sequenceLength(s, i);
                if (n == 0) return false;
                out_.append(s.data() + i, n);
                i += n;
            } else {
                escape(c);
                ++i;
            }
            run = i;
        }
        out_.append(s.data() + run, s.size() - run);
        out_.push_back('"');
        return true;
    }

    void escape(uint8_t c) {
        static constexpr char hex[] = "0123456789abcdef";
        switch (c) {
        case '"': out_.append("\\\"", 2); return;
        case '\\': out_.append("\\\\", 2); return;
        case '\b': out_.append("\\b", 2); return;
        case '\t': out_.append("\\t", 2); return;
        case '\n': out_.append("\\n", 2); return;
        case '\f': out_.append("\\f", 2); return;
        case '\r': out_.append("\\r", 2); return;
        default: {  // the other control characters, and "<", ">" and "&"
            char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out_.append(u, 6);
        }
        }
    }

    Text& out_;
    std::optional<libraryWriter> library_;
};

template <class Text>
void writeJSONText(const ojson& value, Text& out) {
    if (!quickWriter<Text>(out).value(value)) {
        out.clear();  // the same storage is written again, so no partial copy is left elsewhere
        libraryWriter(escapingOutput(out), ' ', ojson::error_handler_t::replace).dump(value, false, false, 0);
    }
    out.push_back('\n');
}

}  // namespace

ojson objectWithRoom(size_t keys) {
    ojson out = ojson::object();
    out.get_ref<ojson::object_t&>().reserve(keys);
    return out;
}

std::string jsonText(const ojson& value) {
    std::string out;
    out.reserve(256);
    writeJSONText(value, out);
    return out;
}

crypto::SecretString jsonSecretText(const ojson& value) {
    // Room for most answers at once; a larger one grows, and every buffer it outgrows is wiped.
    crypto::SecretString out;
    out.reserve(1024);
    writeJSONText(value, out);
    return out;
}

int httpStatus(const Error& e) {
    switch (e.kind) {
    case ErrKind::invalid: return 400;
    case ErrKind::denied: return 401;
    case ErrKind::notFound: return 404;
    case ErrKind::conflict:
    case ErrKind::newerVault: return 409;
    case ErrKind::locked: return 423;
    default: return 500;
    }
}

Result<Vault*> unlocked(server& s) {
    if (!s.v) return std::unexpected(errLocked);
    s.lastActive = s.now();
    return s.v.get();
}

bool vaultExists(const server& s) {
    std::error_code ec;
    auto st = std::filesystem::status(pathOf(s.path), ec);
    return !ec && std::filesystem::exists(st);
}

}  // namespace zarn
