#include "vault/sync.h"

#include <algorithm>
#include <cctype>

#include "util/localtime.h"

namespace zarn {

namespace fs = std::filesystem;

namespace {

constexpr size_t historyMax = 10;

std::string asciiLower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool hasPassword(const std::vector<PwHistory>& h, const std::string& pw) {
    return std::any_of(h.begin(), h.end(), [&](const PwHistory& p) { return p.password == pw; });
}

}  // namespace

std::pair<fileStamp, bool> stampOf(const std::string& path) {
    std::error_code ec;
    fileStamp s;
    auto size = fs::file_size(path, ec);
    if (ec) return {fileStamp{}, false};
    s.size = int64_t(size);
    s.mod = fs::last_write_time(path, ec);
    if (ec) return {fileStamp{}, false};
    return {s, true};
}

std::vector<std::pair<std::string, MergeStep>> mergePlan(const std::map<std::string, Digest>& base,
                                                         const std::map<std::string, Digest>& ours,
                                                         const std::map<std::string, Digest>& theirs) {
    std::set<std::string> names;
    for (const auto* m : {&base, &ours, &theirs})
        for (const auto& kv : *m) names.insert(kv.first);

    auto find = [](const std::map<std::string, Digest>& m, const std::string& n) -> const Digest* {
        auto it = m.find(n);
        return it == m.end() ? nullptr : &it->second;
    };
    auto changed = [](const Digest* b, const Digest* x) { return (b == nullptr) != (x == nullptr) || (b && *b != *x); };

    std::vector<std::pair<std::string, MergeStep>> steps;
    for (const auto& name : names) {
        const Digest* b = find(base, name);
        const Digest* o = find(ours, name);
        const Digest* t = find(theirs, name);
        if (!changed(b, t)) continue;  // nothing new there: ours stands
        if (!changed(b, o)) {
            steps.emplace_back(name, t ? MergeStep::takeTheirs : MergeStep::deleteOurs);
            continue;
        }
        if (!t) continue;  // deleted on both sides, or our edit undoes their deletion
        if (!o) {
            steps.emplace_back(name, MergeStep::takeTheirs);  // their edit undoes our deletion
            continue;
        }
        if (*o == *t) continue;  // the same change on both sides
        steps.emplace_back(name, b ? MergeStep::newerOf : MergeStep::addTheirs);
    }
    return steps;
}

Entry newerOf(const Entry& ours, const Entry& theirs) {
    bool theirsWins = theirs.updated > ours.updated;
    Entry winner = theirsWins ? theirs : ours;
    const Entry& loser = theirsWins ? ours : theirs;

    auto lost = [&](const std::string& pw) { return !pw.empty() && pw != winner.password && !hasPassword(winner.history, pw); };

    // The loser's own earlier passwords would vanish with it: keep them, newest first.
    std::vector<PwHistory> older;
    for (const auto& h : loser.history)
        if (lost(h.password) && h.password != loser.password && !hasPassword(older, h.password)) older.push_back(h);
    if (!older.empty()) {
        winner.history.insert(winner.history.end(), older.begin(), older.end());
        std::stable_sort(winner.history.begin(), winner.history.end(),
                         [](const PwHistory& a, const PwHistory& b) { return a.changedAt > b.changedAt; });
    }
    if (lost(loser.password))
        winner.history.insert(winner.history.begin(), PwHistory{loser.password, localTimeText(WallClock::now())});
    if (winner.history.size() > historyMax) winner.history.resize(historyMax);
    return winner;
}

void sortTrash(std::vector<Trashed>& trash) {
    std::stable_sort(trash.begin(), trash.end(), [](const Trashed& a, const Trashed& b) { return a.deletedAt > b.deletedAt; });
}

std::vector<Trashed> mergeTrash(const std::set<std::string>& baseTrash, const std::vector<Trashed>& ours,
                                const std::vector<Trashed>& theirs) {
    std::set<std::string> ourIds, theirIds;
    for (const auto& t : ours) ourIds.insert(t.id);
    for (const auto& t : theirs) theirIds.insert(t.id);

    std::vector<Trashed> out;
    for (const auto& t : ours) {
        bool inBase = baseTrash.contains(t.id);
        // Emptied from the trash (restored or purged) over there, and untouched here.
        if (inBase && !theirIds.contains(t.id)) continue;
        out.push_back(t);
    }
    for (const auto& t : theirs) {
        if (ourIds.contains(t.id) || baseTrash.contains(t.id)) continue;
        out.push_back(t);  // deleted over there since the sync point
    }
    sortTrash(out);
    return out;
}

std::vector<std::string> conflictCopies(const std::string& vaultPath) {
    fs::path vault(vaultPath);
    std::string own = asciiLower(vault.filename().string());
    std::string stem = own.substr(0, std::min(own.size(), own.rfind('.')));

    std::vector<std::string> out;
    std::error_code ec;
    fs::path dir = vault.parent_path().empty() ? fs::path(".") : vault.parent_path();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc)) continue;
        std::string name = asciiLower(it->path().filename().string());
        if (name == own || !name.ends_with(".json") || !name.starts_with(stem)) continue;
        if (name.size() <= stem.size() + 5) continue;  // nothing between the stem and ".json"
        std::string between = name.substr(stem.size(), name.size() - stem.size() - 5);
        if (std::string_view(" (-_").find(between[0]) == std::string_view::npos) continue;
        out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace zarn
