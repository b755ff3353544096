/*
 * Checks how vaults that share one file through a sync app are told apart and merged. The first
 * tests take the parts alone: recognising conflict copies by file name, edit stamps that sort as
 * text, and file stamps made of size and time. The TwoPCs tests then open one vault file as two
 * objects, a and b, whose one link is the disk: one side saves, or the test writes the file as a
 * sync app would, and the other takes it in with syncDisk or mergeConflicts. Modification times
 * are set by hand after such writes, because a vault notices a changed file by its stamp.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "api/fake_clock.h"
#include "api/server.h"
#include "desktop/files.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/scratch_env.h"
#include "vault/sync.h"

using namespace zarn;
using zarn::testing::TempDir;
using zarn::testing::writeText;
namespace fs = std::filesystem;

namespace {

// A format-4 vault file holding `payload`, as Zarn wrote them before items had ids.
void writeFormatFour(const std::string& path, const Vault& like, const std::string& payload) {
    // The payload is sealed under the DEK of `like` and its key copies are reused, so the password
    // of `like` opens the result. The associated data has to name version 4 as the version field
    // does, or the payload would not open.
    vaultFile f;
    f.version = 4;
    f.master = like.master;
    f.recovery = like.recovery;
    f.nonce = crypto::Bytes(12, 9);
    f.ciphertext = crypto::aesGcmSeal(like.DEK(), f.nonce, crypto::view(payload), crypto::view(payloadAAD(4))).value();
    writeText(path, serializeVaultFile(f));
}

}  // namespace

// One row for each sync app's way of naming the copy it keeps, and names that are not copies.
TEST(SyncConflictCopies, OneRowPerSyncApp) {
    struct Row {
        const char* name;
        const char* app;  // nullptr: not a conflict copy
    } rows[] = {
        {"vault.sync-conflict-20270101-013756-HNM3TRU.json", "Syncthing"},
        {"vault (conflicted copy 2027-01-01).json", "Dropbox"},
        {"vault (Anna's conflicted copy 2027-01-01).json", "Dropbox"},
        {"vault (conflicted copy 2027-01-01 013756).json", "Nextcloud or ownCloud"},
        {"vault-LAPTOP.json", "OneDrive"},
        {"vault-DESKTOP-7Q2L1.json", "OneDrive"},
        {"vault(1).json", "Google Drive"},
        {"vault (2).json", "Google Drive"},
        {"vault.Conflict.json", "Resilio Sync"},
        {"vault.Conflict2.json", "Resilio Sync"},
        {"vault (SFConflict anna@example.com 2027-01-01-01-37-56).json", "Seafile"},
        {"vault 2.json", "iCloud Drive"},
        {"vault.zarn-unsaved-0123456789abcdef.json", "Zarn"},
        {"Vault_old.json", "another copy"},
        {"vault.json", nullptr},
        {"vaults.json", nullptr},
        {"vault.json.tmp", nullptr},
        {".syncthing.vault.json.tmp", nullptr},
        {"settings.json", nullptr},
        {"vault.bak.json", nullptr},
    };
    // Classifies by name alone, with no file on disk. On a mismatch the row's name is printed,
    // since a loop failure would otherwise not say which row broke.
    for (const auto& r : rows) {
        auto app = conflictApp("vault.json", r.name);
        if (r.app) EXPECT_EQ(app.value_or("none"), r.app) << r.name;
        else EXPECT_FALSE(app) << r.name << " taken for " << app.value_or("");
    }

    // The same names now become real files, so the folder scan has to agree with the name check.
    // Their content is just "{}", so a copy is listed without being a readable vault.
    TempDir dir;
    for (const auto& r : rows) writeText(dir.path() / r.name, "{}");
    fs::create_directories(dir.path() / "vault (3).json");  // a folder is never a copy
    auto copies = conflictCopies((dir.path() / "vault.json").string());
    // 14 of the 20 rows name an app, so 14 paths are expected; the six nullptr rows and the folder
    // must not add to them.
    size_t expected = std::count_if(std::begin(rows), std::end(rows), [](const Row& r) { return r.app != nullptr; });
    EXPECT_EQ(copies.size(), expected);
    EXPECT_TRUE(std::is_sorted(copies.begin(), copies.end()));
    // A folder that does not exist gives an empty list instead of an exception.
    EXPECT_TRUE(conflictCopies((dir.path() / "missing" / "vault.json").string()).empty());
}

// Stamps are compared as plain strings, so the order of two edits is the text order of their
// stamps.
TEST(SyncStampClock, LaterThanTheWallClockAndEveryStampSeen) {
    stampClock c;
    int64_t wall = 1'800'000'000'000;
    // The wall clock stands still until the test moves it, so s1 and s2 fall in one millisecond
    // and time alone cannot order them.
    c.wallMs = [&] { return wall; };
    std::string s1 = c.next(), s2 = c.next();
    EXPECT_LT(s1, s2) << "same millisecond: the counter orders them";
    EXPECT_EQ(stampMs(s1), wall);
    stampClock other;
    other.wallMs = [&] { return wall + 300000; };  // five minutes ahead
    std::string ahead = other.next();
    // c's own wall clock stays 300000 ms behind, so s3 can sort after `ahead` only because observe
    // moved c forward.
    c.observe(ahead);
    std::string s3 = c.next();
    EXPECT_GT(s3, ahead) << "an edit made after seeing another wins over it";
    // The parts add up to 39 characters. A constant length matters for text order: as text, an
    // unpadded 10 would sort before 9.
    EXPECT_EQ(s3.size(), 15 + 1 + 6 + 1 + 16);
    // Text that does not parse must neither stop the clock nor set it back, so the next stamp
    // still sorts after s3.
    c.observe("not a stamp");
    EXPECT_GT(c.next(), s3);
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
    ASSERT_TRUE(setFileModTime(p, a->mod + std::chrono::microseconds(1)));
    EXPECT_NE(*stampOf(p), *a);
    // Putting the old time back makes the stamps equal again, so rewriting the time leaves no
    // other trace in the stamp.
    ASSERT_TRUE(setFileModTime(p, a->mod));
    EXPECT_EQ(*stampOf(p), *a);
    writeText(p, "123456");
    // The write also changed the time, so the time is reset first. That leaves 6 bytes against 5
    // as the one difference.
    ASSERT_TRUE(setFileModTime(p, a->mod));
    EXPECT_NE(*stampOf(p), *a) << "size alone differs";
}

// ---- two PCs on one vault file ----------------------------------------------------------------

namespace {

constexpr std::string_view kPassword = "correct horse battery";

// Sorted names of the files in the vault's "backups" folder that start with the prefix. With the
// error code passed in, a folder that does not exist yet yields an empty list, so tests can assert
// that no backup was made.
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
    // Zero padding keeps text order equal to time order. For n = 90061 this gives "2027-01-02
    // 01:01:01": one day, one hour, one minute and one second past the start. Values must stay
    // within 31 days, as the month never advances.
    char buf[32];
    std::snprintf(buf, sizeof buf, "2027-01-%02d %02d:%02d:%02d", 1 + n / 86400, n / 3600 % 24, n / 60 % 60, n % 60);
    return buf;
}

// Holds one vault file opened twice. Neither object sees the other's memory, so a change travels
// only when one side writes the file and the other reads it.
class TwoPCs : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir / "vault.json";
    std::shared_ptr<Vault> a, b;  // a is "this PC", b "the other PC"
    // Filled by the hook set in SetUp: retries record the wait they ask for instead of sleeping,
    // so a test can count them and still run fast.
    std::vector<std::chrono::milliseconds> waits;
    // Starts a day ahead, so a settled time cannot equal the time an ordinary write gets now.
    // settle moves it on by one second per call.
    fs::file_time_type tick = fs::file_time_type::clock::now() + std::chrono::hours(24);

    // The cheap key derivation must be on before createVault derives its first keys. The file is
    // settled before b opens it, so b loads a file whose time no longer moves.
    void SetUp() override {
        testseam::useCheapKdf();
        testseam::setSyncRetryWait([this](std::chrono::milliseconds d) { waits.push_back(d); });
        auto made = createVault(path, kPassword);
        ASSERT_TRUE(made) << made.error().msg;
        a = made->vault;
        settle(*a);
        b = open();
    }
    // Both hooks outlive the fixture. The retry hook captures `this`, so leaving it in place would
    // let later code call into a destroyed object.
    void TearDown() override {
        testseam::useCheapKdf(false);
        testseam::setSyncRetryWait([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    }

    // Opens the shared file unless another path is given. A failure is recorded but the test runs
    // on with a null pointer, so callers that go on to use the vault should expect that.
    std::shared_ptr<Vault> open(const std::string& p = "", std::string_view pw = kPassword) {
        auto v = openVault(p.empty() ? path : p, pw);
        EXPECT_TRUE(v) << (v ? "" : v.error().msg);
        return v ? *v : nullptr;
    }

    // File times can be coarse: two writes of one size inside one tick look alike. Every write in
    // these tests gets a time of its own, and the writer's stamp follows, as if it had written then.
    void settle(Vault& v) {
        // The stamp is read before the time moves, to tell whether v already knew this file. If
        // so, v follows to the new time and sees no change. If not, its stamp stays behind. Tests
        // that write the file directly call settle(*b) for the new time alone, and a, which is not
        // touched, then finds a stamp it does not know.
        auto before = stampOf(v.path);
        if (!before) return;
        tick += std::chrono::seconds(1);
        ASSERT_TRUE(setFileModTime(v.path, tick));
        if (v.stamp == *before) v.stamp = *stampOf(v.path);
    }
    // The assertion leaves this helper, not the calling test, so a failed save is reported while
    // the test continues.
    void save(Vault& v) {
        auto r = v.Save();
        ASSERT_TRUE(r) << r.error().msg;
        settle(v);
    }
    // Returns how many changes v took in, or -1 on failure, so that a failed sync is never read as
    // "nothing changed".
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
    // The newest deletion goes to the front of the list. The entry is copied into the trash before
    // it is erased, and `at` throws if no item has that name.
    static void trash(Vault& v, const std::string& name, const std::string& id, const std::string& when) {
        v.Trash.insert(v.Trash.begin(), Trashed{id, name, v.Entries.at(name), when});
        v.Entries.erase(name);
    }
};

}  // namespace


TEST_F(TwoPCs, AddsEditsAndDeletionsTravelAndAreCounted) {
    a->Entries["Edit me"] = item("e0", "", at(1));
    a->Entries["Trash me"] = item("t0", "", at(1));
    save(*a);
    // The b from SetUp loaded the vault before these two items existed. Reopening gives it both as
    // its starting point, so what follows counts as an edit and a deletion.
    b = open();
    b->Entries["New"] = item("n", "", at(2));
    b->Entries["Edit me"].password = "e1";
    trash(*b, "Trash me", "0000000000b1", at(2));
    save(*b);

    auto r = a->syncDisk();
    ASSERT_TRUE(r) << r.error().msg;
    // One new item, one changed password and one item moved to trash make 3, matching the three
    // parts of the notice.
    EXPECT_EQ(r->Changed, 3);
    EXPECT_EQ(r->Notice, "Synced from another PC: 1 added, 1 changed, 1 moved to trash.");
    EXPECT_EQ(a->Entries.at("Edit me").password, "e1");
    EXPECT_EQ(a->Entries.at("Edit me").history.at(0).password, "e0") << "the older password stays findable";
    EXPECT_TRUE(a->Entries.contains("New"));
    ASSERT_EQ(a->Trash.size(), 1u);
    EXPECT_EQ(a->Trash[0].name, "Trash me");
    EXPECT_EQ(sync(*a), 0) << "merging the same file again changes nothing";
}

TEST_F(TwoPCs, ConcurrentEditsKeepTheLaterAndWhatTheOtherTyped) {
    a->Entries["Bank"] = item("p0", "", at(1));
    save(*a);
    b = open();
    // The two orders are set against each other: b's clock is far ahead, while its "updated" text
    // at(2) is earlier than a's at(9). Only a merge that goes by the clock lets "from-b" win.
    b->clock.wallMs = [] { return int64_t(4'000'000'000'000); };  // b edits later
    a->Entries["Bank"].password = "from-a";
    a->Entries["Bank"].notes = "a's notes";
    a->Entries["Bank"].url = "https://a.example";
    a->Entries["Bank"].updated = at(9);  // local "updated" times do not decide
    save(*a);
    // b never saw a's edit: the sync app kept b's file.
    std::string aFile = zarn::testing::readText(path);
    b->Entries["Bank"].password = "from-b";
    b->Entries["Bank"].username = "b-user";
    b->Entries["Bank"].updated = at(2);
    ASSERT_TRUE(b->Save());
    settle(*b);

    ASSERT_GE(sync(*a), 1);
    const Entry& bank = a->Entries.at("Bank");
    EXPECT_EQ(bank.password, "from-b");
    EXPECT_EQ(bank.username, "b-user");
    std::vector<std::string> pws;
    // Collects the passwords without regard to position, as the place of "from-a" in the history
    // is not part of what is promised here.
    for (const auto& h : bank.history) pws.push_back(h.password);
    EXPECT_NE(std::find(pws.begin(), pws.end(), "from-a"), pws.end()) << "the loser's password went to history";
    bool notesKept = std::any_of(bank.versions.begin(), bank.versions.end(), [](const itemVersion& v) {
        return v.notes == "a's notes" && v.url == "https://a.example";
    });
    EXPECT_TRUE(notesKept) << "the loser's other fields are kept as a version";

    // b takes in a's file later: both end the same, whichever order they met in.
    writeText(dir / "vault (1).json", aFile);
    ASSERT_TRUE(b->mergeConflicts());
    // Read back from disk, so the merge must have been written out and not just held in b's
    // memory.
    auto fresh = open();
    EXPECT_EQ(fresh->Entries.at("Bank"), a->Entries.at("Bank"));
}

TEST_F(TwoPCs, TwoItemsOfOneNameStayTwo) {
    // Opened before a adds its item, so the two "New" items are made independently and share
    // nothing but the name.
    b = open();
    a->Entries["New"] = item("pa", "", at(1));
    a->Entries["New"].username = "ann";
    save(*a);
    std::string aFile = zarn::testing::readText(path);
    b->Entries["New"] = item("pb", "", at(1));
    b->Entries["New"].username = "bob";
    // With its stamp set to the current file, b takes the disk for what it last saw, and Save
    // writes b's state without noticing a's item.
    b->stamp = *stampOf(path);  // b never saw a's file: the sync app replaced it
    ASSERT_TRUE(b->Save());
    settle(*b);
    writeText(dir / "vault.sync-conflict-20270101-013756-HNM3TRU.json", aFile);

    // The main file brings in b's item first. The conflict copy then holds a's own item, which a
    // already has, so it must not become a third one.
    ASSERT_TRUE(a->syncDisk());
    auto r = a->mergeConflicts();
    ASSERT_TRUE(r);
    std::set<std::string> users;
    for (const auto& [name, e] : a->Entries) users.insert(name + "=" + e.username);
    EXPECT_EQ(users.size(), 2u);
    EXPECT_TRUE(a->Entries.contains("New") && a->Entries.contains("New (2)"));
    // Which user keeps the plain name is left open. The test asks only that both survive under
    // different names.
    EXPECT_EQ(users, (std::set<std::string>{"New=" + a->Entries.at("New").username,
                                            "New (2)=" + a->Entries.at("New (2)").username}));
    EXPECT_NE(a->Entries.at("New").username, a->Entries.at("New (2)").username);
    // Once its content is merged the copy is removed, so it is not offered again.
    EXPECT_FALSE(fs::exists(dir / "vault.sync-conflict-20270101-013756-HNM3TRU.json"));
}

TEST_F(TwoPCs, AnOlderCopyOverANewerOneUndoesNothing) {
    a->Entries["Keep"] = item("k0", "", at(1));
    a->Entries["Drop"] = item("d0", "", at(1));
    save(*a);
    // This text still has Keep with "k0" and Drop as a live item, and knows nothing of Added.
    std::string older = zarn::testing::readText(path);
    a->Entries["Keep"].password = "k1";
    a->Entries["Added"] = item("x", "", at(2));
    trash(*a, "Drop", "0000000000a1", at(2));
    save(*a);

    writeText(path, older);  // what a sync app does when the older copy looks newer to it
    settle(*b);
    auto r = a->syncDisk(true);
    ASSERT_TRUE(r) << r.error().msg;
    // Changed counts what the sync altered in a. Here a was already ahead, so it is 0 even though
    // the file on disk is rewritten.
    EXPECT_EQ(r->Changed, 0);
    auto fresh = open();
    EXPECT_EQ(fresh->Entries.at("Keep").password, "k1") << "written back at once";
    EXPECT_TRUE(fresh->Entries.contains("Added"));
    EXPECT_FALSE(fresh->Entries.contains("Drop"));
    ASSERT_EQ(fresh->Trash.size(), 1u);
}

TEST_F(TwoPCs, AnItemMissingFromACopyIsNotDeleted) {
    save(*a);
    // Saved before "Only here" exists, to serve later as the file that b believes it last read.
    std::string before = zarn::testing::readText(path);
    a->Entries["Only here"] = item("o", "", at(1));
    save(*a);
    b = open();
    b->Entries.erase("Only here");  // as if b's copy never held it...
    b->base.clear();                // ...and never saw it
    b->Entries["There"] = item("t", "", at(1));
    // The file goes back to the text without the item and b's stamp is matched to it, so b saves
    // without meeting "Only here" on disk.
    writeText(path, before);
    b->stamp = *stampOf(path);
    ASSERT_TRUE(b->Save());
    settle(*b);
    ASSERT_TRUE(a->syncDisk(true));
    EXPECT_TRUE(a->Entries.contains("Only here"));
    EXPECT_TRUE(a->Entries.contains("There"));
    // An empty trash shows that the absence was not read as a deletion.
    EXPECT_TRUE(a->Trash.empty());
}

TEST_F(TwoPCs, KeyCopiesFromAnotherPcOnlyWhenSound) {
    // A password change rewrites the key copies while the items stay the same, so this sync is
    // about keys alone.
    ASSERT_TRUE(b->ChangePassword("changed on b"));
    settle(*b);
    auto r = a->syncDisk();
    ASSERT_TRUE(r);
    EXPECT_NE(r->Notice.find("changed on another PC"), std::string::npos) << r->Notice;
    EXPECT_TRUE(a->CheckMaster("changed on b"));

    // A damaged master copy around an intact payload is refused, and ours stays usable.
    struct Damage {
        // Pairs a label for failure messages with one change to the master key copy. The first
        // three put a number out of range and the last empties the salt, while the flipped bit
        // keeps each length and number valid.
        const char* what;
        std::function<void(wrappedKey&)> hurt;
    } damages[] = {
        {"huge passes", [](wrappedKey& w) { w.iterations = 4294967295; }},
        {"huge memory", [](wrappedKey& w) { w.memoryKiB = 4294967295u; }},
        {"no threads", [](wrappedKey& w) { w.threads = 0; }},
        {"flipped bit", [](wrappedKey& w) { w.key[5] ^= 1; }},
        {"empty salt", [](wrappedKey& w) { w.salt.clear(); }},
    };
    for (const auto& d : damages) {
        // A new password per round gives a a master copy it does not hold yet, which the test then
        // damages on disk. The payload is left as b wrote it.
        ASSERT_TRUE(b->ChangePassword(std::string("again on b ") + d.what));
        auto f = readVaultFile(path).value();
        d.hurt(*f.master);
        writeText(path, serializeVaultFile(f));
        settle(*b);
        auto got = a->syncDisk();
        // The sync itself succeeds: a bad key copy is reported in the notice and does not block
        // the items.
        ASSERT_TRUE(got) << d.what;
        EXPECT_NE(got->Notice.find("damaged key data"), std::string::npos) << d.what << ": " << got->Notice;
        EXPECT_TRUE(a->CheckMaster("changed on b")) << d.what;
        save(*a);
        EXPECT_TRUE(open("", "changed on b")) << d.what << ": the file holds our sound copy again";
        // b still remembers this round's password, which the file no longer holds after a's save.
        // It is reopened so the next round starts from the same state on both sides.
        b = open("", "changed on b");
        ASSERT_TRUE(b);
    }
}

TEST_F(TwoPCs, ANewerFormatIsNeverOverwritten) {
    auto f = readVaultFile(path).value();
    std::string text = serializeVaultFile(f);
    // The 11 characters replaced are "version":5 with its quotes, so nothing but the number
    // differs. The rest stays a valid format-5 file, and the version alone must stop the save.
    text.replace(text.find("\"version\":5"), 11, "\"version\":6");
    writeText(path, text);
    settle(*b);
    auto r = a->syncDisk();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Notice, "This vault was saved by a newer Zarn on another PC. Update Zarn to keep editing.");
    a->Entries["X"] = item("x", "", at(1));
    auto s = a->Save();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, ErrKind::newerVault);
    // Compared byte by byte: the refused save must leave the newer file exactly as it was.
    EXPECT_EQ(zarn::testing::readText(path), text);
    EXPECT_EQ(a->syncDisk()->Notice, "") << "said once";
}

TEST_F(TwoPCs, AHalfWrittenFileIsWaitedForNotOverwritten) {
    b->Entries["From b"] = item("b", "", at(1));
    save(*b);
    std::string full = zarn::testing::readText(path);
    writeText(path, full.substr(0, full.size() / 2));  // the sync app is half way through
    settle(*b);

    a->Entries["From a"] = item("a", "", at(2));
    // Save reports success although the vault file is left alone, because the change is kept in
    // the file at pendingPath until the vault file can be read again.
    auto s = a->Save();
    ASSERT_TRUE(s) << s.error().msg;
    EXPECT_EQ(waits.size(), 3u) << "four reads, three waits";
    EXPECT_EQ(zarn::testing::readText(path), full.substr(0, full.size() / 2)) << "not overwritten";
    EXPECT_TRUE(fs::exists(a->pendingPath()));
    EXPECT_NE(a->notice.find("saved your change beside it"), std::string::npos) << a->notice;

    writeText(path, full);  // the sync app finished
    settle(*b);
    // With the file whole again, this sync joins b's items with a's waiting change, writes both,
    // and removes the pending file.
    auto r = a->syncDisk(true);
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_FALSE(fs::exists(a->pendingPath()));
    auto fresh = open();
    EXPECT_TRUE(fresh->Entries.contains("From a"));
    EXPECT_TRUE(fresh->Entries.contains("From b"));
    // A file that recovers in time is not treated as broken, so no "unreadable-" backup is made.
    EXPECT_TRUE(backupNames(path, "unreadable-").empty());
}

TEST_F(TwoPCs, AFileUnreadableForAMinuteIsKeptThenReplaced) {
    int64_t wall = 1'900'000'000'000;
    // The minute is measured on this clock, so the test can let it pass without sleeping.
    a->clock.wallMs = [&] { return wall; };
    writeText(path, "{\"version\":5,\"nonce\":");
    settle(*b);
    a->Entries["A"] = item("a", "", at(1));
    ASSERT_TRUE(a->Save());
    EXPECT_TRUE(fs::exists(a->pendingPath()));
    // 61000 ms is just past the minute. Before this step the broken file is left in place and the
    // change waits beside it; after it the broken text moves to a backup and a's state takes its
    // place.
    wall += 61000;
    auto r = a->syncDisk(true);
    EXPECT_TRUE(backupNames(path, "unreadable-").size() == 1u);
    EXPECT_FALSE(fs::exists(a->pendingPath()));
    EXPECT_TRUE(open()->Entries.contains("A"));
}

TEST_F(TwoPCs, AnotherVaultOrADamagedPayload) {
    // Our key copies around a payload that no longer opens: damage, not another vault.
    auto f = readVaultFile(path).value();
    // One flipped bit makes the AES-GCM check fail while master and recovery are still a's own.
    // That must end in an error, not in setting the file aside as a stranger's vault.
    f.ciphertext[7] ^= 1;
    writeText(path, serializeVaultFile(f));
    settle(*b);
    EXPECT_FALSE(a->syncDisk());
    EXPECT_TRUE(backupNames(path, "other-vault-").empty());

    TempDir elsewhere;
    ASSERT_TRUE(createVault(elsewhere / "vault.json", "another password"));
    writeText(path, zarn::testing::readText(elsewhere / "vault.json"));
    settle(*b);
    auto r = a->syncDisk();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Notice, otherVaultNotice);
    EXPECT_EQ(backupNames(path, "other-vault-").size(), 1u);
    // Opens with kPassword, which the other vault was not made with, so a's vault must be back at
    // this path.
    EXPECT_TRUE(open());
}

TEST_F(TwoPCs, AnOldFileUpgradedOnTwoPCsKeepsOneIdentityPerItem) {
    std::string payload =
        R"({"items":{"Bank":{"username":"u","password":"p","url":"","notes":"","created":"2025-01-01 10:00:00","updated":"2025-01-02 10:00:00"},)"
        R"("Mail":{"username":"m","password":"q","url":"","notes":"","created":"2025-01-01 10:00:00","updated":"2025-01-02 10:00:00"}}})";
    writeFormatFour(path, *a, payload);
    TempDir other;
    std::string otherPath = other / "vault.json";
    // Copied while still in format 4, so both files are upgraded separately from the same bytes.
    fs::copy_file(path, otherPath);
    auto here = open();
    auto there = open(otherPath);
    ASSERT_TRUE(here && there);
    EXPECT_TRUE(here->migrated);
    // The payload holds no ids and the two upgrades cannot talk to each other, so equal ids have
    // to follow from the shared content. Random ids would make the merge below see four items
    // instead of two.
    EXPECT_EQ(here->Entries.at("Bank").id, there->Entries.at("Bank").id);
    here->Entries["Bank"].password = "edited here";
    ASSERT_TRUE(here->Save());
    there->Entries["Mail"].notes = "edited there";
    ASSERT_TRUE(there->Save());
    auto r = here->mergeFile(otherPath);
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(here->Entries.size(), 2u) << "no item doubled";
    EXPECT_EQ(here->Entries.at("Bank").password, "edited here");
    EXPECT_EQ(here->Entries.at("Mail").notes, "edited there");
}

TEST_F(TwoPCs, NamesASaveRefusesAreRepaired) {
    a->Entries["Anchor Bank"] = item("a", "", at(1));
    save(*a);
    // The copy brings three names a save would refuse: one that differs from "Anchor Bank" only in
    // case, one of 5000 characters and one with a NUL inside.
    std::string longName(5000, 'x');
    std::string payload =
        std::string(R"({"items":{"anchor bank":{"username":"other","password":"p","created":"2028-01-01 00:00:00"},)") +
        "\"" + longName + R"(":{"password":"l"},"nul\u0000name":{"password":"n"}}})";
    writeFormatFour(dir / "vault (1).json", *a, payload);
    auto r = a->mergeConflicts();
    ASSERT_TRUE(r) << r.error().msg;
    // One item of a's own and three from the copy.
    EXPECT_EQ(a->Entries.size(), 4u) << "nothing dropped";
    // item() dates this one at(0), in 2027, and the copy's item says 2028, so a's keeps the plain
    // name and the other gets " (2)".
    EXPECT_EQ(a->Entries.at("Anchor Bank").username, "") << "the older item keeps the name";
    EXPECT_EQ(a->Entries.at("anchor bank (2)").username, "other");
    // The 5000 characters are cut to 100. In the name below the NUL becomes a space, and the name
    // as it was is kept in a field.
    EXPECT_TRUE(a->Entries.contains(std::string(100, 'x')));
    EXPECT_TRUE(a->Entries.contains("nul name"));
    EXPECT_EQ(a->Entries.at("nul name").fields.at(0).label, "Original name");
    EXPECT_NE(r->Notice.find("Repaired names"), std::string::npos) << r->Notice;
}
