#include "insights/totp.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "crypto/crypto.h"
#include "items/list.h"
#include "util/base32.h"
#include "util/utf8.h"

namespace zarn {

namespace {

constexpr const char* kBadLink = "that 2FA link isn't valid";
constexpr const char* kBadSecret =
    "that doesn't look like a 2FA secret. It's usually 16\u201332 letters and numbers, or an otpauth:// link";
constexpr size_t kMinSecretBytes = 10;

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Control characters, a stray "%" or a host with characters no host may hold make the link unreadable.
bool wellFormedLink(std::string_view link, std::string_view host) {
    for (size_t i = 0; i < link.size(); ++i) {
        unsigned char c = link[i];
        if (c < 0x20 || c == 0x7f) return false;
        if (c == '%' && (i + 2 >= link.size() || hexValue(link[i + 1]) < 0 || hexValue(link[i + 2]) < 0)) return false;
    }
    return host.find_first_of(" \"<>\\^`{|}") == std::string_view::npos;
}

// Query-component decoding: "+" is a blank, "%XX" a byte (escapes were checked before).
std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::optional<int> wholeNumber(std::string_view s) {
    if (s.size() > 1 && s[0] == '+') s.remove_prefix(1);
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

struct linkFields {
    std::string secret;
    std::optional<std::string> digits, period, algorithm;
    ~linkFields() { crypto::wipe(secret); }
};

// Only the query matters: the type, label and issuer of the link are not needed for the code.
Result<linkFields> readLink(std::string_view link) {
    std::string_view rest = link.substr(std::string_view("otpauth://").size());
    size_t hostEnd = rest.find_first_of("/?#");
    std::string_view host = rest.substr(0, hostEnd);
    if (!wellFormedLink(link, host)) return fail(kBadLink);

    linkFields f;
    size_t q = rest.find('?');
    if (q == std::string_view::npos) return f;
    std::string_view query = rest.substr(q + 1);
    query = query.substr(0, query.find('#'));
    bool haveSecret = false;
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        std::string key = unescape(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : unescape(pair.substr(eq + 1));
        if (key == "secret" && !haveSecret) {
            f.secret = std::move(value);
            haveSecret = true;
        } else if (key == "digits" && !f.digits) {
            f.digits = std::move(value);
        } else if (key == "period" && !f.period) {
            f.period = std::move(value);
        } else if (key == "algorithm" && !f.algorithm) {
            f.algorithm = std::move(value);
        }
        crypto::wipe(value);
    }
    return f;
}

crypto::Hash hashOf(totpHash h) {
    switch (h) {
        case totpHash::sha256: return crypto::Hash::sha256;
        case totpHash::sha512: return crypto::Hash::sha512;
        case totpHash::sha1: break;
    }
    return crypto::Hash::sha1;
}

}  // namespace

totpConfig::~totpConfig() { crypto::wipe(secret.data(), secret.size()); }

Result<totpConfig> parseTOTP(std::string_view text) {
    totpConfig cfg;
    text = trimSpace(text);

    std::string secretText;
    std::string head(text.substr(0, 10));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    if (head == "otpauth://") {
        auto link = readLink(text);
        if (!link) return std::unexpected(link.error());
        secretText = std::move(link->secret);
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): checked on the left; the checker loses it through ->
        if (auto d = link->digits ? wholeNumber(*link->digits) : std::nullopt; d && *d >= 6 && *d <= 8) cfg.digits = *d;
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): checked on the left; the checker loses it through ->
        if (auto p = link->period ? wholeNumber(*link->period) : std::nullopt; p && *p >= 10 && *p <= 300)
            cfg.period = *p;
        std::string alg = link->algorithm.value_or("");
        std::transform(alg.begin(), alg.end(), alg.begin(), upper);
        if (alg == "SHA256") cfg.hash = totpHash::sha256;
        else if (alg == "SHA512") cfg.hash = totpHash::sha512;
    } else {
        secretText.assign(text);
    }

    std::string cleaned;
    cleaned.reserve(secretText.size());
    // Any Unicode space between groups counts as a blank (pasted secrets carry no-break ones).
    for (size_t i = 0; i < secretText.size();) {
        size_t start = i;
        char32_t c = nextCodePoint(secretText, i);
        if (c == '-' || c == '=' || isSpace(c)) continue;
        for (size_t k = start; k < i; ++k) cleaned.push_back(upper(secretText[k]));
    }
    crypto::wipe(secretText);
    auto bytes = base32Decode(cleaned);
    crypto::wipe(cleaned);
    if (!bytes || bytes->size() < kMinSecretBytes) {
        if (bytes) crypto::wipe(bytes->data(), bytes->size());
        return fail(kBadSecret);
    }
    cfg.secret = std::move(*bytes);
    return cfg;
}

Result<totpCode> totpConfig::code(std::chrono::sys_seconds t) const {
    if (period <= 0 || digits < 1 || digits > 9) return fail("one-time code settings out of range");
    int64_t unix = t.time_since_epoch().count();
    // Floor division keeps "remaining" within 1 to the period for times before 1970 too.
    int64_t counter = unix / period - ((unix % period) < 0 ? 1 : 0);
    int64_t into = unix - counter * period;

    uint8_t msg[8];
    for (int i = 7; i >= 0; --i) msg[7 - i] = uint8_t(uint64_t(counter) >> (8 * i));
    auto mac = crypto::hmac(hashOf(hash), secret, msg);
    if (!mac) return failWrap("could not compute the code: ", mac.error());

    const uint8_t* m = mac->data();
    size_t off = m[mac->size() - 1] & 0x0f;
    uint32_t bin = (uint32_t(m[off] & 0x7f) << 24) | (uint32_t(m[off + 1]) << 16) | (uint32_t(m[off + 2]) << 8) |
                   uint32_t(m[off + 3]);
    uint32_t mod = 1;
    for (int i = 0; i < digits; ++i) mod *= 10;

    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*u", digits, unsigned(bin % mod));
    return totpCode{buf, int(period - into)};
}

ojson codeViews(const std::map<std::string, Entry>& items, std::chrono::sys_seconds at) {
    std::vector<std::pair<std::string, ojson>> rows;
    for (const auto& [name, e] : items) {
        auto secret = e.extra.find("totp");
        if (secret == e.extra.end() || secret->second.empty()) continue;
        auto cfg = parseTOTP(secret->second);
        if (!cfg) continue;
        auto c = cfg->code(at);
        if (!c) continue;
        ojson row;
        row["name"] = name;
        row["type"] = e.kind();
        row["sub"] = summarize(name, e).sub;
        row["code"] = c->code;
        row["remaining"] = c->remaining;
        row["period"] = cfg->period;
        rows.emplace_back(foldCase(name), std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ojson list = ojson::array();
    for (auto& [key, row] : rows) list.push_back(std::move(row));
    return list;
}

}  // namespace zarn
