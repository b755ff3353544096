// List rows and field keys of items.
#include <gtest/gtest.h>

#include "items/list.h"

using namespace zarn;

namespace {

Entry make(std::string type, std::map<std::string, std::string> extra = {}, std::string username = "",
           std::string url = "") {
    Entry e;
    e.type = std::move(type);
    e.extra = std::move(extra);
    e.username = std::move(username);
    e.url = std::move(url);
    return e;
}

const auto someTime = std::chrono::system_clock::from_time_t(1'700'000'000);

}  // namespace

TEST(Summary, SubLineByKind) {
    struct Case {
        Entry e;
        std::string sub;
    } cases[] = {
        {make("", {}, "me", "https://a.example"), "me"},
        {make("", {}, "", "https://a.example"), "https://a.example"},
        {make(""), ""},
        {make("note"), "Secure note"},
        {make("wifi", {{"ssid", "Home"}}), "Home"},
        {make("wifi"), "Wi-Fi network"},
        {make("card", {{"number", "4111 1111 1111 1234"}, {"expiry", "08/27"}}),
         "\u2022\u2022\u2022\u2022 1234 \u00b7 08/27"},
        {make("card", {{"number", "123"}, {"expiry", "08/27"}}), "Card \u00b7 08/27"},
        {make("card"), "Card"},
        {make("codes", {{"codes", "a\n\nb\nc\n  \nd\ne"}}, "me"), "me \u00b7 5 backup codes"},
        {make("codes"), "0 backup codes"},
        {make("apikey"), "API key"},
        {make("sshkey", {}, "git@host"), "git@host"},
        {make("sshkey"), "SSH key"},
        {make("license", {{"product", "Editor"}}), "Editor"},
        {make("license"), "Software licence"},
        {make("identity", {{"doctype", "Passport"}, {"docexpires", "2030-01-31"}}),
         "Passport \u00b7 expires 2030-01-31"},
        {make("identity"), "ID document"},
    };
    for (const auto& c : cases) EXPECT_EQ(summarize("x", c.e).sub, c.sub) << c.e.kind();
}

TEST(Summary, RowCarriesUserNameAndUrlOnlyForWebKinds) {
    Entry login = make("", {{"totp", "JBSWY3DPEHPK3PXP"}}, "me", "https://a.example");
    login.tags = {"Work"};
    login.favorite = true;
    ojson row = summarize("Mail", login);
    EXPECT_EQ(row["name"], "Mail");
    EXPECT_EQ(row["type"], "login");
    EXPECT_EQ(row["username"], "me");
    EXPECT_EQ(row["url"], "https://a.example");
    EXPECT_EQ(row["favorite"], true);
    EXPECT_EQ(row["tags"], ojson::array({"Work"}));
    EXPECT_EQ(row["totp"], true);
    EXPECT_FALSE(row.contains("files"));
    EXPECT_EQ(row["icon"], "a.example");

    ojson ssh = summarize("Key", make("sshkey", {}, "git@host", "https://ignored.example"));
    EXPECT_EQ(ssh["username"], "git@host");
    EXPECT_EQ(ssh["url"], "");
    ojson note = summarize("N", make("note", {}, "someone"));
    EXPECT_EQ(note["username"], "");
    EXPECT_EQ(note["tags"], ojson::array());
    EXPECT_FALSE(note.contains("totp"));
}

TEST(Summary, IconHostOfRowsAndApiKeys) {
    // An API key's name is never taken for its host: only its address counts.
    EXPECT_EQ(summarize("api.example", make("apikey", {}, "", "https://WWW.Api.Example:8443/v1")).sub,
              "API key \u00b7 api.example:8443");
    EXPECT_EQ(summarize("api.example", make("apikey", {}, "", "")).sub, "API key");
    EXPECT_EQ(summarize("K", make("apikey", {}, "", "https://10.0.0.5/")).sub, "API key");
    EXPECT_EQ(ojson(summarize("L", make("", {}, "me", "https://www.site.example/login")))["icon"], "site.example");
    EXPECT_EQ(ojson(summarize("site.example (2)", make("", {}, "me", "")))["icon"], "site.example");
    EXPECT_FALSE(ojson(summarize("L", make("", {}, "me", "https://nas.local/"))).contains("icon"));
}

TEST(FieldKeys, ValuesSecretsAndRefusals) {
    Entry e = make("card", {{"number", "4111"}, {"cardholder", "Ann"}}, "me", "https://a.example");
    e.password = "pw";
    e.notes = "n";
    e.fields = {{"PIN hint", "blue", false}, {"Answer", "42", true}};
    struct Case {
        std::string key;
        std::string value;
        bool secret;
    } ok[] = {
        {"", "pw", true},
        {"password", "pw", true},
        {"username", "me", false},
        {"url", "https://a.example", false},
        {"notes", "n", false},
        {"x:number", "4111", true},
        {"x:cardholder", "Ann", false},
        {"x:cvv", "", true},
        {"f:0", "blue", false},
        {"f:1", "42", true},
    };
    for (const auto& c : ok) {
        fieldRead f = fieldValue(c.key, e, someTime);
        EXPECT_TRUE(f.ok) << c.key;
        EXPECT_EQ(f.value, c.value) << c.key;
        EXPECT_EQ(f.secret, c.secret) << c.key;
    }
    for (std::string bad :
         {"x:colour", "f:2", "f:-1", "f:x", "f:", "f:99999999999999999999", "Password", "totp", "name"})
        EXPECT_FALSE(fieldValue(bad, e, someTime).ok) << bad;
}

TEST(FieldKeys, TotpGivesTheCurrentCode) {
    // RFC 6238's SHA-1 secret as Base32, 6 digits: at 59 s the 8-digit vector is 94287082.
    Entry e = make("", {{"totp", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"}});
    fieldRead f = fieldValue("totp", e, std::chrono::system_clock::from_time_t(59));
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.value, "287082");
    EXPECT_TRUE(f.secret);
    e.extra["totp"] = "not a secret";
    EXPECT_FALSE(fieldValue("totp", e, someTime).ok);
}

TEST(Counting, Last4AndLines) {
    EXPECT_EQ(last4("4111-1111-1111-1234"), "1234");
    EXPECT_EQ(last4("12a3"), "");
    EXPECT_EQ(countLines("a\r\n b \n\n\t\nc"), 3);
    EXPECT_EQ(countLines(""), 0);
}
