#pragma once
// Which vault items belong to a web page: addresses reduced to host, registrable domain and port.
#include <string>
#include <string_view>

#include "items/item.h"

namespace zarn {

struct site {
    std::string host;  // lower case, no leading "www." and no trailing dot
    std::string reg;   // the registrable domain; empty for addresses, single labels, private hosts
    std::string port;  // may be empty
    std::string scheme;
};

// The registrable domain of a lower-case host, or empty (see the public-suffix list in site.cpp).
std::string registrable(std::string_view host);

// `raw` trimmed and read as a URL (with `defaultScheme` when it has none); empty host when it
// doesn't parse.
site parseSite(std::string_view raw, std::string_view defaultScheme);

// The page's site and whether Zarn may fill it: https anywhere, http only on this computer.
struct pageInfo {
    site page;
    bool acceptable = false;
};
pageInfo pageSite(std::string_view url);

// An item name that looks like a domain ("example.com (2)" gives "example.com"), lower case;
// empty when it does not look like one.
std::string nameAsDomain(std::string_view name);

// The site an item stands for: its address, else a name that looks like a domain.
site itemSite(const std::string& name, const Entry& item);

// 0 no match, 1 same registrable domain, 2 same host (and port, where there is no domain).
int siteMatch(const site& item, const site& page);

// A name for a new login from a page: "Example" for example.co.uk, else the host.
std::string siteTitle(const site& page);

}  // namespace zarn
