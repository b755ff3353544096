#include "net/http.h"

#include "net/backend.h"
#include "net/url.h"

#include <mutex>
#include <ranges>

namespace zarn::net {

namespace {

std::mutex resolverMu;
resolver& testResolverSlot() {
    static resolver r;
    return r;
}

}  // namespace

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

Status allowed(const url& u, const options& o) {
    if (u.scheme == "https") return {};
    if (u.scheme == "http" && o.loopbackHttp && loopbackHost(u.host)) return {};
    return fail("only https addresses can be fetched: " + u.text());
}

}  // namespace

void setTestResolver(resolver r) {
    std::lock_guard l(resolverMu);
    testResolverSlot() = std::move(r);
}

std::vector<std::string> testResolve(const std::string& host) {
    resolver r;
    {
        std::lock_guard l(resolverMu);
        r = testResolverSlot();
    }
    return r ? r(host) : std::vector<std::string>{};
}

std::string response::headerValue(std::string_view name) const {
    for (const auto& h : std::views::reverse(headers))
        if (sameName(h.name, name)) return h.value;
    return "";
}

std::string response::statusLine() const {
    return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + reason;
}

std::string_view standardReason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

Result<response> get(const std::string& address, const options& o) {
    auto u = parseURL(address);
    if (!u) return fail("not a valid address: " + address);
    const auto deadline = std::chrono::steady_clock::now() + o.timeout;
    std::vector<header> headers = o.headers;
    bool hasAgent = false;
    for (const auto& h : headers) hasAgent = hasAgent || sameName(h.name, "User-Agent");
    if (!hasAgent) headers.push_back({"User-Agent", std::string(userAgent)});
    for (int hops = 0;; ++hops) {
        if (auto ok = allowed(*u, o); !ok) return std::unexpected(ok.error());
        if (o.hop)
            if (auto ok = o.hop(u->text()); !ok) return std::unexpected(ok.error());
        if (std::chrono::steady_clock::now() >= deadline) return fail(std::string(errTimedOut));
        auto r = fetchOnce(*u, headers, deadline, o);
        if (!r) return r;
        std::string location = r->headerValue("Location");
        if (!o.followRedirects || !isRedirect(r->status) || location.empty()) {
            if (r->reason.empty()) r->reason = standardReason(r->status);
            r->url = u->text();
            return r;
        }
        if (hops >= o.maxRedirects) return fail("too many redirects");
        auto next = resolveURL(*u, location);
        if (!next) return fail("a redirect to an invalid address: " + location);
        u = std::move(next);
    }
}

}  // namespace zarn::net
