// What the bridge answers the extension, over a real vault file in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/bridge.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/vault.h"
#include "temp_dir.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

class BridgeDispatch : public ::testing::Test {
protected:
    zarn::testing::TempDir scratch;
    void SetUp() override {
        testseam::useCheapKdf();
        auto made = createVault((scratch.path() / "vault.json").string(), "correct horse battery");
        ASSERT_TRUE(made) << made.error().msg;
        vault = made->vault;
    }

    bridgeAnswer ask(const std::string& type, const std::string& username = "", const std::string& password = "",
                     Vault* v = nullptr, bool open = true) {
        bridgeReq r;
        r.Type = type;
        r.URL = "https://login.example.com/sign-in";
        r.Username = username;
        r.Password = password;
        auto a = bridgeDispatch(st, open ? (v ? v : vault.get()) : nullptr, r, systemClock());
        EXPECT_TRUE(a) << type << ": " << (a ? "" : a.error().msg);
        return a ? *a : bridgeAnswer{};
    }

    bridgeState st;
    std::shared_ptr<Vault> vault;
};

}  // namespace

TEST_F(BridgeDispatch, SavingCreatesThenUpdatesThenLeavesALoginAlone) {
    struct Step {
        std::string password;
        std::string what;  // the answer's key besides "name"
        bool wrote;
    } steps[] = {{"one", "created", true}, {"two", "updated", true}, {"two", "unchanged", false}};
    for (const auto& step : steps) {
        bridgeAnswer a = ask("save", " me ", step.password);
        EXPECT_EQ(a.body["state"], "ok");
        EXPECT_EQ(a.body["name"], "Example") << a.body.dump();
        EXPECT_EQ(a.body[step.what], true) << a.body.dump();
        EXPECT_EQ(a.active, step.wrote) << step.what;
        EXPECT_TRUE(a.itemsChanged);
    }
    ASSERT_EQ(vault->Entries.size(), 1u);
    const Entry& e = vault->Entries.at("Example");
    EXPECT_EQ(e.username, "me");
    EXPECT_EQ(e.password, "two");
    EXPECT_EQ(e.url, "https://login.example.com");
    ASSERT_EQ(e.history.size(), 1u);
    EXPECT_EQ(e.history[0].password, "one");
    EXPECT_EQ(ask("check", "me", "two").body, ojson::parse(R"({"state":"ok","known":true,"update":""})"));
    EXPECT_EQ(ask("check", "me", "new").body, ojson::parse(R"({"state":"ok","known":false,"update":"Example"})"));
}

TEST_F(BridgeDispatch, RefusedSavesTouchNothing) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "There's no password to save on this page."},
        {std::string(1001, 'p'), "That's too long to be a login."},
    };
    for (const auto& [password, msg] : cases) {
        bridgeAnswer a = ask("save", "me", password);
        EXPECT_EQ(a.body, ojson({{"state", "ok"}, {"error", msg}}));
        EXPECT_FALSE(a.active);
        EXPECT_FALSE(a.itemsChanged);
    }
    EXPECT_TRUE(vault->Entries.empty());
}

TEST_F(BridgeDispatch, FillCountsAsUseAndLockedOrUnknownRequestsAreAnswered) {
    ask("save", "me", "pw");
    bridgeAnswer fill = [&] {
        bridgeReq r;
        r.Type = "fill";
        r.URL = "https://example.com/";
        r.Name = "Example";
        return *bridgeDispatch(st, vault.get(), r, systemClock());
    }();
    EXPECT_EQ(fill.body["password"], "pw");
    EXPECT_TRUE(fill.active);
    EXPECT_FALSE(vault->Entries.at("Example").lastUsed.empty());

    st.used = {};
    EXPECT_EQ(ask("logins", "", "", nullptr, false).body, ojson({{"state", "locked"}}));
    EXPECT_NE(st.used, std::chrono::system_clock::time_point{});

    bridgeReq odd;
    odd.Type = "sing";
    odd.URL = "https://example.com/";
    auto a = bridgeDispatch(st, vault.get(), odd, systemClock());
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().kind, ErrKind::invalid);
    EXPECT_EQ(a.error().msg, "unknown request");
}
