#include "insights/breach.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "insights/health.h"
#include "net/http.h"
#include "net/url.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

namespace {

constexpr int maxInFlight = 4;
constexpr auto exchangeTimeout = std::chrono::seconds(15);
constexpr size_t maxLine = size_t{64} * 1024;

// The answer's lines "SUFFIX:COUNT"; a line without a colon is skipped, a count that does not
// read is 0.
std::map<std::string, int> readRange(std::string_view body) {
    std::map<std::string, int> counts;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(start, std::min(end - start, maxLine));
        start = end + 1;
        line = trimSpace(line);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string suffix(line.substr(0, colon));
        for (char& c : suffix)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        std::string_view digits = line.substr(colon + 1);
        long long n = 0;
        bool ok = !digits.empty();
        for (char c : digits) {
            if (c < '0' || c > '9') {
                ok = false;
                break;
            }
            n = std::min<long long>(n * 10 + (c - '0'), INT_MAX);
        }
        counts[suffix] = ok ? int(n) : 0;
    }
    return counts;
}

}  // namespace

std::string breachBase() {
    const char* env = std::getenv("ZARN_HIBP_URL");
    if (env && *env) return env;
    return "https://api.pwnedpasswords.com/range/";
}

Result<std::map<std::string, int>> lookUpHashes(const std::vector<std::string>& hashes, const std::string& base) {
    std::map<std::string, std::vector<std::string>> byPrefix;
    for (const auto& h : hashes) byPrefix[h.substr(0, 5)].push_back(h);
    std::vector<const std::pair<const std::string, std::vector<std::string>>*> work;
    work.reserve(byPrefix.size());
    for (const auto& p : byPrefix) work.push_back(&p);

    net::options o;
    o.timeout = exchangeTimeout;
    o.headers = {{"Add-Padding", "true"}, {"User-Agent", std::string(net::userAgent)}};
    // A test service on this machine may speak plain HTTP; every other address needs https.
    if (auto u = net::parseURL(base + "00000"); u && net::loopbackHost(u->host)) o.loopbackHttp = true;

    std::mutex m;  // guards what the workers share below
    size_t next = 0;
    std::map<std::string, int> results;
    std::string firstError;
    auto worker = [&] {
        for (;;) {
            const std::pair<const std::string, std::vector<std::string>>* job;
            {
                std::lock_guard l(m);
                if (next == work.size()) return;
                job = work[next++];
            }
            auto r = net::get(base + job->first, o);
            std::string error;
            if (!r) error = r.error().msg;
            else if (r->status != 200) error = "the breach service answered " + r->statusLine();
            std::lock_guard l(m);
            if (!error.empty()) {
                if (firstError.empty()) firstError = error;
                continue;
            }
            auto counts = readRange(r->body);
            for (const auto& h : job->second) {
                auto c = counts.find(h.substr(5));
                results[h] = c == counts.end() ? 0 : c->second;
            }
        }
    };
    // At most four requests in flight: four workers take the prefixes one after another.
    std::vector<std::thread> workers;
    for (size_t i = 0; i < std::min<size_t>(maxInFlight, work.size()); ++i) workers.emplace_back(worker);
    for (auto& t : workers) t.join();
    if (!firstError.empty() && results.empty())
        return fail("couldn't reach the breach-check service. Check your internet connection. (" + firstError + ")");
    return results;
}

std::vector<std::string> passwordHashes(const Vault& v) {
    std::set<std::string> distinct;
    for (const auto& [name, e] : v.Entries)
        if (e.hasCheckablePassword()) distinct.insert(sha1Hex(e.password));
    distinct.erase("");
    return {distinct.begin(), distinct.end()};
}

void recordBreaches(BreachState& state, const std::map<std::string, int>& found, std::string at) {
    for (const auto& [hash, count] : found) state.counts[hash] = count;
    state.checkedAt = std::move(at);
}

}  // namespace zarn
