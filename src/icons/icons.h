#pragma once
// Website icons: the host an item's icon is kept under, finding icon links in a home page,
// fetching over https only (never towards private addresses) and keeping them in the vault.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "items/item.h"
#include "util/error.h"

namespace zarn {

class Vault;

// What the icon fetches share across requests.
struct IconState {
    std::mutex fetching;  // one fetch of every host at a time; held off the vault lock
};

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

// The hosts of the vault's items to fetch: every one when `all`, else those without a stored
// icon that were not checked in the last 30 days.
std::vector<std::string> iconHostsToFetch(const Vault& v, bool all);

// Fetches the hosts' icons, six hosts at a time; a host without a usable icon gets an empty one.
std::map<std::string, std::vector<uint8_t>> fetchIcons(const iconClient& c, const std::vector<std::string>& hosts);

// Stores the fetched icons (each host checked today), drops unused ones and saves the vault; on a
// failed save the vault's icons are as before. How many hosts had an icon.
Result<int> storeIcons(Vault& v, const std::vector<std::string>& hosts,
                       std::map<std::string, std::vector<uint8_t>>& found);

}  // namespace zarn
