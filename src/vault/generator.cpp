#include "vault/generator.h"

#include <algorithm>
#include <array>

#include "crypto/crypto.h"

namespace zarn {

namespace {

constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSymbols = "!@#$%^&*()-_=+[]{};:,.?";

bool hasAny(const std::string& s, std::string_view set) { return s.find_first_of(set) != std::string::npos; }

// Fills `out` with characters of `alphabet`, each uniform: bytes at or above the largest multiple
// of the alphabet's size are drawn again.
Status drawUniform(std::string_view alphabet, std::string& out) {
    const auto n = unsigned(alphabet.size());
    const unsigned limit = 256 - 256 % n;
    std::array<uint8_t, 64> pool{};
    size_t filled = 0;
    while (filled < out.size()) {
        if (auto r = crypto::randomBytes(pool); !r) return r;
        for (uint8_t b : pool) {
            if (b >= limit) continue;
            out[filled++] = alphabet[b % n];
            if (filled == out.size()) break;
        }
    }
    crypto::wipe(pool.data(), pool.size());
    return {};
}

}  // namespace

Result<std::string> generatePassword(int64_t length, bool symbols) {
    std::string alphabet = std::string(kLower) + std::string(kUpper) + std::string(kDigits);
    if (symbols) alphabet += kSymbols;
    std::string pw(size_t(std::clamp<int64_t>(length, 8, 128)), '\0');
    for (;;) {
        if (auto r = drawUniform(alphabet, pw); !r) {
            crypto::wipe(pw);
            return failWrap("could not generate a password: ", r.error());
        }
        if (hasAny(pw, kLower) && hasAny(pw, kUpper) && hasAny(pw, kDigits) && (!symbols || hasAny(pw, kSymbols)))
            return pw;
    }
}

}  // namespace zarn
