#include "net/url.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zarn::net {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// A scheme: a letter, then letters, digits, "+", "-" or ".".
bool validScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

// Bytes that never belong in an address as sent: blanks and control characters.
bool badByte(unsigned char c) { return c <= 0x20 || c == 0x7f; }

// Removes "." and ".." segments from an absolute path.
std::string removeDots(std::string_view path) {
    std::vector<std::string_view> out;
    size_t i = 1;  // after the leading "/"
    bool trailingSlash = false;
    while (i <= path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view seg = path.substr(i, end - i);
        trailingSlash = false;
        if (seg == ".") trailingSlash = true;
        else if (seg == "..") {
            if (!out.empty()) out.pop_back();
            trailingSlash = true;
        } else out.push_back(seg);
        i = end + 1;
    }
    std::string result;
    for (auto seg : out) {
        result += '/';
        result += seg;
    }
    if (trailingSlash || result.empty()) result += '/';
    return result;
}

// Parses "host[:port]" (userinfo already removed) into the url.
bool parseAuthority(std::string_view auth, url& u) {
    std::string_view host = auth, port;
    if (!auth.empty() && auth[0] == '[') {
        size_t close = auth.find(']');
        if (close == std::string_view::npos) return false;
        host = auth.substr(1, close - 1);
        std::string_view rest = auth.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port = rest.substr(1);
        }
        if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
    } else {
        if (size_t colon = auth.rfind(':'); colon != std::string_view::npos) {
            host = auth.substr(0, colon);
            port = auth.substr(colon + 1);
        }
        if (host.empty() || host.find_first_of("[]:/\\@?#%") != std::string_view::npos) return false;
    }
    if (!std::all_of(port.begin(), port.end(), isDigit) || port.size() > 5) return false;
    if (!port.empty() && std::stoi(std::string(port)) > 65535) return false;
    u.host = asciiLower(host);
    u.port = std::string(port);
    return true;
}

}  // namespace

std::string url::text() const {
    std::string out = scheme + "://";
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (!port.empty()) out += ":" + port;
    return out + target;
}

int url::portNumber() const {
    if (!port.empty()) return std::stoi(port);
    return scheme == "https" ? 443 : 80;
}

std::optional<url> parseURL(std::string_view text) {
    if (std::any_of(text.begin(), text.end(), [](char c) { return badByte((unsigned char)c); })) return std::nullopt;
    size_t sep = text.find("://");
    if (sep == std::string_view::npos || !validScheme(text.substr(0, sep))) return std::nullopt;
    url u;
    u.scheme = asciiLower(text.substr(0, sep));
    std::string_view rest = text.substr(sep + 3);
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    size_t authEnd = rest.find_first_of("/?");
    std::string_view auth = rest.substr(0, authEnd);
    if (size_t at = auth.rfind('@'); at != std::string_view::npos) auth = auth.substr(at + 1);
    if (!parseAuthority(auth, u)) return std::nullopt;
    std::string_view tail = authEnd == std::string_view::npos ? std::string_view() : rest.substr(authEnd);
    if (tail.empty() || tail[0] == '?') u.target = "/" + std::string(tail);
    else {
        size_t q = tail.find('?');
        u.target = removeDots(tail.substr(0, q));
        if (q != std::string_view::npos) u.target += tail.substr(q);
    }
    return u;
}

std::optional<url> resolveURL(const url& base, std::string_view ref) {
    if (std::any_of(ref.begin(), ref.end(), [](char c) { return badByte((unsigned char)c); })) return std::nullopt;
    if (size_t hash = ref.find('#'); hash != std::string_view::npos) ref = ref.substr(0, hash);
    size_t colon = ref.find(':');
    size_t slash = ref.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash) &&
        validScheme(ref.substr(0, colon)))
        return parseURL(ref);
    if (ref.starts_with("//")) return parseURL(base.scheme + ":" + std::string(ref));
    url u = base;
    if (ref.empty()) return u;
    if (ref[0] == '?') {
        u.target = base.target.substr(0, base.target.find('?')) + std::string(ref);
        return u;
    }
    std::string merged;
    if (ref[0] == '/') merged = std::string(ref);
    else {
        std::string basePath = base.target.substr(0, base.target.find('?'));
        merged = basePath.substr(0, basePath.rfind('/') + 1) + std::string(ref);
    }
    size_t q = merged.find('?');
    u.target = removeDots(std::string_view(merged).substr(0, q));
    if (q != std::string::npos) u.target += merged.substr(q);
    return u;
}

bool loopbackHost(std::string_view host) {
    if (host == "::1" || host == "0:0:0:0:0:0:0:1") return true;
    // Four decimal parts, each 0 to 255, the first 127.
    int parts[4] = {};
    size_t i = 0;
    for (int n = 0; n < 4; ++n) {
        size_t end = n < 3 ? host.find('.', i) : host.size();
        if (end == std::string_view::npos) return false;
        std::string_view part = host.substr(i, end - i);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit)) return false;
        parts[n] = std::stoi(std::string(part));
        if (parts[n] > 255) return false;
        i = end + 1;
    }
    return parts[0] == 127;
}

}  // namespace zarn::net
