#include <gtest/gtest.h>

#include <filesystem>

#include "insights/twofa.h"
#include "temp_dir.h"
#include "vault/vault.h"

using namespace zarn;
using nlohmann::json;

namespace {

json filler(int i) {
    return json::array({"Filler " + std::to_string(i), {{"domain", "f" + std::to_string(i) + ".example"}}});
}

std::string docWith(std::vector<json> elements) {
    json doc = json::array();
    for (auto& e : elements) doc.push_back(std::move(e));
    while (doc.size() < 10) doc.push_back(filler(int(doc.size())));
    return doc.dump();
}

}  // namespace

TEST(TwoFADirectory, DocumentShape) {
    EXPECT_FALSE(parseTfaDirectory(docWith({}).substr(0, 3), "t"));
    json nine = json::parse(docWith({}));
    nine.erase(nine.begin());
    EXPECT_FALSE(parseTfaDirectory(nine.dump(), "t"));
    EXPECT_FALSE(parseTfaDirectory("{}", "t"));
    std::string deep(100, '[');
    EXPECT_FALSE(parseTfaDirectory(deep + std::string(100, ']'), "t"));
    auto ten = parseTfaDirectory(docWith({}), "2025-05-01T10:00:00Z");
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->sites.size(), 10u);
    EXPECT_EQ(ten->fetched, "2025-05-01T10:00:00Z");
}

TEST(TwoFADirectory, SitesCutAndKeyed) {
    const std::string name79 = std::string(79, 'n');
    const std::string link = "https://docs.example/" + std::string(300, 'p');
    auto c = parseTfaDirectory(
        docWith({
            json::array({name79 + "\u00e9\u00e9", {{"domain", " WWW.Cut.Example "}, {"documentation", link}}}),
            json::array({"Old", {{"domain", "same.example"}}}),
            json::array({"New", {{"domain", "www.www.same.example"}, {"additional-domains", {"Same.Example"}}}}),
            json::array({"Long",
                         {{"domain", std::string(195, 'a') + ".com"},
                          {"additional-domains", {std::string(196, 'b') + ".com"}}}}),
            json::array({"Bad extra", {{"domain", "bad.example"}, {"additional-domains", {1}}}}),
        }),
        "t");
    ASSERT_TRUE(c);
    // 80 bytes would end inside the first "é": the name stops before it.
    EXPECT_EQ(c->sites.at("cut.example").n, name79);
    EXPECT_EQ(c->sites.at("cut.example").d, link.substr(0, 300));
    EXPECT_EQ(c->sites.at("same.example").n, "New");
    EXPECT_EQ(c->sites.at("www.same.example").n, "New");
    EXPECT_TRUE(c->sites.contains(std::string(195, 'a') + ".com"));   // 199 bytes
    EXPECT_FALSE(c->sites.contains(std::string(196, 'b') + ".com"));  // 200 bytes
    EXPECT_FALSE(c->sites.contains("bad.example"));
}

TEST(TwoFADirectory, CacheTextRoundTrip) {
    tfaCache c{"2025-05-01T10:00:00Z", {{"a.example", {"A", "https://a.example/2fa"}}, {"b.example", {"B", ""}}}};
    std::string text = tfaCacheText(c);
    EXPECT_EQ(
        text,
        R"({"fetched":"2025-05-01T10:00:00Z","sites":{"a.example":{"d":"https://a.example/2fa","n":"A"},"b.example":{"n":"B"}}})");
    EXPECT_EQ(parseTfaCache(text), c);
    EXPECT_FALSE(parseTfaCache("not json"));
    EXPECT_FALSE(parseTfaCache(R"({"fetched":1,"sites":{}})"));
    EXPECT_FALSE(parseTfaCache(R"({"fetched":"x"})"));
}

TEST(TwoFADirectory, HostsAndMatches) {
    tfaCache c{"t", {{"example.com", {"Example", ""}}, {"com", {"Com", ""}}, {"deep.example.org", {"Deep", ""}}}};
    const std::pair<const char*, const char*> hosts[] = {
        {"example.com", "Example"},
        {"a.b.login.example.com", "Example"},
        {"x.deep.example.org", "Deep"},
        {"example.org", ""},
        {"other.com", ""},
        {"com", ""},
        {"", ""},
    };
    for (auto [host, want] : hosts) {
        auto m = tfaMatch(c, host);
        EXPECT_EQ(m ? m->second.n : "", want) << host;
    }
    struct row {
        const char* name;
        const char* url;
        const char* host;
    };
    const row items[] = {
        {"Mail", "https://www.Mail.Example:8443/in", "mail.example"},
        {"Mail", "http://mail.example:80", "mail.example"},
        {"Mail", "mail.example/login", "mail.example"},
        {"shop.example (2)", "", "shop.example"},
        {"Shop", "", ""},
        {"Router", "http://192.168.1.1", ""},
        {"Files", "ftp://files.example", ""},
        {"Home", "https://nas.local", ""},
    };
    for (auto [name, url, want] : items) {
        Entry e;
        e.url = url;
        EXPECT_EQ(tfaHost(name, e), want) << name << " " << url;
    }
}

TEST(TwoFADirectory, KeptBesideTheVaultUntilDropped) {
    zarn::testing::TempDir scratch;
    const std::string vaultPath = (scratch.path() / "vault.json").string();
    TwoFAState state;
    EXPECT_EQ(tfaLoad(state, vaultPath), nullptr);  // no file yet

    auto kept = std::make_shared<const tfaCache>(tfaCache{"2025-05-01T10:00:00Z", {{"mail.example", {"Mail", ""}}}});
    tfaKeep(state, vaultPath, kept);
    EXPECT_EQ(tfaLoad(state, vaultPath), kept);
    TwoFAState fresh;  // as the next start finds it
    auto read = tfaLoad(fresh, vaultPath);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, *kept);
    EXPECT_EQ(tfaFigures(*read).dump(), R"({"sites":1,"fetched":"2025-05-01T10:00:00Z"})");

    Vault v;
    Entry login, withCode, note;
    login.url = "https://www.mail.example/in";
    withCode.url = login.url;
    withCode.extra["totp"] = "JBSWY3DPEHPK3PXP";
    note.type = "note";
    note.url = login.url;
    v.Entries["b mail"] = login;
    v.Entries["A mail"] = login;
    v.Entries["Coded"] = withCode;
    v.Entries["Note"] = note;
    v.Entries["Other"] = Entry{};
    EXPECT_EQ(tfaHints(v, *read).dump(), R"([{"name":"A mail","site":"Mail"},{"name":"b mail","site":"Mail"}])");

    tfaDrop(fresh, vaultPath);
    EXPECT_FALSE(std::filesystem::exists(tfaPath(vaultPath)));
    EXPECT_EQ(tfaLoad(fresh, vaultPath), nullptr);
}
