/*
 * Opens web addresses and the startup settings page, and delivers a screenshot as base64 PNG.
 * Addresses from the page go through websiteAddress(), which returns a rebuilt http or https
 * address or an empty string that the endpoint refuses. Opening runs as a task of its own, while
 * the screenshot is taken within the request.
 */
#include "api/shell_api.h"

#include <thread>

#include "crypto/crypto.h"
#include "desktop/shell.h"
#include "util/base64.h"
#include "util/png_write.h"
#include "util/utf8.h"
#include "util/tasks.h"

namespace zarn {

Result<ojson> openUrlEndpoint(server&, Vault&, const OpenUrlReq& r) {
    std::string address = websiteAddress(r.url);
    if (address.empty()) return refuse(ErrKind::invalid, "That isn't a website address");
    // The address is captured by value because the task may outlive this call.
    startTask([address] { desktop::openURL(address); });
    return ojson::object();
}

Result<ojson> scanScreenEndpoint(server& s, const NoRequest&) {
    {
        // Held just for the unlocked check; the block ends before the capture, so other requests
        // aren't kept waiting by it.
        std::lock_guard l(s.mu);
        if (auto v = unlocked(s); !v) return std::unexpected(v.error());
    }
    auto shot = desktop::captureScreen();
    if (!shot) return std::unexpected(shot.error());
    auto png = encodePNG(shot->pixels.data(), shot->width, shot->height, 1, true);
    if (!png) return fail("couldn't prepare the screenshot");
    std::string b64 = base64Encode(*png);
    crypto::wipe(png->data(), png->size());
    ojson out{{"png", b64}, {"width", shot->width}, {"height", shot->height}};
    // `out` holds its own copy of the text, so wiping this one leaves the answer whole.
    crypto::wipe(b64);
    return out;
}

Result<ojson> openStartupSettingsEndpoint(server&, Vault&, const NoRequest&) {
    desktop::openURL("ms-settings:startupapps");
    return ojson::object();
}

std::string websiteAddress(const std::string& text) {
    // Runs on the untrimmed text, so even a trailing line break gets the address refused.
    for (char c : text)
        if (c == '"' || c == '\0' || c == '\n' || c == '\r') return {};
    std::string_view t = trimSpace(text);
    size_t sep = t.find("://");
    if (sep == std::string_view::npos) return {};
    std::string scheme(t.substr(0, sep));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (scheme != "http" && scheme != "https") return {};
    std::string_view rest = t.substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // Brackets keep the colons of an IPv6 host: "[::1]:80" gives "[::1]". Without a closing
    // bracket, npos + 1 wraps to 0 and the empty host is refused below.
    std::string_view host = authority.starts_with('[') ? authority.substr(0, authority.find(']') + 1)
                                                       : authority.substr(0, authority.find(':'));
    if (host.empty() || host == "[]") return {};
    for (char c : authority)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\' || c == '<' || c == '>' || c == '^' ||
            c == '`' || c == '{' || c == '}' || c == '|')
            return {};
    std::string out = scheme + "://";
    // Copies all of `rest`, so user part, port, path and query survive. A path "/a b" becomes
    // "/a%20b".
    for (char c : rest) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // be refused as control characters.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return {};
        if (c == ' ') out += "%20";
        else out += c;
    }
    return out;
}

}  // namespace zarn
