#include "util/base64.h"

#include <array>

namespace zarn {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's six-bit value, or 0xFF for a byte outside the alphabet.
constexpr auto values = [] {
    std::array<uint8_t, 256> t{};
    t.fill(0xFF);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = uint8_t(i);
    return t;
}();

}  // namespace

std::string base64Encode(std::span<const uint8_t> b) {
    std::string out;
    out.reserve((b.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= b.size(); i += 3) {
        uint32_t v = uint32_t(b[i]) << 16 | uint32_t(b[i + 1]) << 8 | b[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    size_t rest = b.size() - i;
    if (rest) {
        uint32_t v = uint32_t(b[i]) << 16 | (rest == 2 ? uint32_t(b[i + 1]) << 8 : 0);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool base64DecodeTo(std::string_view t, std::vector<uint8_t>& out) {
    out.clear();
    if (t.size() % 4) return false;
    if (t.empty()) return true;
    size_t pad = t.back() == '=' ? (t[t.size() - 2] == '=' ? 2 : 1) : 0;
    out.resize(t.size() / 4 * 3 - pad);
    const auto* in = reinterpret_cast<const unsigned char*>(t.data());
    uint8_t* o = out.data();
    // Whole groups: any byte outside the alphabet sets the high bit of `bad`.
    size_t groups = t.size() / 4 - (pad ? 1 : 0);
    uint32_t bad = 0;
    for (size_t g = 0; g < groups; ++g, in += 4, o += 3) {
        uint32_t a = values[in[0]], b = values[in[1]], c = values[in[2]], d = values[in[3]];
        bad |= a | b | c | d;
        uint32_t w = a << 18 | b << 12 | c << 6 | d;
        o[0] = uint8_t(w >> 16);
        o[1] = uint8_t(w >> 8);
        o[2] = uint8_t(w);
    }
    if (pad) {
        uint32_t a = values[in[0]], b = values[in[1]], c = pad == 1 ? values[in[2]] : 0;
        bad |= a | b | c;
        uint32_t w = a << 18 | b << 12 | c << 6;
        o[0] = uint8_t(w >> 16);
        if (pad == 1) o[1] = uint8_t(w >> 8);
    }
    if (bad & 0x80) {
        out.clear();
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view t) {
    std::vector<uint8_t> out;
    if (!base64DecodeTo(t, out)) return std::nullopt;
    return out;
}

}  // namespace zarn
