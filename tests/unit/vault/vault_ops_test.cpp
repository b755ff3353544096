#include <gtest/gtest.h>

#include <algorithm>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "crypto/crypto.h"
#include "desktop/files.h"
#include "scratch_env.h"
#include "util/base64.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/stale_temps.h"
#include "vault/vault.h"

using namespace zarn;
using namespace zarn::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPassword = "correct horse battery";

class VaultOps : public ::testing::Test {
protected:
    void SetUp() override { testseam::useCheapKdf(); }
    void TearDown() override { testseam::useCheapKdf(false); }

    TempDir dir;
    std::string path = dir / "vault.json";

    Entry login(const std::string& user, const std::string& pw) {
        Entry e;
        e.username = user;
        e.password = pw;
        e.created = e.updated = now();
        return e;
    }

    std::shared_ptr<Vault> create(std::string* code = nullptr) {
        auto made = createVault(path, kPassword);
        EXPECT_TRUE(made) << (made ? "" : made.error().msg);
        if (code) *code = made->code;
        return made->vault;
    }

    size_t tempFiles() const {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with(".zarn-")) ++n;
        return n;
    }
};

// Stops every save into the vault's folder: a read-only folder for ordinary users, a folder
// standing where the file goes for root (who may write anywhere). Undone on destruction.
class SaveBlocker {
public:
    explicit SaveBlocker(const std::string& vaultPath) : path_(vaultPath), keep_(vaultPath + ".kept") {
        fs::path folder = fs::path(path_).parent_path();
#ifndef _WIN32
        if (::geteuid() != 0) {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            readOnly_ = true;
            return;
        }
#endif
        fs::rename(path_, keep_);
        fs::create_directories(fs::path(path_) / "in-the-way");
    }
    ~SaveBlocker() {
        fs::path folder = fs::path(path_).parent_path();
        if (readOnly_) {
            fs::permissions(folder, fs::perms::owner_all);
        } else {
            fs::remove_all(path_);
            fs::rename(keep_, path_);
        }
    }

private:
    std::string path_, keep_;
    bool readOnly_ = false;
};

// Replaces '0' by 'O' and '1' by 'I' or 'L' in turns, lowers the case and drops the hyphens.
std::string sloppy(const std::string& code) {
    std::string out;
    bool useI = true;
    for (char c : code) {
        if (c == '-') continue;
        if (c == '0') c = 'O';
        if (c == '1') c = (useI = !useI) ? 'I' : 'L';
        out.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    }
    return "  " + out + " ";
}

}  // namespace

TEST_F(VaultOps, CreateSaveOpen) {
    std::string code;
    auto v = create(&code);
    ASSERT_TRUE(v);
    EXPECT_EQ(code.size(), 35u);
    EXPECT_TRUE(v->HasRecovery());
    EXPECT_FALSE(v->migrated);
    EXPECT_EQ(v->DEK().size(), 32u);
    v->Entries["Bank"] = login("me", "pw1");
    Trashed t{"0123456789ab", "Old", login("x", "y"), now()};
    v->Trash.push_back(t);
    v->Icons["example.com"] = siteIcon{{1, 2, 3}, "2026-01-01 00:00:00"};
    ASSERT_TRUE(v->Save());
    EXPECT_EQ(v->stamp, stampOf(path).value());
    // Every record got an id and a stamp, and the sync point holds both by id.
    const Entry& bank = v->Entries["Bank"];
    ASSERT_EQ(bank.id.size(), 32u);
    EXPECT_EQ(v->base.at(bank.id).stamp, bank.stamp);
    EXPECT_TRUE(v->base.contains(v->Trash[0].entry.id));
    EXPECT_NE(v->Trash[0].entry.id, bank.id);
    EXPECT_EQ(tempFiles(), 0u);

    auto file = readVaultFile(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->version, 5);
    EXPECT_EQ(file->master->kdf, "argon2id");
    EXPECT_EQ(file->recovery->kdf, "");

    auto back = openVault(path, kPassword);
    ASSERT_TRUE(back) << back.error().msg;
    EXPECT_EQ((*back)->Entries, v->Entries);
    EXPECT_EQ((*back)->Trash, v->Trash);
    EXPECT_EQ((*back)->Icons.at("example.com").png, (crypto::Bytes{1, 2, 3}));
    EXPECT_EQ((*back)->DEK(), v->DEK());
    EXPECT_EQ((*back)->base, v->base);
    EXPECT_FALSE((*back)->migrated);
    EXPECT_EQ((*back)->keysStamp, v->keysStamp);
}

TEST_F(VaultOps, WrongPasswordAndDamagedFile) {
    auto v = create();
    ASSERT_TRUE(v);
    auto wrong = openVault(path, "not the password");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().is(ErrKind::wrongPassword)) << wrong.error().msg;

    auto f = readVaultFile(path).value();
    f.ciphertext[3] ^= 1;
    ASSERT_TRUE(writeFileAtomic(path, serializeVaultFile(f)));
    auto damaged = openVault(path, kPassword);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().msg, "vault file is damaged or was tampered with");

    auto missing = openVault(dir / "none.json", kPassword);
    EXPECT_FALSE(missing);
}

// Names are escaped as JSON, text that is not UTF-8 is stored with U+FFFD, and every save draws a
// new nonce, so two saves of the same content never give the same bytes.
TEST_F(VaultOps, SavesEscapeNamesReplaceBadBytesAndNeverRepeat) {
    auto v = create();
    ASSERT_TRUE(v);
    v->Entries["say \"hi\"\n"] = login("me", "pw");
    v->Entries["say \"hi\"\n"].notes = "bad \xff byte";
    ASSERT_TRUE(v->Save());
    auto first = readVaultFile(path).value();
    ASSERT_TRUE(v->Save());
    auto second = readVaultFile(path).value();
    EXPECT_NE(first.nonce, second.nonce);
    EXPECT_NE(first.ciphertext, second.ciphertext);
    auto back = openVaultDEK(path, v->DEK());
    ASSERT_TRUE(back) << back.error().msg;
    ASSERT_TRUE((*back)->Entries.contains("say \"hi\"\n"));
    EXPECT_EQ((*back)->Entries.at("say \"hi\"\n").notes, "bad \xef\xbf\xbd byte");
}

TEST_F(VaultOps, OpenWithTheDataKeyAlone) {
    auto v = create();
    ASSERT_TRUE(v);
    v->Entries["A"] = login("a", "b");
    ASSERT_TRUE(v->Save());
    auto byKey = openVaultDEK(path, v->DEK());
    ASSERT_TRUE(byKey);
    EXPECT_EQ((*byKey)->Entries, v->Entries);
    crypto::Bytes other(32, 7);
    auto wrongKey = openVaultDEK(path, other);
    ASSERT_FALSE(wrongKey);
    EXPECT_TRUE(wrongKey.error().is(ErrKind::damaged));
}

TEST_F(VaultOps, RecoverAcceptsSloppyCodesAndReplacesBothSecrets) {
    std::string code;
    auto v = create(&code);
    ASSERT_TRUE(v);
    v->Entries["Mail"] = login("me@example.com", "secret");
    ASSERT_TRUE(v->Save());
    // A code with both a 0 and a 1 exercises every look-alike; new codes are cheap to make.
    for (int i = 0; i < 40 && (code.find('0') == std::string::npos || code.find('1') == std::string::npos); ++i)
        code = v->NewRecoveryCode().value();

    auto wrong = recoverVault(path, "00000-00000-00000-00000-00000-00000", "new password 1");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().is(ErrKind::wrongRecovery));

    auto rec = recoverVault(path, sloppy(code), "new password 1");
    ASSERT_TRUE(rec) << rec.error().msg;
    EXPECT_EQ(rec->vault->Entries, v->Entries);
    EXPECT_NE(rec->code, code);

    EXPECT_TRUE(openVault(path, kPassword).error().is(ErrKind::wrongPassword));
    EXPECT_TRUE(openVault(path, "new password 1"));
    EXPECT_TRUE(recoverVault(path, code, "x").error().is(ErrKind::wrongRecovery));
    EXPECT_TRUE(recoverVault(path, rec->code, "new password 2"));
}

TEST_F(VaultOps, ChangePasswordAndCheckMaster) {
    auto v = create();
    ASSERT_TRUE(v);
    std::string before = readText(path);
    EXPECT_TRUE(v->CheckMaster(kPassword));
    EXPECT_FALSE(v->CheckMaster("correct horse batterY"));
    EXPECT_FALSE(v->CheckMaster(""));
    EXPECT_EQ(readText(path), before);  // checking changes nothing

    std::string keysBefore = v->keysStamp;
    ASSERT_TRUE(v->ChangePassword("a brand new one"));
    EXPECT_GT(v->keysStamp, keysBefore);
    EXPECT_TRUE(v->CheckMaster("a brand new one"));
    EXPECT_FALSE(v->CheckMaster(kPassword));
    EXPECT_TRUE(openVault(path, kPassword).error().is(ErrKind::wrongPassword));
    auto reopened = openVault(path, "a brand new one");
    ASSERT_TRUE(reopened);
    EXPECT_TRUE((*reopened)->HasRecovery());
}

TEST_F(VaultOps, FailedSavesPutTheOldKeyCopiesBack) {
    std::string code;
    auto v = create(&code);
    ASSERT_TRUE(v);
    std::string onDisk = readText(path);
    {
        SaveBlocker block(path);
        auto changed = v->ChangePassword("never saved");
        EXPECT_FALSE(changed);
        EXPECT_TRUE(v->CheckMaster(kPassword));
        EXPECT_FALSE(v->CheckMaster("never saved"));
        std::string keysBefore = v->keysStamp;

        auto newCode = v->NewRecoveryCode();
        EXPECT_FALSE(newCode);
        EXPECT_EQ(v->keysStamp, keysBefore);
        v->Entries["X"] = login("x", "y");
        EXPECT_FALSE(v->Save());
    }
    EXPECT_EQ(readText(path), onDisk);  // untouched by the failed saves
    EXPECT_EQ(tempFiles(), 0u);
    ASSERT_TRUE(v->Save());
    EXPECT_TRUE(openVault(path, kPassword));
    EXPECT_TRUE(openVault(path, "never saved").error().is(ErrKind::wrongPassword));
    EXPECT_TRUE(recoverVault(path, code, "after the failures"));
}

TEST_F(VaultOps, NewRecoveryCodeRetiresTheOldOne) {
    std::string code;
    auto v = create(&code);
    ASSERT_TRUE(v);
    auto fresh = v->NewRecoveryCode();
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, code);
    EXPECT_TRUE(recoverVault(path, code, "whatever1").error().is(ErrKind::wrongRecovery));
    EXPECT_TRUE(recoverVault(path, *fresh, "whatever1"));
}

TEST_F(VaultOps, FormatOneMigratesToANewDataKey) {
    // A format-1 file: the PBKDF2 key of the password is the payload key itself.
    crypto::Bytes salt(16, 0x5a), nonce(12, 0x11);
    auto key = crypto::pbkdf2Sha256(crypto::view(kPassword), salt, 10000, 32).value();
    std::string items =
        R"({"Old bank":{"username":"me","password":"pw","url":"","notes":"kept","created":"2020-01-01 00:00:00","updated":"2020-01-01 00:00:00"}})";
    std::string aad = "olmar:v1:" + std::string(salt.begin(), salt.end());
    auto sealed = crypto::aesGcmSeal(key, nonce, crypto::view(items), crypto::view(aad)).value();
    ojson file = {{"version", 1},
                  {"kdf", "pbkdf2-sha256"},
                  {"iterations", 10000},
                  {"salt", base64Encode(salt)},
                  {"nonce", base64Encode(nonce)},
                  {"ciphertext", base64Encode(sealed)}};
    writeText(path, file.dump());
    auto stampBefore = stampOf(path).value();

    EXPECT_TRUE(openVault(path, "wrong").error().is(ErrKind::wrongPassword));
    EXPECT_TRUE(openVaultDEK(path, key).error().is(ErrKind::wrongPassword));
    EXPECT_TRUE(recoverVault(path, "x", "y").error().is(ErrKind::noRecovery));

    auto v = openVault(path, kPassword);
    ASSERT_TRUE(v) << v.error().msg;
    EXPECT_TRUE((*v)->migrated);
    EXPECT_FALSE((*v)->HasRecovery());
    EXPECT_NE((*v)->DEK(), key);
    EXPECT_EQ((*v)->Entries.at("Old bank").notes, "kept");
    EXPECT_TRUE((*v)->base.empty());
    EXPECT_EQ((*v)->stamp, fileStamp{});
    EXPECT_EQ(stampOf(path).value(), stampBefore);  // opening writes nothing

    ASSERT_TRUE((*v)->Save());
    EXPECT_FALSE((*v)->migrated);
    auto f = readVaultFile(path).value();
    EXPECT_EQ(f.version, 5);
    EXPECT_FALSE(f.recovery);
    auto again = openVault(path, kPassword);
    ASSERT_TRUE(again);
    EXPECT_FALSE((*again)->migrated);
    EXPECT_EQ((*again)->Entries, (*v)->Entries);
}

TEST_F(VaultOps, OlderFormatAndPbkdf2MasterCopyAreMarkedForRewrite) {
    // A format-3 file whose master copy is PBKDF2.
    crypto::Bytes dek(32, 0x42);
    wrappedKey m;
    m.salt = crypto::Bytes(16, 1);
    m.iterations = 10000;
    m.nonce = crypto::Bytes(12, 2);
    auto kek = m.deriveKEK(kPassword).value();
    m.key = crypto::aesGcmSeal(kek, m.nonce, dek, crypto::view("movo:wrap:master")).value();
    std::string payload =
        R"({"items":{"A":{"username":"u","password":"p","url":"","notes":"","created":"","updated":""}}})";
    vaultFile f;
    f.version = 3;
    f.master = m;
    f.nonce = crypto::Bytes(12, 3);
    f.ciphertext = crypto::aesGcmSeal(dek, f.nonce, crypto::view(payload), crypto::view(payloadAAD(3))).value();
    ASSERT_TRUE(writeFileAtomic(path, serializeVaultFile(f)));

    auto v = openVault(path, kPassword);
    ASSERT_TRUE(v) << v.error().msg;
    EXPECT_TRUE((*v)->migrated);
    EXPECT_EQ((*v)->master.kdf, "argon2id");
    EXPECT_EQ((*v)->DEK(), crypto::SecretBytes(crypto::ByteView(dek)));
    EXPECT_EQ((*v)->base.size(), 1u);
    ASSERT_TRUE((*v)->Save());
    auto rewritten = readVaultFile(path).value();
    EXPECT_EQ(rewritten.version, 5);
    EXPECT_EQ(rewritten.master->kdf, "argon2id");
    EXPECT_TRUE(openVault(path, kPassword));
}

TEST_F(VaultOps, OpeningPurgesTrashOlderThanThirtyDays) {
    auto v = create();
    ASSERT_TRUE(v);
    std::time_t t = std::time(nullptr);
    auto daysAgo = [&](int d) { return localTimeText(t - std::time_t(d) * 86400); };
    v->Trash = {
        {"000000000001", "recent", {}, daysAgo(1)},
        {"000000000029", "twenty-nine", {}, daysAgo(29)},
        {"000000000031", "thirty-one", {}, daysAgo(31)},
        {"0000000000ff", "unreadable", {}, "last Tuesday"},
        {"000000000400", "ancient", {}, "2019-02-03 04:05:06"},
    };
    ASSERT_TRUE(v->Save());
    auto back = openVault(path, kPassword);
    ASSERT_TRUE(back);
    std::vector<std::string> kept;
    for (const auto& e : (*back)->Trash) kept.push_back(e.name);
    EXPECT_EQ(kept, (std::vector<std::string>{"recent", "twenty-nine", "unreadable"}));
}

TEST_F(VaultOps, SavesDrawNewNoncesAndLockWipes) {
    auto v = create();
    ASSERT_TRUE(v);
    auto a = readVaultFile(path).value();
    ASSERT_TRUE(v->Save());
    auto b = readVaultFile(path).value();
    EXPECT_NE(a.nonce, b.nonce);
    EXPECT_NE(a.ciphertext, b.ciphertext);
    v->Entries["A"] = login("a", "b");
    v->Lock();
    EXPECT_TRUE(v->DEK().empty());
    EXPECT_TRUE(v->Entries.empty());
}

TEST_F(VaultOps, OpeningRemovesOnlyOurStaleTemporaryFiles) {
    std::string code;
    create(&code);
    fs::create_directories(dir.path() / "backups");
    const auto old = fs::file_time_type::clock::now() - staleTempAge - std::chrono::minutes(5);
    const std::string self = tempWriter(), pc = self.substr(0, 8);
    const std::string otherPC = std::string(1, pc[0] == 'a' ? 'b' : 'a') + pc.substr(1);
    const std::string gonePid = pc + "-4000000000-12345";  // no process has this id
    struct Case {
        std::string name;
        bool aged, folder, gone;
    } cases[] = {
        {".zarn-" + gonePid + "-0123abcd.tmp", false, false, true},  // a killed writer of this PC
        {"backups/.zarn-" + gonePid + "-89abcdef.tmp", false, false, true},
        {".zarn-" + self + "-0123abcd.tmp", true, false, false},                       // a save under way here
        {".zarn-" + otherPC + "-4000000000-12345-0123abcd.tmp", false, false, false},  // another PC's
        {".zarn-" + otherPC + "-4000000000-12345-89abcdef.tmp", true, false, true},    // ... abandoned
        {".zarn-" + gonePid + "-4567CDEF.tmp", false, false, false},                   // not a name we make
        {".zarn-" + gonePid + "-0123abc.tmp", false, false, false},
        {".zarn-0123456789abcdef.tmp", true, false, true},          // a killed save's
        {"backups/.zarn-fedcba9876543210.tmp", true, false, true},  // a killed copy's
        {".zarn-00112233445566ff.tmp", false, false, false},        // a save under way elsewhere
        {".zarn-ABCDEF0123456789.tmp", true, false, false},         // not a name we make
        {".zarn-0123456789abcde.tmp", true, false, false},
        {".zarn-0123456789abcdef.tmp.json", true, false, false},
        {"zarn-0123456789abcdef.tmp", true, false, false},
        {"notes.tmp", true, false, false},
        {".zarn-aaaaaaaaaaaaaaaa.tmp", true, true, false},  // a folder
    };
    auto make = [&](const Case& c) {
        std::string p = dir / c.name;
        if (c.folder) fs::create_directories(p);
        else std::ofstream(p) << "x";
        if (c.aged) {
            ASSERT_TRUE(setFileModTime(p, old));
        }
    };
    for (const auto& c : cases) make(c);
    ASSERT_FALSE(openVault(path, "wrong password"));  // a wrong password opens nothing, so clears nothing
    for (const auto& c : cases) EXPECT_TRUE(fs::exists(dir / c.name)) << c.name;

    ASSERT_TRUE(openVault(path, kPassword));
    for (const auto& c : cases) EXPECT_EQ(!fs::exists(dir / c.name), c.gone) << c.name;
    for (const auto& c : cases) make(c);
    ASSERT_TRUE(recoverVault(path, code, "a new master password"));
    for (const auto& c : cases) EXPECT_EQ(!fs::exists(dir / c.name), c.gone) << c.name;
    EXPECT_TRUE(fs::exists(path));
}

TEST(VaultTime, TimestampTexts) {
    std::string n = now();
    ASSERT_EQ(n.size(), 19u);
    auto t = parseLocalTime(n);
    ASSERT_TRUE(t);
    EXPECT_EQ(localTimeText(*t), n);
    for (const char* bad :
         {"", "2026-01-01", "2026-01-01T00:00:00", "2026-13-01 00:00:00", "2026-01-01 24:00:00", "2026-1-01 00:00:000"})
        EXPECT_FALSE(parseLocalTime(bad)) << bad;
    // Texts sort as their times do: one second apart across a month, a day and an hour boundary.
    for (const char* before : {"2026-09-30 23:59:59", "2026-12-31 09:59:59", "2027-01-09 23:09:59"}) {
        auto t = parseLocalTime(before);
        ASSERT_TRUE(t) << before;
        std::string earlier = localTimeText(*t), later = localTimeText(*t + 1);
        EXPECT_EQ(earlier, before);
        EXPECT_EQ(later.size(), 19u);
        EXPECT_LT(earlier, later) << later;
    }
}

TEST(WriteFileAtomic, CreatesPrivateFoldersAndReplacesWhole) {
    TempDir dir;
    std::string target = dir / "a/b/c/file.json";
    ASSERT_TRUE(writeFileAtomic(target, "one"));
    ASSERT_TRUE(writeFileAtomic(target, "two"));
    EXPECT_EQ(readText(target), "two");
#ifndef _WIN32
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir / "a/b").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    size_t entries = std::distance(fs::directory_iterator(dir / "a/b/c"), fs::directory_iterator());
    EXPECT_EQ(entries, 1u);
    // A target that cannot be replaced leaves nothing behind.
    fs::create_directories(dir / "a/b/c/dir.json/inside");
    EXPECT_FALSE(writeFileAtomic(dir / "a/b/c/dir.json", "x"));
    entries = std::distance(fs::directory_iterator(dir / "a/b/c"), fs::directory_iterator());
    EXPECT_EQ(entries, 2u);
}
