#pragma once
// Which hosts and addresses are never to be treated as public websites.
#include <string_view>

namespace zarn {

// True for addresses that are not public: loopback, private, link-local, unspecified, multicast
// and shared address space, in IPv4, IPv6 and IPv4-mapped IPv6 form. `ip` is a literal address
// (IPv6 without brackets); false for anything that isn't one.
bool blockedIP(std::string_view ip);

// True when `ip` is a literal IPv4 or IPv6 address (IPv6 with or without brackets).
bool isIPAddress(std::string_view ip);

// True for hosts that must never be contacted or treated as a site of their own: blocked
// addresses, single labels, localhost and the home-network name endings. `host` is lower case.
bool privateHost(std::string_view host);

}  // namespace zarn
