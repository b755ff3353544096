// Windows Hello unlock through the real handlers, on real vault files, with the prompt and the
// clock as stand-ins inside this process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "api/api.h"
#include "api/hello.h"
#include "api/lifecycle.h"
#include "desktop/keyguard.h"
#include "fake_clock.h"
#include "vault/backups.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/vault.h"
#include "temp_dir.h"

using namespace zarn;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* useMaster = "Unlock with your master password this time.";
constexpr const char* notVerified = "Windows Hello didn't verify you";
constexpr const char* vaultChanged = "The vault changed since you last used your master password. Use it this time.";
constexpr const char* cannotUnprotect = "Windows Hello couldn't unlock this time. Use your master password.";
constexpr const char* notSetUp =
    "Windows Hello isn't set up on this PC. Set up a PIN, fingerprint or face in Windows Settings → Accounts → "
    "Sign-in options.";

// The prompt: answers what the test says, records what it was asked and whether `mu` was free.
struct FakeVerifier final : HelloVerifier {
    server* s = nullptr;
    Result<bool> answer = true;
    std::vector<std::string> prompts;
    bool muHeld = false;
    std::function<void()> during;  // runs while the prompt is "open"

    Result<bool> verify(const std::string& message) override {
        prompts.push_back(message);
        // Asked from another thread: trying a mutex this thread holds would be undefined.
        bool free = std::async(std::launch::async, [this] {
                        bool got = s->mu.try_lock();
                        if (got) s->mu.unlock();
                        return got;
                    }).get();
        muHeld = muHeld || !free;
        if (!free) return fail("the prompt was shown with the server mutex held");  // `during` would hang
        if (during) during();
        return answer;
    }
};

struct Hello : ::testing::Test {
    zarn::testing::TempDir scratch;  // removed with everything in it
    test::FakeClock clock;
    FakeVerifier prompt;
    fs::path dir;
    std::unique_ptr<server> s;

    void SetUp() override {
        testseam::useCheapKdf();
        dir = scratch.path();
        fs::remove_all(dir);
        fs::create_directories(dir);
        start();
    }
    void TearDown() override { fs::remove_all(dir); }

    // A new process on the same vault file: the settings are read again, nothing else survives.
    void start() {
        s = newServer((dir / "vault.json").string());
        s->clock = &clock;
        s->hello = &prompt;
        s->helloAvail = true;  // what the start-up probe finds on a PC with Hello set up
        prompt = FakeVerifier{};
        prompt.s = s.get();
    }

    // As the frame calls it: under `mu` unless the endpoint takes it itself.
    Result<ojson> call(const std::string& name, const json& body = json::object()) {
        return callRoute(*s, name, body.dump());
    }
    bool ready() { return call("status").value()["helloReady"].get<bool>(); }
    // A vault with Hello on, opened with the master password and locked again.
    void lockedWithHello() {
        ASSERT_TRUE(call("create", {{"password", "correct horse"}}));
        ASSERT_TRUE(call("hello-enable", {{"on", true}}));
        ASSERT_TRUE(call("lock"));
        ASSERT_TRUE(call("unlock", {{"password", "correct horse"}}));
        ASSERT_TRUE(call("lock"));
        fs::remove_all(backupsDir(s->path));
        prompt.prompts.clear();
    }
    static void expectErr(const Result<ojson>& r, int code, const std::string& msg) {
        ASSERT_FALSE(r);
        EXPECT_EQ(httpStatus(r.error()), code);
        EXPECT_EQ(r.error().msg, msg);
    }
};

struct UnlockCase {
    const char* name;
    std::function<void(Hello&)> arrange;
    Result<bool> answer;
    int status;           // 200: opened (or already open)
    std::string message;  // for the errors
    bool prompted;
    bool keyKept;
    bool readyAfter;  // and so whether the next try may use Hello
};

// Another PC changed the password and the data key: a new vault's file lands on this one.
void rekeyOnDisk(Hello& t) {
    fs::path other = t.dir / "other" / "vault.json";
    fs::create_directories(other.parent_path());
    auto made = createVault(other.string(), "another password");
    ASSERT_TRUE(made);
    made->vault->Lock();
    std::ifstream in(other, std::ios::binary);
    std::ofstream(t.s->path, std::ios::binary | std::ios::trunc) << in.rdbuf();
}

const std::vector<UnlockCase>& unlockCases() {
    static const std::vector<UnlockCase> cases = {
        {"within seven days Hello opens the vault", [](Hello& t) { t.clock.advance(7 * 24h - 1s); }, true, 200, "",
         true, true, true},
        {"seven days after the master password it is needed again", [](Hello& t) { t.clock.advance(7 * 24h); }, true,
         400, useMaster, false, true, false},
        {"seven days asleep count too", [](Hello& t) { t.clock.w += 7 * 24h; }, true, 400, useMaster, false, true,
         false},
        {"a cancelled prompt keeps the key for another try", nullptr, false, 401, notVerified, true, true, true},
        {"a prompt that fails keeps the key", nullptr, fail("timed out"), 500, "Windows Hello didn't work: timed out",
         true, true, true},
        {"a vault re-keyed on another PC needs the master password", rekeyOnDisk, true, 500, vaultChanged, true, false,
         false},
        {"a damaged key copy is forgotten", [](Hello& t) { t.s->helloKey[0] ^= 1; }, true, 500,
         // Only the in-process key notices the change; CryptUnprotectMemory gives a wrong key instead.
         desktop::keyProtectionKind() == "in-process key" ? cannotUnprotect : vaultChanged, true, false, false},
        {"Hello turned off in the settings file", [](Hello& t) { t.s->st.HelloUnlock = false; }, true, 400, useMaster,
         false, true, false},
        {"a PC without Hello", [](Hello& t) { t.s->helloAvail = false; }, true, 400, useMaster, false, true, false},
        {"quitting forgets the key", [](Hello& t) { lockWith(*t.s, "quit"); }, true, 400, useMaster, false, false,
         false},
        {"an open vault needs no prompt",
         [](Hello& t) {
             ASSERT_TRUE(t.call("unlock", {{"password", "correct horse"}}));
         },
         true, 200, "", false, true, true},
        {"a key forgotten while the prompt was open opens nothing",
         [](Hello& t) {
             t.prompt.during = [&t] {
                 std::lock_guard l(t.s->mu);
                 forgetHello(*t.s);
             };
         },
         true, 400, useMaster, true, false, false},
    };
    return cases;
}

}  // namespace

TEST_F(Hello, UnlockFollowsTheRules) {
    for (const auto& c : unlockCases()) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        start();
        lockedWithHello();
        prompt.answer = c.answer;
        prompt.during = nullptr;
        s->fails = 2;
        ASSERT_TRUE(ready());
        if (c.arrange) c.arrange(*this);
        MonoTime proof = s->masterAt;
        bool wasOpen = bool(s->v);

        auto r = call("hello-unlock");
        if (c.status == 200) {
            ASSERT_TRUE(r) << r.error().msg;
            EXPECT_TRUE(s->v);
            if (!wasOpen) {
                EXPECT_EQ(*r, (ojson{{"hasRecovery", true}}));
                EXPECT_EQ(s->fails, 0);
                EXPECT_EQ(listAutoBackups(s->path).size(), 1u) << "the daily copy";
            }
        } else {
            expectErr(r, c.status, c.message);
            EXPECT_FALSE(s->v);
        }
        EXPECT_EQ(s->masterAt, proof) << "Hello never renews the seven days";
        EXPECT_EQ(prompt.prompts, c.prompted ? std::vector<std::string>{"Unlock Zarn"} : std::vector<std::string>{});
        EXPECT_FALSE(prompt.muHeld) << "the prompt shows with the server mutex released";
        EXPECT_EQ(!s->helloKey.empty(), c.keyKept);
        EXPECT_EQ(ready(), c.readyAfter);

        // The next try: Hello again while ready, the master password otherwise.
        prompt.answer = true;
        prompt.during = nullptr;
        call("lock");
        auto next = call("hello-unlock");
        if (c.readyAfter) EXPECT_TRUE(next) << next.error().msg;
        else expectErr(next, 400, useMaster);
    }
}

TEST_F(Hello, RestartNeedsTheMasterPasswordFirst) {
    lockedWithHello();
    ASSERT_TRUE(ready());
    start();  // the settings file still says Hello is on; the key copy is gone with the process
    EXPECT_TRUE(s->st.helloOn());
    EXPECT_FALSE(ready());
    expectErr(call("hello-unlock"), 400, useMaster);
    EXPECT_TRUE(prompt.prompts.empty());
    ASSERT_TRUE(call("unlock", {{"password", "correct horse"}}));
    ASSERT_TRUE(call("lock"));
    EXPECT_TRUE(ready());
    ASSERT_TRUE(call("hello-unlock"));
    EXPECT_TRUE(s->v);
}

TEST_F(Hello, RecoveryCodeCountsAsTheMasterPassword) {
    std::string code = call("create", {{"password", "correct horse"}}).value()["recoveryCode"];
    ASSERT_TRUE(call("hello-enable", {{"on", true}}));
    call("lock");
    clock.advance(6 * 24h);
    ASSERT_TRUE(call("recover", {{"code", code}, {"new", "new master pw"}}));
    call("lock");
    clock.advance(3 * 24h);  // nine days after the first password, three after the recovery
    ASSERT_TRUE(call("hello-unlock"));
}

TEST_F(Hello, TurningOnProtectsAtOnceWithoutRenewingThePeriod) {
    ASSERT_TRUE(call("create", {{"password", "correct horse"}}));
    MonoTime proof = s->masterAt;
    EXPECT_FALSE(ready());
    clock.advance(6 * 24h);
    auto r = call("hello-enable", {{"on", true}});
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_TRUE((*r)["prefs"]["helloUnlock"].get<bool>());
    EXPECT_EQ(prompt.prompts, std::vector<std::string>{"Turn on Windows Hello for Zarn"});
    EXPECT_FALSE(prompt.muHeld);
    EXPECT_FALSE(s->helloKey.empty());
    EXPECT_EQ(s->masterAt, proof);
    EXPECT_TRUE(ready());
    std::ifstream in(dir / "settings.json");
    EXPECT_TRUE(json::parse(in).value("helloUnlock", false));

    call("lock");
    clock.advance(24h);  // seven days after the password, one after turning Hello on
    expectErr(call("hello-unlock"), 400, useMaster);
}

struct EnableCase {
    const char* name;
    bool locked;
    bool available;
    Result<bool> answer;
    bool on;
    int status;
    std::string message;
    bool prompted;
    bool helloOnAfter;  // the preference afterwards
};

TEST_F(Hello, EnableAndDisable) {
    const std::vector<EnableCase> cases = {
        {"turning on", false, true, true, true, 200, "", true, true},
        {"turning off forgets the key without a prompt", false, true, true, false, 200, "", false, false},
        {"a locked vault", true, true, true, true, 423, "Vault is locked", false, false},
        {"a PC without Hello", false, false, true, true, 400, notSetUp, false, false},
        {"a cancelled prompt changes nothing", false, true, false, true, 401, notVerified, true, false},
        {"a prompt that fails changes nothing", false, true, fail("error 0x80070005"), true, 500,
         "Windows Hello didn't work: error 0x80070005", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        start();
        lockedWithHello();  // Hello on, a key kept
        if (!c.locked) {
            ASSERT_TRUE(call("unlock", {{"password", "correct horse"}}));
        }
        if (c.on) {  // turning on starts from off
            s->st.HelloUnlock = false;
            forgetHello(*s);
        }
        s->helloAvail = c.available;
        prompt.prompts.clear();
        prompt.answer = c.answer;

        auto r = call("hello-enable", {{"on", c.on}});
        if (c.status == 200) {
            ASSERT_TRUE(r) << r.error().msg;
            EXPECT_EQ((*r)["prefs"]["helloUnlock"].get<bool>(), c.on);
            EXPECT_EQ(!s->helloKey.empty(), c.on);
            std::ifstream in(dir / "settings.json");
            EXPECT_EQ(json::parse(in).value("helloUnlock", false), c.on);
        } else {
            expectErr(r, c.status, c.message);
            EXPECT_TRUE(s->helloKey.empty());
        }
        EXPECT_EQ(s->st.helloOn(), c.helloOnAfter);
        EXPECT_EQ(prompt.prompts.size(), c.prompted ? 1u : 0u);
    }
}
