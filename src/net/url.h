#pragma once
// Absolute web addresses: reading them, following a redirect's Location, and telling loopback hosts.
#include <optional>
#include <string>
#include <string_view>

namespace zarn::net {

struct url {
    std::string scheme;  // lower case
    std::string host;    // lower case, an IPv6 literal without its brackets
    std::string port;    // digits, empty for the scheme's default
    std::string target;  // path and query, never empty ("/" at least); no fragment

    // The address as text again, brackets around an IPv6 host.
    std::string text() const;
    // The port to connect to: the given one or 80/443 by scheme.
    int portNumber() const;
};

// An absolute address with a scheme, "://" and a host; nothing when it is not one (no host, a
// port that is not a number, blanks or control characters in it).
std::optional<url> parseURL(std::string_view text);

// The address a reference (a redirect's Location) names, seen from `base`.
std::optional<url> resolveURL(const url& base, std::string_view ref);

// An IP literal of the loopback range: 127.0.0.0/8 or ::1. Names (even "localhost") are not.
bool loopbackHost(std::string_view host);

}  // namespace zarn::net
