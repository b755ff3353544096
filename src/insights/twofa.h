#pragma once
// 2FA suggestions: a public directory of sites that offer one-time codes, cached beside the vault,
// and the logins whose site is listed but that hold no 2FA secret yet.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "items/item.h"
#include "util/error.h"

namespace zarn {

// One listed site: its display name and its own instructions ("https://" links only).
struct tfaSite {
    std::string n;
    std::string d;
    bool operator==(const tfaSite&) const = default;
};

// The directory as downloaded: when (RFC 3339, UTC) and the sites by domain.
struct tfaCache {
    std::string fetched;
    std::map<std::string, tfaSite> sites;
    bool operator==(const tfaCache&) const = default;
};

// The directory as loaded in this process; downloads replace it off the vault lock.
struct TwoFAState {
    std::mutex mu;                         // guards data
    std::shared_ptr<const tfaCache> data;  // loaded once, replaced by each download
};

class Vault;

// ZARN_2FA_URL as the process found it, else the public directory's document.
const std::string& tfaURL();
// "2fa-directory.json" in the vault file's folder.
std::string tfaPath(const std::string& vaultPath);

// The cache file's text and back; reading gives nothing for text that is not a cache.
std::string tfaCacheText(const tfaCache& c);
std::optional<tfaCache> parseTfaCache(std::string_view text);

// A downloaded document read into a cache fetched at `fetched`; nothing when it is not an array
// of at least 10 name and record pairs.
std::optional<tfaCache> parseTfaDirectory(std::string_view body, const std::string& fetched);

// The loaded cache, reading the file beside the vault the first time one is there; null when
// there is none or it lists no site.
std::shared_ptr<const tfaCache> tfaLoad(TwoFAState& state, const std::string& vaultPath);
// Writes a downloaded directory beside the vault (a failed write keeps it in memory only) and
// makes it the loaded one.
void tfaKeep(TwoFAState& state, const std::string& vaultPath, std::shared_ptr<const tfaCache> c);
// Forgets the loaded cache and deletes the file (suggestions turned off).
void tfaDrop(TwoFAState& state, const std::string& vaultPath);

// Fetched less than a week before `now` (and not after it).
bool tfaFresh(const tfaCache& c, std::chrono::system_clock::time_point now);
// Downloads the directory at `address` as fetched at `now`; errors are sentences for the user.
Result<tfaCache> tfaDownload(const std::string& address, std::chrono::system_clock::time_point now);
// {"sites": count, "fetched": time} of a cache.
ojson tfaFigures(const tfaCache& c);
// The logins of a listed site that hold no 2FA secret, sorted by lower-case name: each
// {"name", "site", and "doc" when the directory links one}.
ojson tfaHints(const Vault& v, const tfaCache& c);

// The host a login's site is looked up under: the item's web host, without a port.
std::string tfaHost(const std::string& name, const Entry& e);
// The listed domain a host belongs to: the host itself, else each parent of two labels or more.
const std::pair<const std::string, tfaSite>* tfaMatch(const tfaCache& c, std::string_view host);

}  // namespace zarn
