#pragma once
// The one HTTPS client: GET with a deadline for the whole exchange, a cap on the answer's size,
// redirects followed here (so every hop passes the caller's check) and certificates always
// verified. libcurl in the Linux build, WinHTTP on Windows.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace zarn::net {

// Zarn's name in every request.
inline constexpr std::string_view userAgent = "Zarn-password-manager";

struct header {
    std::string name;
    std::string value;
};

struct response {
    int status = 0;
    std::string reason;           // the status line's phrase, or the standard one when none was sent
    std::vector<header> headers;  // of the last hop
    std::string body;
    std::string url;  // the address that answered, after redirects

    // The last value of a header, by name without regard to case; empty when absent.
    std::string headerValue(std::string_view name) const;
    // "429 Too Many Requests".
    std::string statusLine() const;
};

struct options {
    std::chrono::milliseconds timeout{15000};  // the whole exchange, every hop included
    size_t maxBytes = 4 << 20;                 // a longer answer fails
    int maxRedirects = 5;
    // False: a redirect's answer comes back as it is, for callers that follow redirects themselves.
    bool followRedirects = true;
    // Plain http:// for loopback IP literals only (a local test service); every other address
    // must be https://, whose certificate is always checked.
    bool loopbackHttp = false;
    std::vector<header> headers;
    // Called with every address before it is requested, the first one included; an error stops
    // the exchange with that error.
    std::function<Status(const std::string& url)> hop;
    // Called on every hop with the IP address about to be connected to, after name resolution;
    // an error refuses that connection and ends the exchange with the error.
    std::function<Status(const std::string& ip)> connectCheck;
    // Limit for setting up each connection (TCP and TLS); zero leaves only the whole deadline.
    std::chrono::milliseconds connectTimeout{0};
    // Limit for the answer's headers once the request is sent; zero leaves only the whole deadline.
    std::chrono::milliseconds headerTimeout{0};
    // Ignore system and environment proxy settings.
    bool noProxy = false;
};

// Errors: the texts below, or the transport's own message.
inline constexpr std::string_view errTimedOut = "the request timed out";
inline constexpr std::string_view errTooLarge = "the answer is too large";
// The headers came, then the body broke off before its end.
inline constexpr std::string_view errCutOff = "the answer was cut off";

Result<response> get(const std::string& address, const options& o = {});

// 301, 302, 303, 307 and 308.
bool isRedirect(int status);

// How names become addresses, for tests only: when set, a host it answers for resolves to the
// IP addresses it gives (the connection check still runs on them); empty answers fall back to
// the system's resolver. Process-wide; nothing outside a test process sets it.
using resolver = std::function<std::vector<std::string>(const std::string& host)>;
void setTestResolver(resolver r);

}  // namespace zarn::net
