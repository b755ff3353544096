// The session endpoints called as the API frame calls them, on real vault files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "api/api.h"
#include "api/frame.h"
#include "app/watchdog.h"
#include "api/lifecycle.h"
#include "fake_clock.h"
#include "vault/scratch_env.h"
#include "vault/backups.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/vault.h"
#include "vault/vault_format.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

// Each test gets a server on an empty scratch folder, with no vault until created() makes one.
// Time comes from the fake clock, so waits and idle periods pass without real sleeping.
struct Session : ::testing::Test {
    zarn::testing::TempDir scratch;  // removed with everything in it
    // Declared before `s`, which keeps a pointer to it: members are destroyed in reverse order, so
    // the clock outlives the server.
    test::FakeClock clock;
    fs::path dir;
    std::unique_ptr<server> s;

    void SetUp() override {
        testseam::useCheapKdf();
        dir = scratch.path();
        fs::remove_all(dir);
        fs::create_directories(dir);
        s = newServer((dir / "vault.json").string());
        s->clock = &clock;
    }
    void TearDown() override { fs::remove_all(dir); }

    // As the frame calls it, which takes `mu` itself.
    Result<ojson> call(const std::string& name, const json& body = json::object()) {
        return callRoute(*s, name, body.dump());
    }
    // Makes the vault and hands back its recovery code. It uses EXPECT because ASSERT can't be
    // used in a function that returns a value; on failure the code is empty and the test goes on.
    std::string created(const std::string& pw = "correct horse") {
        auto r = call("create", {{"password", pw}});
        EXPECT_TRUE(r) << (r ? "" : r.error().msg);
        return r ? (*r)["recoveryCode"].get<std::string>() : "";
    }
    static void expectErr(const Result<ojson>& r, int code, const std::string& msg) {
        // The assertion leaves this helper before error() is read from a successful result. It
        // doesn't end the calling test.
        ASSERT_FALSE(r);
        EXPECT_EQ(httpStatus(r.error()), code);
        EXPECT_EQ(r.error().msg, msg);
    }
    std::vector<std::string> backups(const std::string& prefix) {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error_code overload a backups folder that doesn't exist yet gives an empty list
        // instead of an exception.
        for (auto& e : fs::directory_iterator(backupsDir(s->path), ec))
            if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().string());
        return out;
    }
};

}  // namespace

TEST_F(Session, CreateGivesSixGroupsOfFiveAndUnlocks) {
    std::string code = created();
    // Six groups of five and five hyphens make 35 characters.
    EXPECT_TRUE(std::regex_match(code, std::regex("[0-9A-Z]{5}(-[0-9A-Z]{5}){5}"))) << code;
    auto st = call("status");
    EXPECT_TRUE((*st)["unlocked"].get<bool>());
    EXPECT_TRUE((*st)["hasRecovery"].get<bool>());
    expectErr(call("create", {{"password", "another one"}}), 400, "A vault already exists");
    ASSERT_TRUE(call("lock"));
    st = call("status");
    EXPECT_FALSE((*st)["unlocked"].get<bool>());
    // While locked the key is absent, not false, so a client must not read a missing hasRecovery
    // as "no code".
    EXPECT_FALSE(st->contains("hasRecovery"));
}

TEST_F(Session, PasswordLengthCountsCodePoints) {
    // Seven "é" are 14 bytes in UTF-8, so a byte count would let this password through; eight of
    // them pass.
    expectErr(call("create", {{"password", "ééééééé"}}), 400, "Use at least 8 characters");
    EXPECT_TRUE(call("create", {{"password", "éééééééé"}}));
}

TEST_F(Session, WrongPasswordsAreSlowedMoreEachTimeUntilSuccess) {
    created();
    call("lock");
    std::vector<long> waits;
    for (int i = 0; i < 3; ++i) {
        // `slept` adds up over the whole test, so each wait is the difference around one call.
        auto before = clock.slept;
        expectErr(call("unlock", {{"password", "wrong password"}}), 401, "Wrong master password");
        waits.push_back(long((clock.slept - before).count()));
    }
    // The wait grows by 500 ms for each failure in a row.
    EXPECT_EQ(waits, (std::vector<long>{500, 1000, 1500}));
    auto ok = call("unlock", {{"password", "correct horse"}});
    ASSERT_TRUE(ok);
    EXPECT_TRUE((*ok)["hasRecovery"].get<bool>());
    EXPECT_EQ(s->fails, 0);
    auto before = clock.slept;
    call("unlock", {{"password", "wrong again!"}});
    // The success set `fails` back to 0, so the next wrong password waits 500 ms again and not
    // 2000.
    EXPECT_EQ((clock.slept - before).count(), 500);
}

TEST_F(Session, RecoveryCodeForgivesTypingAndIsReplaced) {
    std::string code = created();
    call("lock");
    std::string typed;
    // Types the code as a person might: lower case, with spaces for the hyphens.
    for (char c : code) typed += c == '-' ? ' ' : char(std::tolower(c));
    // The same code works in the next call, so a refusal for a short password must not use it up.
    expectErr(call("recover", {{"code", typed}, {"new", "short"}}), 400,
              "Use at least 8 characters for the new master password");
    // A no-break space and an em space surround the code; trimming ASCII blanks alone would leave
    // them in.
    auto r = call("recover", {{"code", "\u00a0 " + typed + "\u2003"}, {"new", "new master pw"}});  // pasted
    ASSERT_TRUE(r) << r.error().msg;
    std::string fresh = (*r)["recoveryCode"];
    EXPECT_NE(fresh, code);
    call("lock");
    // A copy lands even for a wrong code: a later file time gives it a name of its own.
    size_t copies = backups("before-recovery-").size();
    clock.advance(std::chrono::seconds(2));
    expectErr(call("recover", {{"code", code}, {"new", "newer master pw"}}), 401,
              "That recovery code doesn't match this vault. Check for typos.");
    auto after = backups("before-recovery-");
    ASSERT_EQ(after.size(), copies + 1);
    // The names sort by time, so the copy made by the failed attempt comes last.
    std::sort(after.begin(), after.end());
    auto bytes = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The newest copy still equals the live file, so the failed recovery left the vault as it was.
    EXPECT_EQ(bytes(after.back()), bytes(s->path));
    EXPECT_TRUE(call("unlock", {{"password", "new master pw"}}));
}

TEST_F(Session, UnlockingReplacesSilentlyAndMakesTheDailyCopy) {
    created();
    // A channel placed in `clients` receives what the server sends to open windows, so the test
    // can read the events.
    auto stream = std::make_shared<EventChannel>();
    s->clients.insert(stream);
    ASSERT_TRUE(call("unlock", {{"password", "correct horse"}}));  // already open: replaced, no event
    EXPECT_EQ(stream->size(), 0u);
    EXPECT_EQ(listAutoBackups(s->path).size(), 1u);
    ASSERT_TRUE(call("lock"));
    // A zero timeout takes what is already queued, without waiting.
    EXPECT_EQ(stream->take(std::chrono::milliseconds(0)).value(), "lock:manual");
    ASSERT_TRUE(call("unlock", {{"password", "correct horse"}}));
    EXPECT_EQ(listAutoBackups(s->path).size(), 1u);  // one a day
}

TEST_F(Session, UnlockingAnOlderFormatKeepsACopyAndRewritesIt) {
    created();
    // Rewrite the file as format 2: the items object alone, sealed with that version's data.
    auto f = readVaultFile(s->path).value();
    // The data key is copied while the vault is open, because the new content is sealed after the
    // lock. The file's password fields stay untouched, so the same password still leads to this
    // key.
    crypto::SecretBytes dek(s->v->DEK().view());
    call("lock");
    f.version = 2;
    f.recovery.reset();
    crypto::Bytes nonce(12, 7);
    std::string items = "{}";
    // The nonce is stored beside the ciphertext, since opening needs the same one.
    f.nonce = nonce;
    f.ciphertext =
        crypto::aesGcmSeal(dek.view(), nonce, crypto::view(items), crypto::view(std::string("movo:v2"))).value();
    // The stream is a temporary: it is closed at the end of this statement, so the unlock below
    // reads the complete file.
    std::ofstream(s->path, std::ios::binary | std::ios::trunc) << serializeVaultFile(f);

    ASSERT_TRUE(call("unlock", {{"password", "correct horse"}}));
    EXPECT_EQ(backups("before-upgrade-").size(), 1u);
    // The unlock itself rewrote the file in the current format, which is why the second unlock
    // makes no further copy.
    EXPECT_EQ(readVaultFile(s->path).value().version, 5);
    call("lock");
    ASSERT_TRUE(call("unlock", {{"password", "correct horse"}}));
    EXPECT_EQ(backups("before-upgrade-").size(), 1u);  // a current file needs no copy
}

// Follows one vault through a password change and a new recovery code, checking after each that
// the old secret is refused and the new one works.
TEST_F(Session, ChangeMasterAndNewRecoveryCheckThePasswordFirst) {
    std::string code = created();
    expectErr(call("change-master", {{"current", "nope nope"}, {"new", "new master pw"}}), 401,
              "Current master password is wrong");
    // The current password is right here, so the refusal is about the new one's length, with 400
    // instead of 401.
    expectErr(call("change-master", {{"current", "correct horse"}, {"new", "short"}}), 400,
              "Use at least 8 characters");
    ASSERT_TRUE(call("change-master", {{"current", "correct horse"}, {"new", "new master pw"}}));
    expectErr(call("new-recovery", {{"password", "correct horse"}}), 401, "That isn't your master password");
    auto r = call("new-recovery", {{"password", "new master pw"}});
    ASSERT_TRUE(r);
    call("lock");
    expectErr(call("unlock", {{"password", "correct horse"}}), 401, "Wrong master password");
    expectErr(call("recover", {{"code", code}, {"new", "x new master"}}), 401,
              "That recovery code doesn't match this vault. Check for typos.");
    EXPECT_TRUE(call("recover", {{"code", (*r)["recoveryCode"]}, {"new", "x new master"}}));
    call("lock");
    // Both values would be refused on an open vault too ("x" is wrong, "y" is too short), so 423
    // shows that the lock is checked first.
    expectErr(call("change-master", {{"current", "x"}, {"new", "y"}}), 423, "Vault is locked");
    expectErr(call("new-recovery", {{"password", "x"}}), 423, "Vault is locked");
}

TEST_F(Session, PingReportsLockStateAndDeliversANoticeOnce) {
    auto p = call("ping");
    // The whole object is compared: a locked server answers with this one key and no notice.
    EXPECT_EQ(*p, (ojson{{"unlocked", false}}));
    created();
    s->v->notice = "Synced 1 change from another PC";
    p = call("ping");
    EXPECT_EQ((*p)["notice"], "Synced 1 change from another PC");
    EXPECT_EQ((*p)["synced"], 0);
    // The ping before it cleared the notice. The key stays, with an empty text.
    EXPECT_EQ(call("ping").value()["notice"], "");
}

TEST_F(Session, ShutdownLocksWithQuitOnce) {
    created();
    auto stream = std::make_shared<EventChannel>();
    s->clients.insert(stream);
    shutdown(*s);
    // A second shutdown must be harmless: one lock:quit is taken from the stream below and nothing
    // is left after it.
    shutdown(*s);
    EXPECT_TRUE(s->done.closed());
    EXPECT_FALSE(s->v);
    EXPECT_EQ(stream->take(std::chrono::milliseconds(0)).value(), "lock:quit");
    EXPECT_EQ(stream->size(), 0u);
}

TEST_F(Session, WatchdogLocksWhenIdleAndAfterSleep) {
    using namespace std::chrono_literals;
    created();
    auto stream = std::make_shared<EventChannel>();
    s->clients.insert(stream);
    // Five minutes are 300 s. The ticks add up to 299, 300 and 302 s: the vault is still open at
    // exactly 300 and locked at 302.
    s->st.AutoLockMin = 5;
    WallTime prev = clock.wall();
    auto tick = [&](std::chrono::milliseconds d) {
        clock.advance(d);
        // Pretends the last tick was one second ago; otherwise the big step of the clock would
        // look like sleep and lock for the wrong reason.
        prev = clock.wall() - 1s;
        watchdogTick(*s, prev);
    };
    tick(299s);
    // If a ping counted as activity, only 3 s would be idle at the last tick and the vault would
    // stay open.
    call("ping");  // pings are not activity
    tick(1s);
    EXPECT_TRUE(s->v);
    tick(2s);
    EXPECT_FALSE(s->v);
    EXPECT_EQ(stream->take(0ms).value(), "lock:idle");

    for (bool lockWithWindows : {true, false}) {
        ASSERT_TRUE(call("unlock", {{"password", "correct horse"}}));
        s->st.LockWithWindows = lockWithWindows;
        prev = clock.wall();
        clock.advance(30s);  // the wall clock jumps between two ticks
        // Marks activity right now, so the idle rule can't be what locks; the 30 s gap since
        // `prev` is the only cause left.
        s->lastActive = clock.mono();
        watchdogTick(*s, prev);
        EXPECT_EQ(!s->v, lockWithWindows);
        if (lockWithWindows) {
            EXPECT_EQ(stream->take(0ms).value(), "lock:sleep");
        }
    }
    // The second pass, with LockWithWindows off, kept the vault open and sent no event.
    EXPECT_EQ(stream->size(), 0u);
}

// Two ways for a window to disappear: pings that stop, and a goodbye. Silence is tolerated for 179
// s and locks by 181 s; after a goodbye the vault is open at 3 s and locked at 5 s.
TEST_F(Session, WatchdogWithATrayLocksWhenTheWindowIsGone) {
    using namespace std::chrono_literals;
    s->trayOK = true;
    s->st.AutoLockMin = 60;  // not idle: only the missing window locks
    WallTime prev = clock.wall();
    auto tickAfter = [&](std::chrono::milliseconds d) {
        clock.advance(d);
        // Keeps the idle rule out of play, as `prev` below does for the sleep rule.
        s->lastActive = clock.mono();
        prev = clock.wall() - 1s;
        return watchdogTick(*s, prev);
    };
    created();
    for (bool saidBye : {false, true}) {
        SCOPED_TRACE(saidBye ? "goodbye" : "silence");
        // The first pass ends locked, so the second has to open the vault again.
        if (!s->v) {
            ASSERT_TRUE(call("unlock", {{"password", "correct horse"}}));
        }
        call("ping");
        if (saidBye) s->byeAt = clock.mono();
        EXPECT_FALSE(tickAfter(saidBye ? 3s : 179s));
        EXPECT_TRUE(s->v);
        EXPECT_FALSE(tickAfter(2s));  // the process stays in the tray
        EXPECT_FALSE(s->v);
        // The goodbye is cleared with the lock, so an old one can't lock the vault again after the
        // next unlock.
        EXPECT_EQ(s->byeAt, MonoTime{});
    }
}

TEST_F(Session, StatusNamesAMissingPointedVault) {
    fs::path pointer = dir / "location.json";
    std::string missing = (dir / "elsewhere" / "vault.json").string();
    std::ofstream(pointer) << json{{"vault", missing}}.dump();
    // Set after the server was made, so status has to look at the pointer when it is called.
    zarn::testing::ScopedEnv env("ZARN_LOCATION", pointer.string());
    auto st = call("status");
    EXPECT_EQ((*st)["missingVault"], missing);
    EXPECT_EQ((*st)["movedVault"], false);
    fs::create_directories(dir / "elsewhere");
    // An empty object is no usable vault, but status asks just whether the file exists. The second
    // call sees it without a restart.
    std::ofstream(missing) << "{}";
    st = call("status");
    EXPECT_EQ((*st)["missingVault"], "");
    EXPECT_EQ((*st)["movedVault"], true);
}
