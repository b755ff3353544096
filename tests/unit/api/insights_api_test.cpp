#include <gtest/gtest.h>

#include "api/frame.h"
#include "util/base32.h"
#include "vault/vault.h"

using namespace zarn;
using namespace std::chrono;

namespace {

class fixedClock final : public Clock {
public:
    system_clock::time_point at;
    steady_clock::time_point mono() override { return steady_clock::time_point(seconds(1000)); }
    system_clock::time_point wall() override { return at; }
    void sleep(milliseconds) override {}
};

const std::string kRfcLink = "otpauth://totp/x?digits=8&secret=" +
                             base32Encode(std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
                                                               '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'});

Entry withTotp(const std::string& secret, const std::string& type = "") {
    Entry e;
    e.type = type;
    if (!secret.empty()) e.extra["totp"] = secret;
    return e;
}

class TotpEndpoints : public ::testing::Test {
protected:
    server s;
    fixedClock clock;

    void SetUp() override {
        clock.at = system_clock::time_point(seconds(59));
        s.clock = &clock;
    }
    Result<ojson> call(const std::string& name, const json& body = json::object()) {
        return callRoute(s, name, body.dump());
    }
    Vault& unlock() {
        s.v = std::make_shared<Vault>();
        return *s.v;
    }
};

TEST_F(TotpEndpoints, LockedVaultAnswers423) {
    for (const char* name : {"totp", "totp-all"}) {
        auto r = call(name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().kind, ErrKind::locked) << name;
    }
}

TEST_F(TotpEndpoints, OneCodeOrTheReasonThereIsNone) {
    auto& v = unlock();
    v.Entries["bank"] = withTotp(kRfcLink);
    v.Entries["plain"] = withTotp("");
    v.Entries["broken"] = withTotp("not a secret");

    auto ok = call("totp", {{"name", "bank"}});
    ASSERT_TRUE(ok) << ok.error().msg;
    EXPECT_EQ(ok->dump(), R"({"code":"94287082","remaining":1,"period":30})");

    for (const char* name : {"plain", "missing"}) {
        auto none = call("totp", {{"name", name}});
        ASSERT_FALSE(none) << name;
        EXPECT_EQ(none.error().kind, ErrKind::notFound);
        EXPECT_EQ(none.error().msg, "No 2FA secret saved for this item");
    }
    auto bad = call("totp", {{"name", "broken"}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ErrKind::invalid);
    EXPECT_EQ(bad.error().msg.rfind("that doesn't look like a 2FA secret", 0), 0u);
}

TEST_F(TotpEndpoints, AllCodesSkipBrokenSecretsAndSortByLowerCaseName) {
    auto& v = unlock();
    v.Entries["beta"] = withTotp("JBSWY3DPEHPK3PXP");
    v.Entries["Alpha"] = withTotp(kRfcLink, "codes");
    v.Entries["Broken"] = withTotp("JBSWY3DPEHPK3PX");
    v.Entries["gamma"] = withTotp("");
    v.Entries["Delta"] = withTotp("otpauth://totp/d?secret=JBSWY3DPEHPK3PXP&period=60");
    auto r = call("totp-all");
    ASSERT_TRUE(r) << r.error().msg;
    const auto& codes = (*r)["codes"];
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0]["name"], "Alpha");
    EXPECT_EQ(codes[0]["type"], "codes");
    EXPECT_EQ(codes[0]["code"], "94287082");
    EXPECT_EQ(codes[1]["name"], "beta");
    EXPECT_EQ(codes[1]["type"], "login");
    EXPECT_EQ(codes[2]["name"], "Delta");
    EXPECT_EQ(codes[2]["remaining"], 1);  // 59 s into a 60-second period
    EXPECT_EQ(codes[2]["period"], 60);
    for (const auto& c : codes) EXPECT_EQ(c.size(), 6u) << c.dump();

    v.Entries.clear();
    EXPECT_EQ(call("totp-all")->dump(), R"({"codes":[]})");
}

}  // namespace
