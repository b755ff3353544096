#include <gtest/gtest.h>

#include <filesystem>

#include "vault/scratch_env.h"
#include "vault/sync.h"

using namespace zarn;
using zarn::testing::TempDir;
using zarn::testing::writeText;
namespace fs = std::filesystem;

namespace {

Digest dig(uint8_t b) {
    Digest d{};
    d.fill(b);
    return d;
}

Entry login(const std::string& pw, const std::string& updated, std::vector<PwHistory> history = {}) {
    Entry e;
    e.password = pw;
    e.updated = updated;
    e.history = std::move(history);
    return e;
}

Trashed trashed(const std::string& id, const std::string& at) {
    Trashed t;
    t.id = id;
    t.name = "item " + id;
    t.deletedAt = at;
    return t;
}

}  // namespace

TEST(SyncStamp, SizeAndFullResolutionTime) {
    TempDir dir;
    std::string p = dir / "vault.json";
    EXPECT_FALSE(stampOf(p).second);
    EXPECT_FALSE(stampOf(dir.path().string()).second) << "a folder has no stamp";

    writeText(p, "12345");
    auto [a, ok] = stampOf(p);
    ASSERT_TRUE(ok);
    EXPECT_EQ(a.size, 5);

    // Same size, one nanosecond-scale tick later: still a different stamp.
    fs::last_write_time(p, a.mod + std::chrono::microseconds(1));
    EXPECT_NE(stampOf(p).first, a);
    fs::last_write_time(p, a.mod);
    EXPECT_EQ(stampOf(p).first, a);
    writeText(p, "123456");
    fs::last_write_time(p, a.mod);
    EXPECT_NE(stampOf(p).first, a) << "size alone differs";
}

// Every row of the three-way table; B, O, T are digests (0 = absent).
TEST(SyncMergePlan, EveryRowOfTheTable) {
    struct Row {
        const char* what;
        int b, o, t;
        std::optional<MergeStep> step;  // none: ours stays, not counted
    };
    const Row rows[] = {
        {"unchanged everywhere", 1, 1, 1, {}},
        {"only ours edited", 1, 2, 1, {}},
        {"only ours created", 0, 2, 0, {}},
        {"only ours deleted", 1, 0, 1, {}},
        {"only theirs edited", 1, 1, 3, MergeStep::takeTheirs},
        {"only theirs created", 0, 0, 3, MergeStep::takeTheirs},
        {"only theirs deleted", 1, 1, 0, MergeStep::deleteOurs},
        {"deleted on both sides", 1, 0, 0, {}},
        {"their edit undoes our deletion", 1, 0, 3, MergeStep::takeTheirs},
        {"our edit undoes their deletion", 1, 2, 0, {}},
        {"same edit on both sides", 1, 4, 4, {}},
        {"same creation on both sides", 0, 4, 4, {}},
        {"both edited", 1, 2, 3, MergeStep::newerOf},
        {"both created the name", 0, 2, 3, MergeStep::addTheirs},
    };
    for (const auto& r : rows) {
        std::map<std::string, Digest> b, o, t;
        if (r.b) b["Bank"] = dig(uint8_t(r.b));
        if (r.o) o["Bank"] = dig(uint8_t(r.o));
        if (r.t) t["Bank"] = dig(uint8_t(r.t));
        auto plan = mergePlan(b, o, t);
        if (!r.step) {
            EXPECT_TRUE(plan.empty()) << r.what;
        } else {
            ASSERT_EQ(plan.size(), 1u) << r.what;
            EXPECT_EQ(plan[0].first, "Bank");
            EXPECT_EQ(plan[0].second, *r.step) << r.what;
        }
    }
}

TEST(SyncFreeName, CountsFromTwoPastNamesOnEitherSide) {
    std::map<std::string, Entry> ours{{"Bank", {}}}, theirs{{"Bank", {}}};
    EXPECT_EQ(freeName(ours, theirs, "Bank"), "Bank (2)");
    ours["Bank (2)"] = {};
    EXPECT_EQ(freeName(ours, theirs, "Bank"), "Bank (3)");
    theirs["bank (3)"] = {};
    EXPECT_EQ(freeName(ours, theirs, "Bank"), "Bank (4)") << "names are unique without regard to case";
}

TEST(SyncNewerOf, LaterUpdatedWinsAndKeepsTheOtherPassword) {
    Entry o = login("ours-pw", "2026-12-18 10:00:00");
    Entry t = login("theirs-pw", "2026-12-18 10:00:05");
    Entry w = newerOf(o, t);
    EXPECT_EQ(w.password, "theirs-pw");
    ASSERT_FALSE(w.history.empty());
    EXPECT_EQ(w.history[0].password, "ours-pw");
    EXPECT_EQ(w.history[0].changedAt.size(), 19u);

    // A tie goes to ours.
    t.updated = o.updated;
    EXPECT_EQ(newerOf(o, t).password, "ours-pw");
    EXPECT_EQ(newerOf(o, t).history[0].password, "theirs-pw");

    // Nothing to keep: same password, an empty one, or one already in the history.
    t = login("theirs-pw", "2026-12-18 11:00:00", {{"ours-pw", "2026-12-01 00:00:00"}});
    EXPECT_EQ(newerOf(o, t).history.size(), 1u);
    EXPECT_TRUE(newerOf(login("", "1"), login("x", "2")).history.empty());
    EXPECT_TRUE(newerOf(login("x", "1"), login("x", "2")).history.empty());
}

TEST(SyncNewerOf, HistoryStaysWithinTenAndKeepsTheLosersEarlierPasswords) {
    std::vector<PwHistory> full;
    for (int i = 0; i < 10; ++i) full.push_back({"w" + std::to_string(i), "2026-12-0" + std::to_string(9 - i % 10) + " 00:00:00"});
    Entry w = newerOf(login("mine", "1"), login("theirs", "2", full));
    ASSERT_EQ(w.history.size(), 10u);
    EXPECT_EQ(w.history[0].password, "mine");
    EXPECT_EQ(w.history[9].password, "w8") << "the oldest entry falls off";

    // The loser changed its password twice since the winner's copy split off.
    Entry loser = login("l2", "1", {{"l1", "2026-12-10 00:00:00"}, {"shared", "2026-12-01 00:00:00"}});
    Entry winner = login("w1", "2", {{"shared", "2026-12-01 00:00:00"}});
    Entry m = newerOf(loser, winner);
    ASSERT_EQ(m.history.size(), 3u);
    EXPECT_EQ(m.history[0].password, "l2");
    EXPECT_EQ(m.history[1].password, "l1");
    EXPECT_EQ(m.history[2].password, "shared");
}

TEST(SyncTrash, FollowsTheOtherPcOnlyWhereOursIsUntouched) {
    // base: a, b; ours: a, c (b restored here); theirs: b, d (a emptied there).
    auto out = mergeTrash({"a", "b"}, {trashed("a", "2026-01-01 00:00:00"), trashed("c", "2026-03-01 00:00:00")},
                          {trashed("b", "2026-01-02 00:00:00"), trashed("d", "2026-02-01 00:00:00")});
    std::vector<std::string> ids;
    for (const auto& t : out) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "d"})) << "a dropped as there, b stays restored, c and d kept, newest first";

    // Ours and theirs both hold an entry: ours is kept.
    Trashed mine = trashed("e", "2026-04-01 00:00:00"), theirs = mine;
    theirs.name = "other";
    out = mergeTrash({}, {mine}, {theirs});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, mine.name);
}

TEST(SyncConflictCopies, FindsTheSyncAppsNamesOnly) {
    TempDir dir;
    for (const char* n : {"vault.json", "vault (1).json", "vault-LAPTOP.json", "Vault_old.json", "vault (conflicted copy).json",
                          "vaults.json", "settings.json", "vault.json.bak", "vault-old.txt", "vault.tmp.json"})
        writeText(dir.path() / n, "{}");
    fs::create_directories(dir.path() / "vault-folder.json");
    fs::create_directories(dir.path() / "backups");
    writeText(dir.path() / "backups" / "vault (2).json", "{}");

    auto copies = conflictCopies(dir / "vault.json");
    std::vector<std::string> names;
    for (const auto& c : copies) names.push_back(fs::path(c).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"Vault_old.json", "vault (1).json", "vault (conflicted copy).json", "vault-LAPTOP.json"}));
    EXPECT_EQ(fs::path(copies[0]).parent_path(), dir.path());

    EXPECT_TRUE(conflictCopies((dir.path() / "missing" / "vault.json").string()).empty());
}
