/*
 * Tests how two copies of a vault are brought together when several PCs write the same file. The
 * first half calls the merge helpers directly with small made-up digests, entries, trash lists and
 * files. The second half opens one file as two Vault objects that share nothing but that file: one
 * saves, the other syncs or saves, and the merged items, notices and backups are compared. Each
 * side's base and stamp decide what counts as changed, so the tests give every ordinary save a
 * file time of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "core/fake_clock.h"
#include "core/server.h"
#include "vault/kdf_test_seam.h"
#include "vault/scratch_env.h"
#include "vault/sync.h"

using namespace zarn;
using zarn::testing::TempDir;
using zarn::testing::writeText;
namespace fs = std::filesystem;

namespace {

// Fills the whole digest with one byte, so small numbers can stand for item contents: equal
// numbers mean the same content, different ones an edit.
itemDigest dig(uint8_t b) {
    itemDigest d{};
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
        std::map<std::string, itemDigest> b, o, t;
        // A zero leaves the name out of the map altogether; an absent item is a missing key, not a
        // digest of zeros.
        if (r.b) b["Bank"] = dig(uint8_t(r.b));
        if (r.o) o["Bank"] = dig(uint8_t(r.o));
        if (r.t) t["Bank"] = dig(uint8_t(r.t));
        auto plan = mergePlan(b, o, t);
        // A plan lists only what has to be done to our side, so a row where ours already stands
        // must give an empty plan, not a step that does nothing.
        if (!r.step) {
            EXPECT_TRUE(plan.empty()) << r.what;
        } else {
            ASSERT_EQ(plan.size(), 1u) << r.what;
            EXPECT_EQ(plan[0].first, "Bank");
            EXPECT_EQ(plan[0].second, *r.step) << r.what;
        }
    }
}

// The candidate has to be free in both maps, since both sets of items end up together. Here (2) is
// taken by ours and (3) by theirs, so the answer moves on to (4).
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
    // Only the shape is checked: a text like "2026-12-18 10:00:05" has 19 characters.
    EXPECT_EQ(w.history[0].changedAt.size(), 19u);

    // A tie goes to ours.
    t.updated = o.updated;
    EXPECT_EQ(newerOf(o, t).password, "ours-pw");
    EXPECT_EQ(newerOf(o, t).history[0].password, "theirs-pw");

    // Nothing to keep: same password, an empty one, or one already in the history.
    t = login("theirs-pw", "2026-12-18 11:00:00", {{"ours-pw", "2026-12-01 00:00:00"}});
    // The winner's history already holds "ours-pw", so it stays at one entry instead of listing
    // that password twice.
    EXPECT_EQ(newerOf(o, t).history.size(), 1u);
    EXPECT_TRUE(newerOf(login("", "1"), login("x", "2")).history.empty());
    EXPECT_TRUE(newerOf(login("x", "1"), login("x", "2")).history.empty());
}

TEST(SyncNewerOf, HistoryStaysWithinTenAndKeepsTheLosersEarlierPasswords) {
    std::vector<PwHistory> full;
    // Newest first: w0 has the latest date and w9 the earliest. Putting "mine" in front makes
    // eleven, so w9 is the one to go and w8 ends up last.
    for (int i = 0; i < 10; ++i) full.push_back({"w" + std::to_string(i), "2026-12-0" + std::to_string(9 - i % 10) + " 00:00:00"});
    Entry w = newerOf(login("mine", "1"), login("theirs", "2", full));
    ASSERT_EQ(w.history.size(), 10u);
    EXPECT_EQ(w.history[0].password, "mine");
    EXPECT_EQ(w.history[9].password, "w8") << "the oldest entry falls off";

    // The loser changed its password twice since the winner's copy split off.
    Entry loser = login("l2", "1", {{"l1", "2026-12-10 00:00:00"}, {"shared", "2026-12-01 00:00:00"}});
    Entry winner = login("w1", "2", {{"shared", "2026-12-01 00:00:00"}});
    Entry m = newerOf(loser, winner);
    // Both of the loser's own passwords go in, l2 as its current one and l1 from its history,
    // while "shared", held by both sides, appears once.
    ASSERT_EQ(m.history.size(), 3u);
    EXPECT_EQ(m.history[0].password, "l2");
    EXPECT_EQ(m.history[1].password, "l1");
    EXPECT_EQ(m.history[2].password, "shared");
}

// The first argument holds the identifiers both sides had at the last sync. It tells a removal
// from an addition: "a" is missing from theirs but was in the base, so it was removed there, while
// "c" is missing from both and so is new here.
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
    // A folder with a fitting name, and below it a fitting file inside backups, must both be
    // passed over: only plain files right beside the vault count.
    fs::create_directories(dir.path() / "vault-folder.json");
    fs::create_directories(dir.path() / "backups");
    writeText(dir.path() / "backups" / "vault (2).json", "{}");

    auto copies = conflictCopies(dir / "vault.json");
    std::vector<std::string> names;
    for (const auto& c : copies) names.push_back(fs::path(c).filename().string());
    // The names come in byte order: "V" sorts before "v", a space before "-", and "1" before "c".
    // The vault itself is not among its copies, and "vaults.json" and "vault.tmp.json" fail
    // because neither a space, "-" nor "_" follows "vault".
    EXPECT_EQ(names, (std::vector<std::string>{"Vault_old.json", "vault (1).json", "vault (conflicted copy).json", "vault-LAPTOP.json"}));
    EXPECT_EQ(fs::path(copies[0]).parent_path(), dir.path());

    EXPECT_TRUE(conflictCopies((dir.path() / "missing" / "vault.json").string()).empty());
}

TEST(SyncStamp, SizeAndFullResolutionTime) {
    TempDir dir;
    std::string p = dir / "vault.json";
    EXPECT_FALSE(stampOf(p));
    EXPECT_FALSE(stampOf(dir.path().string())) << "a folder has no stamp";

    writeText(p, "12345");
    auto a = stampOf(p);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size, 5);
    // Same size, a microsecond later: still a different stamp.
    fs::last_write_time(p, a->mod + std::chrono::microseconds(1));
    EXPECT_NE(*stampOf(p), *a);
    fs::last_write_time(p, a->mod);
    EXPECT_EQ(*stampOf(p), *a);
    writeText(p, "123456");
    fs::last_write_time(p, a->mod);
    EXPECT_NE(*stampOf(p), *a) << "size alone differs";
}

// ---- two PCs on one vault file ----------------------------------------------------------------

namespace {

constexpr std::string_view kPassword = "correct horse battery";

// With the error code, a missing backups folder gives an empty list instead of an exception. The
// names are sorted because a directory may be listed in any order.
std::vector<std::string> backupNames(const std::string& vaultPath, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(vaultPath).parent_path() / "backups", ec))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// "2027-01-01 00:00:00" plus n seconds: "updated" texts that sort in the order they are made.
std::string at(int n) {
    // Zero padding makes text order the same as time order. at(100) gives "2027-01-01 00:01:40"
    // and at(86400) gives "2027-01-02 00:00:00"; n has to stay within January's 31 days.
    char buf[32];
    std::snprintf(buf, sizeof buf, "2027-01-%02d %02d:%02d:%02d", 1 + n / 86400, n / 3600 % 24, n / 60 % 60, n % 60);
    return buf;
}

// Both vaults open the same file but keep their own items, base and stamp, so a change reaches the
// other side only through a save here and a sync or save there. Tests normally write through
// save() so that settle() follows; those that call Save() directly do so to check its result or to
// write a file under another name.
class TwoPCs : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir / "vault.json";
    std::shared_ptr<Vault> a, b;  // a is "this PC", b "the other PC"
    std::vector<std::chrono::milliseconds> waits;
    // Starts a day ahead, so a time handed out by settle() can't coincide with the time a real
    // write gets during the run.
    fs::file_time_type tick = fs::file_time_type::clock::now() + std::chrono::hours(24);

    // The hooks go in before the first vault is made, so its key derivation is already the cheap
    // one. The wait hook records each pause instead of sleeping, which lets tests count retries
    // without losing time.
    void SetUp() override {
        testseam::useCheapKdf();
        testseam::setSyncRetryWait([this](std::chrono::milliseconds d) { waits.push_back(d); });
        auto made = createVault(path, kPassword);
        ASSERT_TRUE(made) << made.error().msg;
        a = made->vault;
        // Settled before the second open, so that b reads the file with its final time and starts
        // with a matching stamp.
        settle(*a);
        b = open();
    }
    // The hook from SetUp holds a pointer to this fixture, and one test installs a lambda that
    // refers to its own locals. Putting a plain sleeping hook back keeps a later sync from calling
    // into objects that no longer exist.
    void TearDown() override {
        testseam::useCheapKdf(false);
        testseam::setSyncRetryWait([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    }

    // An empty p stands for the shared file. A failed open is reported but the test goes on, so
    // the result may be null.
    std::shared_ptr<Vault> open(const std::string& p = "", std::string_view pw = kPassword) {
        auto v = openVault(p.empty() ? path : p, pw);
        EXPECT_TRUE(v) << (v ? "" : v.error().msg);
        return v ? *v : nullptr;
    }

    // File times can be coarse: two writes of one size inside one tick look alike. Every write in
    // these tests gets a time of its own, and the writer's stamp follows, as if it had written then.
    void settle(Vault& v) {
        // Taken before the time is changed, to learn whether v was in step with the file. Only
        // then does its stamp follow; if someone else wrote last, the stamp stays old and v's next
        // sync still sees a change.
        auto before = stampOf(v.path);
        if (!before) return;
        tick += std::chrono::seconds(1);
        fs::last_write_time(v.path, tick);
        if (v.stamp == *before) v.stamp = *stampOf(v.path);
    }
    // A failed ASSERT leaves only this helper, not the calling test; the failure is recorded,
    // settle() is skipped and the test carries on.
    void save(Vault& v) {
        auto r = v.Save();
        ASSERT_TRUE(r) << r.error().msg;
        settle(v);
    }
    // ASSERT macros need a function returning void, so a failure is reported through EXPECT and
    // returns -1, which matches no count a test expects.
    int sync(Vault& v) {
        auto r = v.syncDisk();
        EXPECT_TRUE(r) << (r ? "" : r.error().msg);
        return r ? r->Changed : -1;
    }

    static Entry item(const std::string& pw, const std::string& notes, const std::string& updated) {
        Entry e;
        e.password = pw;
        e.notes = notes;
        e.created = at(0);
        e.updated = updated;
        return e;
    }
    // Inserting at the front keeps the trash newest first, which tests rely on when they read
    // front() or back(). The entry is copied before it is erased, and at() throws if the name is
    // not there.
    static void trash(Vault& v, const std::string& name, const std::string& id, const std::string& when) {
        v.Trash.insert(v.Trash.begin(), Trashed{id, name, v.Entries.at(name), when});
        v.Entries.erase(name);
    }
};

}  // namespace

// Each row of the merge table on its own item, all taken in by one sync; then the other PC
// takes the merged result back and both hold the same.
TEST_F(TwoPCs, EveryRowOfTheMergeTable) {
    // These ten items are the common starting point. Names that are created later, such as Bank
    // and Card, are left out on purpose so that both sides create them independently.
    for (const char* n : {"theirs-edit", "theirs-del", "both-del", "our-del-their-edit", "our-edit-their-del",
                          "same-edit", "both-edit-theirs-later", "both-edit-ours-later", "ours-edit", "Card (2)"})
        a->Entries[n] = item(std::string("pw-") + n, "base", at(1));
    save(*a);
    // The b from SetUp knew only an empty vault. Opened again, it has the ten items in its base,
    // so the erasures below count as deletions and the new texts as edits.
    b = open();

    // The other PC, saved first.
    b->Entries["theirs-edit"] = item("pw-t", "theirs", at(10));
    b->Entries["theirs-new"] = item("pw-new", "theirs", at(10));
    b->Entries.erase("theirs-del");
    b->Entries.erase("both-del");
    b->Entries["our-del-their-edit"] = item("pw-t2", "theirs", at(10));
    b->Entries.erase("our-edit-their-del");
    b->Entries["same-edit"] = item("pw-same", "same", at(10));
    b->Entries["both-edit-theirs-later"] = item("pw-theirs-later", "theirs", at(20));
    b->Entries["both-edit-ours-later"] = item("pw-theirs-earlier", "theirs", at(10));
    b->Entries["Bank"] = item("pw-bank-theirs", "theirs", at(10));
    // Both sides create Card while "Card (2)" already exists as an unrelated item, so their
    // version has to skip that name and land on "Card (3)".
    b->Entries["Card"] = item("pw-card-theirs", "theirs", at(10));
    save(*b);

    // This PC, in memory.
    a->Entries.erase("both-del");
    a->Entries.erase("our-del-their-edit");
    a->Entries["our-edit-their-del"] = item("pw-o", "ours", at(10));
    a->Entries["same-edit"] = item("pw-same", "same", at(10));
    a->Entries["both-edit-theirs-later"] = item("pw-ours-earlier", "ours", at(10));
    a->Entries["both-edit-ours-later"] = item("pw-ours-later", "ours", at(20));
    a->Entries["ours-edit"] = item("pw-ours", "ours", at(10));
    a->Entries["ours-new"] = item("pw-ours-new", "ours", at(10));
    a->Entries["Bank"] = item("pw-bank-ours", "ours", at(10));
    a->Entries["Card"] = item("pw-card-ours", "ours", at(10));

    // Nothing on this side has been saved yet: syncDisk merges the file into the edits held in
    // memory, and the file itself is written only by the save further down.
    auto r = a->syncDisk();
    ASSERT_TRUE(r) << r.error().msg;
    // theirs-edit, theirs-new, theirs-del, our-del-their-edit, both edits twice, Bank, Card.
    EXPECT_EQ(r->Changed, 8);
    EXPECT_EQ(r->Notice, "Synced 8 changes from another PC");

    const auto& E = a->Entries;
    EXPECT_EQ(E.at("theirs-edit").password, "pw-t");
    EXPECT_EQ(E.at("theirs-new").password, "pw-new");
    EXPECT_FALSE(E.contains("theirs-del"));
    EXPECT_FALSE(E.contains("both-del"));
    EXPECT_EQ(E.at("our-del-their-edit").password, "pw-t2") << "their edit undoes our deletion";
    EXPECT_EQ(E.at("our-edit-their-del").password, "pw-o") << "our edit undoes their deletion";
    EXPECT_EQ(E.at("same-edit").password, "pw-same");
    // Both sides made the very same edit, so there is no loser and no password to put in the
    // history.
    EXPECT_TRUE(E.at("same-edit").history.empty());
    EXPECT_EQ(E.at("both-edit-theirs-later").password, "pw-theirs-later");
    EXPECT_EQ(E.at("both-edit-theirs-later").history.at(0).password, "pw-ours-earlier");
    EXPECT_EQ(E.at("both-edit-ours-later").password, "pw-ours-later");
    EXPECT_EQ(E.at("both-edit-ours-later").history.at(0).password, "pw-theirs-earlier");
    EXPECT_EQ(E.at("ours-edit").password, "pw-ours");
    EXPECT_EQ(E.at("ours-new").password, "pw-ours-new");
    EXPECT_EQ(E.at("Bank").password, "pw-bank-ours");
    EXPECT_EQ(E.at("Bank (2)").password, "pw-bank-theirs");
    EXPECT_EQ(E.at("Card").password, "pw-card-ours");
    EXPECT_EQ(E.at("Card (2)").password, "pw-Card (2)") << "the taken name stays as it was";
    EXPECT_EQ(E.at("Card (3)").password, "pw-card-theirs");
    // Ten at the start, less theirs-del and both-del, leaves 8; theirs-new, ours-new, Bank, Bank
    // (2), Card and Card (3) bring it to 14.
    EXPECT_EQ(E.size(), 14u);

    // A second look at an unchanged file takes nothing in.
    EXPECT_EQ(sync(*a), 0);
    save(*a);
    // b already holds what it wrote: it takes in the five names this PC kept or added, Bank and
    // Card changed, and the histories newerOf filled.
    EXPECT_EQ(sync(*b), 9);
    // The nine were our-edit-their-del, ours-edit, ours-new, Bank (2) and Card (3), then Bank and
    // Card, then the two items edited on both sides.
    EXPECT_EQ(b->Entries, a->Entries);
    EXPECT_EQ(open()->Entries, a->Entries);
}

TEST_F(TwoPCs, SaveMergesBeforeWritingAndKeepsTheNotice) {
    b->Entries["From B"] = item("b", "", at(1));
    b->Entries["Also B"] = item("b2", "", at(1));
    save(*b);
    // This side has not synced since the other PC wrote, so the save has to take in both of its
    // items first. Writing straight away would drop them from the file; the three entries in the
    // fresh copy show that it didn't.
    a->Entries["From A"] = item("a", "", at(2));
    save(*a);
    EXPECT_EQ(a->notice, "Synced 2 changes from another PC");
    auto fresh = open();
    EXPECT_EQ(fresh->Entries.size(), 3u);

    // b has not seen "From A" yet, but its own save merges that in before writing. So this side
    // finds just one change, "Third", and its notice is added after the earlier one, which was not
    // cleared.
    b->Entries["Third"] = item("c", "", at(3));
    save(*b);
    save(*a);
    EXPECT_EQ(a->notice, "Synced 2 changes from another PC Synced 1 change from another PC");
}

TEST_F(TwoPCs, DeleteAgainstEditAndTheTrash) {
    a->Entries["Mail"] = item("m1", "", at(1));
    a->Entries["Shop"] = item("s1", "", at(1));
    a->Entries["Old"] = item("o1", "", at(1));
    trash(*a, "Old", "0000000000a1", at(2));
    save(*a);
    b = open();

    // There: Mail deleted, Shop deleted, the trashed Old restored. Here: Mail edited.
    trash(*b, "Mail", "0000000000b1", at(5));
    trash(*b, "Shop", "0000000000b2", at(6));
    // The two deletions above went in at the front, so back() is still the entry for Old. Taking
    // it out of the trash and putting it among the items is a restore.
    b->Entries["Old"] = b->Trash.back().entry;
    b->Trash.pop_back();
    save(*b);
    a->Entries["Mail"] = item("m2", "edited", at(4));
    save(*a);

    EXPECT_EQ(a->Entries.at("Mail").password, "m2") << "the edit wins over the deletion";
    EXPECT_FALSE(a->Entries.contains("Shop"));
    EXPECT_TRUE(a->Entries.contains("Old"));
    std::vector<std::string> ids;
    for (const auto& t : a->Trash) ids.push_back(t.id);
    // Mail's trash entry from the other PC arrives although the item itself survives here: items
    // and trash are merged separately. Old's entry was in the base and is gone there, so it goes
    // here too.
    EXPECT_EQ(ids, (std::vector<std::string>{"0000000000b2", "0000000000b1"})) << "newest first; restored one gone";

    // The other PC, syncing, gets the edited item back.
    EXPECT_GE(sync(*b), 1);
    EXPECT_EQ(b->Entries.at("Mail").password, "m2");
    EXPECT_EQ(b->Trash, a->Trash);
}

TEST_F(TwoPCs, IconsTheirsAddedOursKept) {
    // The other PC's icon for the shared site is dated later, yet ours must stay: a name that is
    // already present is not replaced, whatever the times say. Only sites missing here are added.
    a->Icons["both.example"] = siteIcon{{1}, at(1)};
    a->Icons["a.example"] = siteIcon{{2}, at(1)};
    b->Icons["both.example"] = siteIcon{{9}, at(9)};
    b->Icons["b.example"] = siteIcon{{3}, at(1)};
    save(*b);
    EXPECT_EQ(sync(*a), 0) << "icons are not counted";
    EXPECT_EQ(a->Icons.size(), 3u);
    EXPECT_EQ(a->Icons.at("both.example").png, crypto::Bytes{1});
    EXPECT_EQ(a->Icons.at("b.example").png, crypto::Bytes{3});
}

TEST_F(TwoPCs, KeysChangedThereAreTakenOverUnlessChangedHere) {
    // Changing the password or the recovery code writes the file by itself, so settle() follows
    // directly without a save. This side then takes the keys over with a count of 0, since only
    // items are counted.
    ASSERT_TRUE(b->ChangePassword("password on b"));
    settle(*b);
    auto code = b->NewRecoveryCode();
    ASSERT_TRUE(code);
    settle(*b);
    EXPECT_EQ(sync(*a), 0);
    EXPECT_TRUE(a->CheckMaster("password on b"));
    ASSERT_TRUE(a->recovery);
    EXPECT_EQ(a->recovery->key, b->recovery->key);

    // Both change it: this PC's save keeps its own copy, and the other PC then takes it.
    ASSERT_TRUE(b->ChangePassword("second on b"));
    settle(*b);
    ASSERT_TRUE(a->ChangePassword("password on a"));
    settle(*a);
    EXPECT_TRUE(a->CheckMaster("password on a"));
    EXPECT_TRUE(open(path, "password on a"));
    // b's own change was already written, so by its last sync point it has nothing pending; the
    // file's newer keys are then taken over, and "second on b" gives way to "password on a".
    sync(*b);
    EXPECT_TRUE(b->CheckMaster("password on a"));
}

// First the foreign vault can't be set aside and the sync has to fail with the file untouched;
// then the obstacle goes, and the same situation ends with the foreign file in backups and our own
// vault written back.
TEST_F(TwoPCs, FileReplacedByAnotherVault) {
    a->Entries["Mine"] = item("x", "", at(1));
    save(*a);
    TempDir elsewhere;
    auto other = createVault(elsewhere / "vault.json", "another password");
    ASSERT_TRUE(other);
    std::string foreign = zarn::testing::readText(elsewhere / "vault.json");

    // The other vault's copy cannot be kept: nothing is overwritten.
    zarn::testing::writeText(path, foreign);
    // A plain file with the folder's name keeps the backups folder from being made, which forces
    // the failure on any system without touching permissions.
    writeText(dir.path() / "backups", "a file where the folder should be");
    auto r = a->syncDisk();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().msg.starts_with("the vault file was replaced by a different vault and couldn't be kept: "))
        << r.error().msg;
    EXPECT_EQ(zarn::testing::readText(path), foreign);
    fs::remove(dir.path() / "backups");

    ASSERT_TRUE(a->Save());
    EXPECT_EQ(a->notice,
              "Your vault file was replaced by a different vault (maybe a backup restored on another PC). Zarn kept "
              "yours and moved the other one to the backups folder.");
    auto kept = backupNames(path, "other-vault-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].size(), std::string("other-vault-").size() + 17 + 5);
    EXPECT_EQ(zarn::testing::readText(dir.path() / "backups" / kept[0]), foreign);
    EXPECT_TRUE(open()->Entries.contains("Mine")) << "our vault is back in the file";
}

TEST_F(TwoPCs, UnreadableFileIsTriedFourTimesThenSetAside) {
    a->Entries["Mine"] = item("x", "", at(1));
    save(*a);
    // Written without settle(): the text is far shorter than a vault, so the size alone makes the
    // stamp differ.
    writeText(path, "{ half written");
    ASSERT_TRUE(a->Save());
    // Four reads have three pauses between them, 300 ms each. The exact match also shows that the
    // ordinary saves before this one did not wait at all.
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(300)));
    auto kept = backupNames(path, "unreadable-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(zarn::testing::readText(dir.path() / "backups" / kept[0]), "{ half written");
    EXPECT_TRUE(open()->Entries.contains("Mine"));

    // The sync app finishes writing during the first wait: merged, nothing set aside.
    b = open();
    b->Entries["From B"] = item("b", "", at(2));
    save(*b);
    std::string finished = zarn::testing::readText(path);
    writeText(path, "{ half");
    waits.clear();
    // The hook plays the sync app: it puts the complete file in place during the pause, so the
    // second read succeeds and only one wait is recorded.
    testseam::setSyncRetryWait([&](std::chrono::milliseconds d) {
        waits.push_back(d);
        writeText(path, finished);
    });
    save(*a);
    EXPECT_EQ(waits.size(), 1u);
    EXPECT_TRUE(a->Entries.contains("From B"));
    // Still the one copy set aside in the first part; a file that becomes readable in time leaves
    // nothing behind.
    EXPECT_EQ(backupNames(path, "unreadable-").size(), 1u);

    // Unreadable and no way to keep a copy: the save fails rather than overwrite it.
    testseam::setSyncRetryWait([](std::chrono::milliseconds) {});
    writeText(path, "{ broken");
    // Clearing the real folder first makes room for a plain file of that name, so no copy can be
    // kept and Save has to give up.
    fs::remove_all(dir.path() / "backups");
    writeText(dir.path() / "backups", "in the way");
    EXPECT_FALSE(a->Save());
    EXPECT_EQ(zarn::testing::readText(path), "{ broken");
}

TEST_F(TwoPCs, PingSyncsEveryTimeAndScansCopiesEveryThirtySeconds) {
    zarn::test::FakeClock clock;
    server s;
    s.clock = &clock;
    EXPECT_EQ(syncCheck(s).Changed, 0) << "locked: nothing";
    // Giving the server a vault is what unlocks it here; the check before this had none to sync.
    s.v = a;

    b->Entries["One"] = item("1", "", at(1));
    save(*b);
    auto r = syncCheck(s);
    EXPECT_EQ(r.Changed, 1);
    EXPECT_EQ(r.Notice, "Synced 1 change from another PC");

    for (const char* n : {"Two", "Three", "Four"}) b->Entries[n] = item(n, "", at(2));
    save(*b);
    r = syncCheck(s);
    EXPECT_EQ(r.Changed, 3);
    EXPECT_EQ(r.Notice, "Synced 3 changes from another PC");

    // A conflict copy appears; the last scan was just now.
    auto c = open();
    // With its path changed, c writes its whole content to a new file beside the vault, just as a
    // sync app's conflict copy would lie there. It was opened after b's save, so "In copy" is the
    // only item this side lacks.
    c->path = dir / "vault (1).json";
    c->Entries["In copy"] = item("c", "", at(3));
    ASSERT_TRUE(c->Save());
    clock.advance(std::chrono::seconds(29));
    EXPECT_EQ(syncCheck(s).Changed, 0);
    EXPECT_TRUE(fs::exists(c->path));

    // The other PC writes again too; both notices come in one answer.
    b->Entries["Five"] = item("5", "", at(4));
    save(*b);
    // 29 seconds were too few for another scan; 2 more make 31, past the thirty, so this check
    // looks for copies again.
    clock.advance(std::chrono::seconds(2));
    r = syncCheck(s);
    // One change comes from the shared file ("Five") and one from the copy ("In copy"); the counts
    // are added up while each notice keeps its own number.
    EXPECT_EQ(r.Changed, 2);
    EXPECT_EQ(r.Notice,
              "Synced 1 change from another PC Merged a copy of your vault that your sync app made when two PCs saved "
              "at once (1 change). The copy is in the backups folder.");
    EXPECT_FALSE(fs::exists(c->path));
    EXPECT_TRUE(a->Entries.contains("In copy"));
}

TEST_F(TwoPCs, ConflictCopiesMergedAndSetAside) {
    a->Entries["Shared"] = item("s0", "", at(1));
    a->Entries["Gone"] = item("g0", "", at(1));
    save(*a);

    // The sync app kept the other PC's save beside the file.
    b = open();
    // Saving under another name leaves the shared file as it was, so this side doesn't learn of
    // the laptop's edits until the copies are merged.
    b->path = dir / "vault-LAPTOP.json";
    b->Entries["Shared"] = item("s-laptop", "laptop", at(5));
    b->Entries["New there"] = item("n", "", at(5));
    b->Icons["laptop.example"] = siteIcon{{7}, at(5)};
    trash(*b, "Gone", "0000000000c1", at(4));  // also deleted there, under its own identifier
    ASSERT_TRUE(b->Save());

    auto c = open();
    c->path = dir / "vault (1).json";
    ASSERT_TRUE(c->Save());  // holds Gone, unchanged

    // Here, Gone is deleted; Shared edited earlier than on the laptop.
    trash(*a, "Gone", "0000000000a1", at(3));
    a->Entries["Shared"] = item("s-here", "here", at(2));
    a->Entries["Shared"].history = {{"s0", at(2)}};
    save(*a);

    // Not ours to merge: garbage, and a copy of another vault.
    writeText(dir.path() / "Vault_old.json", "not a vault");
    TempDir elsewhere;
    ASSERT_TRUE(createVault(elsewhere / "vault.json", "another password"));
    // Its name fits the pattern of a conflict copy, so it is its content that must keep it out: it
    // is a different vault with another password.
    fs::copy_file(elsewhere / "vault.json", dir.path() / "vault (conflicted copy).json");

    auto r = a->mergeConflicts();
    ASSERT_TRUE(r) << r.error().msg;
    // Gone is not counted, as it was already deleted here, and the copy "vault (1).json" brings no
    // change of its own. It is still one of the two merged copies in the notice.
    EXPECT_EQ(r->Changed, 2) << "Shared and New there";
    EXPECT_EQ(r->Notice,
              "Merged 2 copies of your vault that your sync app made when two PCs saved at once (2 changes). The "
              "copies are in the backups folder.");
    // The laptop's edit is from at(5) and ours from at(2), so the laptop's wins and our password
    // moves to the front of the history.
    EXPECT_EQ(a->Entries.at("Shared").password, "s-laptop");
    EXPECT_EQ(a->Entries.at("Shared").history.at(0).password, "s-here");
    EXPECT_TRUE(a->Entries.contains("New there"));
    EXPECT_FALSE(a->Entries.contains("Gone")) << "a copy of an item we deleted does not bring it back";
    EXPECT_EQ(a->Trash.size(), 2u) << "the laptop's trash entry joins ours";
    // The laptop deleted Gone at at(4), we did at at(3); the newer entry comes first. They have
    // different identifiers, so both are kept.
    EXPECT_EQ(a->Trash.front().id, "0000000000c1");
    EXPECT_TRUE(a->Icons.contains("laptop.example"));

    EXPECT_FALSE(fs::exists(dir / "vault-LAPTOP.json"));
    EXPECT_FALSE(fs::exists(dir / "vault (1).json"));
    EXPECT_TRUE(fs::exists(dir / "Vault_old.json"));
    EXPECT_TRUE(fs::exists(dir / "vault (conflicted copy).json"));
    auto merged = backupNames(path, "merged-");
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_TRUE(merged[0].ends_with("-vault (1).json")) << merged[0];
    EXPECT_EQ(merged[0].size(), std::string("merged-").size() + 17 + std::string("-vault (1).json").size());
    EXPECT_TRUE(merged[1].ends_with("-vault-LAPTOP.json"));

    auto fresh = open();
    EXPECT_EQ(fresh->Entries, a->Entries) << "the merge was saved";

    // What is left is skipped again, quietly.
    r = a->mergeConflicts();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Changed, 0);
    EXPECT_EQ(r->Notice, "");
}

// Covers the singular wording: one copy and one change give "a copy", "1 change" and "The copy
// is".
TEST_F(TwoPCs, OneConflictCopyWithOneChange) {
    auto c = open();
    c->path = dir / "vault-old.json";
    c->Entries["Only"] = item("o", "", at(1));
    ASSERT_TRUE(c->Save());
    auto r = a->mergeConflicts();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Notice,
              "Merged a copy of your vault that your sync app made when two PCs saved at once (1 change). The copy is "
              "in the backups folder.");
    EXPECT_EQ(backupNames(path, "merged-").size(), 1u);
}

// Two PCs make random creations, edits, deletions and pings on one file, in random order; every
// operation saves, as the item endpoints do. At the end both hold the same, the last write to
// every name is there, and no password either side ever set is lost.
TEST_F(TwoPCs, RandomInterleavingsLoseNoEdit) {
    const std::vector<std::string> pool{"Bank", "Mail", "Shop", "Wifi", "Code"};
    // A few seeds, among them ones where a PC edits an item twice while the other edits its stale
    // copy (the loser's earlier password must survive in the winner's history).
    for (unsigned seed : {1u, 2u, 3u, 28u, 37u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The same file serves every seed. This side ended the last round in step with it, so
        // emptying the lists counts as deleting everything; b is then opened afresh, or its old
        // items would still be in memory.
        a->Entries.clear();
        a->Trash.clear();
        save(*a);
        b = open();
        // The standard fixes the output of mt19937, and a plain remainder avoids the library's
        // distributions, whose results may differ. A seed thus makes the same choices everywhere.
        std::mt19937 rng(seed);
        auto pick = [&](size_t n) { return size_t(rng() % n); };

        // The clock goes up with each write, so no two updates tie and the later write is the
        // newer one. The counter makes every password and trash identifier unique.
        int clock = 100, counter = 0;
        struct Write {
            std::string pw, notes;
            bool deleted = false;
        };
        std::map<std::string, Write> last;
        std::map<std::string, int> sets;  // passwords set per name, kept below the history limit
        std::vector<std::string> passwords;

        for (int op = 0; op < 50; ++op) {
            Vault& v = pick(2) ? *a : *b;
            // Out of 100: 35 edits, 25 creations, 15 deletions and 25 pings. On an empty vault an
            // edit falls through to a creation, and a deletion to a ping.
            size_t kind = pick(100);
            std::vector<std::string> names;
            for (const auto& [n, e] : v.Entries) names.push_back(n);
            std::string pw = "pw" + std::to_string(++counter), notes = "notes" + std::to_string(counter);

            if (kind < 35 && !names.empty()) {  // edit, as the save endpoint does
                std::string name = names[pick(names.size())];
                // At most four passwords per name, counting both PCs, stays well under the ten a
                // history holds. A password missing at the end was then lost by a merge, not
                // trimmed away.
                if (sets[name] >= 4) continue;
                Entry& e = v.Entries.at(name);
                e.history.insert(e.history.begin(), PwHistory{e.password, at(clock)});
                if (e.history.size() > 10) e.history.resize(10);
                e.password = pw;
                e.notes = notes;
                e.updated = at(++clock);
                ++sets[name];
                passwords.push_back(pw);
                last[name] = {pw, notes};
                save(v);
            } else if (kind < 60) {  // create
                // The other PC may already have this name without v knowing. The save then keeps
                // v's item under it and moves the other one to a name like "Bank (2)", which later
                // edits and deletions can pick as well.
                std::string name = pool[pick(pool.size())];
                if (v.Entries.contains(name) || sets[name] >= 4) continue;
                v.Entries[name] = item(pw, notes, at(++clock));
                ++sets[name];
                passwords.push_back(pw);
                last[name] = {pw, notes};
                save(v);
            } else if (kind < 75 && !names.empty()) {  // delete to the trash
                std::string name = names[pick(names.size())];
                char id[16];
                // Twelve hex digits, for example counter 26 gives "00000000001a"; with the closing
                // zero that is 13 of the 16 bytes.
                std::snprintf(id, sizeof id, "%012x", unsigned(counter));
                trash(v, name, id, at(++clock));
                last[name] = {"", "", true};
                save(v);
            } else {
                sync(v);  // a ping
            }
        }
        // The order matters: a writes its state, b merges that and writes the result, and a then
        // reads what b added. Without the last step a could lack what b's save brought in.
        save(*a);
        save(*b);
        sync(*a);

        EXPECT_EQ(a->Entries, b->Entries);
        EXPECT_EQ(a->Trash, b->Trash);
        EXPECT_EQ(open()->Entries, a->Entries);

        for (const auto& [name, w] : last) {
            if (w.deleted) continue;  // a deletion may lose to an edit made meanwhile
            auto it = a->Entries.find(name);
            ASSERT_NE(it, a->Entries.end()) << name;
            EXPECT_EQ(it->second.password, w.pw) << name;
            EXPECT_EQ(it->second.notes, w.notes) << name;
        }

        std::set<std::string> kept;
        // A password counts as kept wherever it can still be found: as the current one, in a
        // history, or inside a trashed item, which takes its history along.
        auto collect = [&](const Entry& e) {
            kept.insert(e.password);
            for (const auto& h : e.history) kept.insert(h.password);
        };
        for (const auto& [n, e] : a->Entries) collect(e);
        for (const auto& t : a->Trash) collect(t.entry);
        for (const auto& pw : passwords) EXPECT_TRUE(kept.contains(pw)) << pw << " was lost";
    }
}

// The sync point's digests are SHA-256 of each item exactly as the payload holds it, so an
// unchanged item never looks changed.
TEST_F(TwoPCs, DigestsAreOfThePayloadBytes) {
    // The line break, the quotes and the accented letter need care in JSON, and the tags are out
    // of order, so any difference between how an entry is hashed and how it is stored would show.
    Entry e = item("pw", "line\nwith \"quotes\" and é", at(1));
    e.tags = {"b", "a"};
    e.extra = {{"totp", "x"}, {"codes", "y"}};
    a->Entries["Item"] = e;
    save(*a);
    auto file = readVaultFile(path);
    ASSERT_TRUE(file);
    // Decrypts the file directly with the vault's key, so the comparison uses the item as it was
    // really written and not a copy from memory.
    auto data = decryptData(a->dek, *file, payloadAAD(file->version));
    ASSERT_TRUE(data);
    std::string stored = storedJSON(data->items.at("Item"));
    auto sum = crypto::sha256(crypto::view(stored));
    ASSERT_TRUE(sum);
    itemDigest expect{};
    std::copy(sum->begin(), sum->end(), expect.begin());
    // The digest must agree in three places: computed from the entry in memory, recorded in the
    // base by the save, and rebuilt by a fresh open.
    EXPECT_EQ(entrySum(a->Entries.at("Item")), expect);
    EXPECT_EQ(a->base.at("Item"), expect);
    EXPECT_EQ(open()->base, a->base);
}
