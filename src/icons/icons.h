#pragma once
// Website icons: the host an item's icon is kept under, finding icon links in a home page,
// fetching over https only (never towards private addresses), and the two endpoints.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.h"
#include "items/item.h"
#include "util/error.h"

namespace zarn {

class Vault;

// Lower-case host without a leading "www.", with ":" and the port unless it is 80 or 443;
// empty for items that are not websites or point at private addresses.
std::string iconHost(const std::string& name, const Entry& e);

struct iconCandidate {
    std::string href;
    int score = 0;
};
// The page's icon links, best first (at most 200 link tags are read).
std::vector<iconCandidate> iconLinks(std::string_view page);

// One icons-fetch: its deadline and the test base every https address is fetched from instead
// (a loopback http(s) address, or empty).
struct iconClient {
    std::chrono::steady_clock::time_point deadline;
    std::string testBase;
};
iconClient newIconClient(std::string testBase);

struct iconAnswer {
    std::string body;
    std::string url;  // the final address, after redirects, as the site named it
};
// GET within the client's rules: "status %d", "too big", "too many redirects",
// "insecure redirect", "redirect to a private address", "private address", or the transport's.
Result<iconAnswer> iconGet(const iconClient& c, const std::string& address, size_t limit);

// The first usable icon of the host as the stored 64 x 64 PNG, or "no usable icon".
Result<std::vector<uint8_t>> fetchIcon(const iconClient& c, const std::string& host);

// Drops stored icons that no item and no trashed item refers to.
void pruneIcons(Vault& v);

// ZARN_ICON_BASE, read once; empty unless it names an http(s) address on a loopback IP.
const std::string& testIconBase();

// "icons" and "icons-fetch".
std::vector<Endpoint> iconEndpoints();

}  // namespace zarn
