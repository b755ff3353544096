#include "util/hosts.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zarn {

namespace {

std::string_view unbracket(std::string_view ip) {
    if (ip.size() >= 2 && ip.front() == '[' && ip.back() == ']') return ip.substr(1, ip.size() - 2);
    return ip;
}

// Dotted decimal with exactly four parts, each 0..255 without leading zeros beyond one digit.
std::optional<std::array<uint8_t, 4>> parseV4(std::string_view s) {
    std::array<uint8_t, 4> out{};
    size_t part = 0, i = 0;
    while (part < 4) {
        size_t start = i;
        unsigned v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) v = v * 10 + unsigned(s[i++] - '0');
        size_t len = i - start;
        if (len == 0 || v > 255 || (len > 1 && s[start] == '0')) return std::nullopt;
        out[part++] = uint8_t(v);
        if (part < 4) {
            if (i >= s.size() || s[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != s.size()) return std::nullopt;
    return out;
}

int hexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// RFC 4291 text forms, with "::" and a trailing dotted IPv4 part; no zone identifiers.
std::optional<std::array<uint8_t, 16>> parseV6(std::string_view s) {
    if (s.empty() || s.find('%') != std::string_view::npos) return std::nullopt;
    std::array<uint16_t, 8> groups{};
    int n = 0, gap = -1;
    size_t i = 0;
    if (s.starts_with("::")) {
        gap = 0;
        i = 2;
        if (i == s.size()) return std::array<uint8_t, 16>{};
    } else if (s[0] == ':') {
        return std::nullopt;
    }
    while (i < s.size()) {
        if (n >= 8) return std::nullopt;
        size_t start = i;
        unsigned v = 0;
        while (i < s.size() && hexVal(s[i]) >= 0 && i - start < 4) v = v * 16 + unsigned(hexVal(s[i++]));
        if (i < s.size() && s[i] == '.') {  // the last 32 bits in dotted form
            auto v4 = parseV4(s.substr(start));
            if (!v4 || n > 6) return std::nullopt;
            groups[n++] = uint16_t((*v4)[0] << 8 | (*v4)[1]);
            groups[n++] = uint16_t((*v4)[2] << 8 | (*v4)[3]);
            i = s.size();
            break;
        }
        if (i == start) return std::nullopt;
        groups[n++] = uint16_t(v);
        if (i == s.size()) break;
        if (s[i] != ':') return std::nullopt;
        ++i;
        if (i < s.size() && s[i] == ':') {
            if (gap >= 0) return std::nullopt;
            gap = n;
            ++i;
            if (i == s.size()) break;
        } else if (i == s.size()) {
            return std::nullopt;  // a single trailing colon
        }
    }
    if (gap < 0 && n != 8) return std::nullopt;
    if (gap >= 0 && n > 7) return std::nullopt;
    std::array<uint16_t, 8> full{};
    if (gap >= 0) {
        int tail = n - gap;
        for (int k = 0; k < gap; ++k) full[k] = groups[k];
        for (int k = 0; k < tail; ++k) full[8 - tail + k] = groups[gap + k];
    } else {
        full = groups;
    }
    std::array<uint8_t, 16> out{};
    for (int k = 0; k < 8; ++k) {
        out[size_t{2} * k] = uint8_t(full[k] >> 8);
        out[size_t{2} * k + 1] = uint8_t(full[k] & 0xff);
    }
    return out;
}

bool blockedV4(const std::array<uint8_t, 4>& a) {
    return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) ||
           (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168) ||
           (a[0] == 100 && a[1] >= 64 && a[1] <= 127) || a[0] >= 224;  // multicast and broadcast
}

bool blockedV6(const std::array<uint8_t, 16>& a) {
    bool zeroHigh = true;
    for (int k = 0; k < 10; ++k) zeroHigh = zeroHigh && a[k] == 0;
    if (zeroHigh && a[10] == 0xff && a[11] == 0xff) return blockedV4({a[12], a[13], a[14], a[15]});
    bool zeroAll = zeroHigh && a[10] == 0 && a[11] == 0 && a[12] == 0 && a[13] == 0 && a[14] == 0;
    if (zeroAll && (a[15] == 0 || a[15] == 1)) return true;  // unspecified, loopback
    if ((a[0] & 0xfe) == 0xfc) return true;                  // unique local fc00::/7
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return true;  // link-local fe80::/10
    if (a[0] == 0xff) return true;                           // every multicast scope
    return false;
}

bool endsWith(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); }

}  // namespace

bool isIPAddress(std::string_view ip) {
    ip = unbracket(ip);
    return parseV4(ip).has_value() || parseV6(ip).has_value();
}

bool blockedIP(std::string_view ip) {
    ip = unbracket(ip);
    if (auto v4 = parseV4(ip)) return blockedV4(*v4);
    if (auto v6 = parseV6(ip)) return blockedV6(*v6);
    return false;
}

bool privateHost(std::string_view host) {
    if (isIPAddress(host)) return blockedIP(host);
    if (host.find('.') == std::string_view::npos || host == "localhost" || endsWith(host, ".localhost")) return true;
    for (std::string_view tail : {".local", ".lan", ".home", ".internal", ".corp", ".home.arpa"})
        if (endsWith(host, tail)) return true;
    return false;
}

}  // namespace zarn
