#include "insights/strength.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "crypto/crypto.h"
#include "util/utf8.h"

namespace zarn {

extern const std::array<std::string_view, 7772> effWords;

namespace {

// Fragments of the most common passwords; "pass" also covers "password".
constexpr std::array<std::string_view, 9> commonFragments = {"pass",     "123456",  "qwerty", "letmein", "admin",
                                                             "iloveyou", "welcome", "abc123", "111111"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Copies of a password are wiped over their whole buffer, trimmed digits included.
void wipeAll(std::string& s) { crypto::wipe(s.data(), s.capacity()); }

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool hasCommonFragment(std::string_view password) {
    std::string lower = asciiLower(password);
    bool found = std::any_of(commonFragments.begin(), commonFragments.end(),
                             [&](std::string_view f) { return lower.find(f) != std::string::npos; });
    wipeAll(lower);
    return found;
}

// Words of a passphrase: split at hyphens, underscores, points and blanks, lower-cased, each
// without its trailing digits.
std::vector<std::string> phraseParts(std::string_view password) {
    std::vector<std::string> parts(1);
    for (char c : password) {
        if (c == '-' || c == '_' || c == '.' || c == ' ') parts.emplace_back();
        else parts.back() += c;
    }
    for (auto& p : parts) {
        for (char& c : p)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        while (!p.empty() && isDigit(p.back())) p.pop_back();
    }
    return parts;
}

}  // namespace

bool passphraseWord(std::string_view word) {
    static const std::unordered_set<std::string_view> set(effWords.begin(), effWords.end());
    return set.contains(word);
}

double strengthBits(std::string_view password) {
    if (password.empty()) return 0;
    bool lower = false, upper = false, digit = false, other = false, allSame = true;
    size_t count = 0;
    char32_t first = 0;
    for (size_t i = 0; i < password.size();) {
        char32_t c = nextCodePoint(password, i);
        if (count == 0) first = c;
        else if (c != first) allSame = false;
        ++count;
        if (c >= 'a' && c <= 'z') lower = true;
        else if (c >= 'A' && c <= 'Z') upper = true;
        else if (c >= '0' && c <= '9') digit = true;
        else other = true;
    }
    int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0);
    double bits = double(count) * std::log2(double(pool ? pool : 1));
    if (allSame) bits = std::min(bits, 10.0);
    if (count < 16 && hasCommonFragment(password)) bits = std::min(bits, 25.0);
    auto parts = phraseParts(password);
    if (parts.size() >= 3 &&
        std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return passphraseWord(p); }))
        bits = std::min(bits, double(parts.size()) * std::log2(double(effWords.size())) + (digit ? 3.3 : 0.0));
    for (auto& p : parts) wipeAll(p);
    return bits;
}

int strengthLevel(double bits) {
    if (bits < 40) return 1;
    if (bits < 60) return 2;
    if (bits < 80) return 3;
    return 4;
}

}  // namespace zarn
