// The item endpoints over a real vault file in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/api.h"
#include "api/frame.h"
#include "items/list.h"
#include "items/save.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/vault.h"
#include "open_vault_fixture.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

class ItemEndpoints : public zarn::testing::OpenVaultServer {
protected:
    void TearDown() override {
        OpenVaultServer::TearDown();
        listHooks() = {};
    }

    ojson ok(const std::string& name, const json& body = json::object()) {
        auto r = call(name, body);
        EXPECT_TRUE(r) << name << ": " << r.error().msg;
        return r ? *r : ojson();
    }
    void refused(const std::string& name, const json& body, int code, const std::string& msg) {
        auto r = call(name, body);
        ASSERT_FALSE(r) << name << " " << body.dump();
        EXPECT_EQ(httpStatus(r.error()), code) << body.dump();
        EXPECT_EQ(r.error().msg, msg) << body.dump();
    }
    Entry& item(const std::string& name) { return srv->v->Entries.at(name); }
    // Points the vault at a folder that cannot exist, so every save fails even for root.
    void breakSaves() {
        std::ofstream(dir / "blocker") << "a file, not a folder";
        srv->v->path = (dir / "blocker" / "vault.json").string();
    }
};

// Every endpoint these tests reach.
const char* const endpointNames[] = {"entries",     "item",     "reveal",           "copy",          "favorite",
                                     "save",        "delete",   "trash-list",       "trash-restore", "trash-delete",
                                     "trash-empty", "history",  "restore-password", "versions",      "restore-version",
                                     "totp",        "totp-all", "set-notes"};

const json login = {{"name", "Mail"}, {"username", " me "}, {"password", "pw"}, {"url", " https://a.example "}};

}  // namespace

TEST_F(ItemEndpoints, SaveRefusesBadItemsWithTheirMessages) {
    ok("save", login);
    struct Case {
        json body;
        int code;
        std::string msg;
    } cases[] = {
        {{{"name", " "}, {"password", "x"}}, 400, "Name is required"},
        {{{"name", std::string(101, 'n')}, {"password", "x"}}, 400, "Name is too long"},
        {{{"name", "A"}}, 400, "Password is required"},
        {{{"name", "A"}, {"type", "login"}}, 400, "Password is required"},
        {{{"name", "A"}, {"type", "Login"}}, 400, "Unknown item type"},
        {{{"name", "A"}, {"type", "note"}, {"notes", std::string(100001, 'x')}}, 400, "Notes are too long"},
        {{{"name", "A"}, {"type", "note"}, {"extra", {{"totp", "abc"}}}},
         400,
         "2FA secret: that doesn't look like a 2FA secret. It's usually 16\u201332 letters and numbers, or an "
         "otpauth:// link"},
        {{{"name", "A"}, {"type", "note"}, {"tags", {std::string(31, 't')}}}, 400, "Tags can be up to 30 characters"},
        {{{"name", std::string("Nul\0here", 8)}, {"type", "note"}}, 400, "Names cannot contain control characters."},
        {{{"name", "Tab\there"}, {"type", "note"}}, 400, "Names cannot contain control characters."},
        {{{"name", "Del\x7f"}, {"type", "note"}}, 400, "Names cannot contain control characters."},
        {{{"name", "A"}, {"type", "note"}, {"tags", {"line\nbreak"}}}, 400, "Tags cannot contain control characters."},
        {{{"name", "A"}, {"type", "note"}, {"fields", {{{"label", 1}}}}}, 400, "bad request"},
        {{{"name", "mail"}, {"type", "note"}}, 400, "\u201cMail\u201d already exists"},
        {{{"name", "Free"}, {"originalName", "Gone"}, {"type", "note"}}, 404, "Not found"},
        // A taken name is reported before a missing original.
        {{{"name", "MAIL"}, {"originalName", "Gone"}, {"type", "note"}}, 400, "\u201cMail\u201d already exists"},
    };
    for (const auto& c : cases) refused("save", c.body, c.code, c.msg);
    EXPECT_EQ(srv->v->Entries.size(), 1u);
}

TEST_F(ItemEndpoints, NamesDifferingOnlyInCaseClashInEveryScript) {
    const std::pair<std::string, std::string> pairs[] = {
        {"Ấn", "ấn"}, {"Άrt", "άrt"}, {"Ａx", "ａx"}, {"Straße", "STRASSE"}, {"ΣΟΦΟΣ", "σοφος"}};
    for (const auto& [first, second] : pairs) {
        ok("save", {{"name", first}, {"type", "note"}});
        refused("save", {{"name", second}, {"type", "note"}}, 400, "\u201c" + first + "\u201d already exists");
    }
    EXPECT_EQ(srv->v->Entries.size(), std::size(pairs));
}

TEST_F(ItemEndpoints, ListSortsByFoldedName) {
    for (const char* name : {"zeta", "Émile", "\u00a0Ärger\u2003", "ábaco", "Bank", "ÉCOLE", "straße", "STRASSE 2"})
        ok("save", {{"name", name}, {"type", "note"}});
    ojson list = ok("entries");
    std::vector<std::string> names;
    for (const auto& e : list["entries"]) names.push_back(e["name"]);
    // Folded: bank, strasse, strasse 2, zeta, ábaco, ärger, école, émile (code point order).
    EXPECT_EQ(names,
              (std::vector<std::string>{"Bank", "straße", "STRASSE 2", "zeta", "ábaco", "Ärger", "ÉCOLE", "Émile"}));
}

TEST_F(ItemEndpoints, SaveStoresTrimmedFieldsAndLoginWithoutType) {
    json body = login;
    body["type"] = "login";
    body["name"] = "  Mail  ";
    body["fields"] = {{{"label", " PIN "}, {"value", " 1 "}, {"hidden", true}}, nullptr};
    EXPECT_EQ(ok("save", body), ojson({{"name", "Mail"}}));
    const Entry& e = item("Mail");
    EXPECT_EQ(e.type, "");
    EXPECT_EQ(e.username, "me");
    EXPECT_EQ(e.url, "https://a.example");
    ASSERT_EQ(e.fields.size(), 1u);
    EXPECT_EQ(e.fields[0], (Field{"PIN", " 1 ", true}));
    EXPECT_EQ(e.created, e.updated);
    EXPECT_EQ(e.pwChanged, e.created);
    EXPECT_EQ(ok("item", {{"name", "Mail"}})["type"], "login");
}

TEST_F(ItemEndpoints, EditKeepsWhatTheEditorDoesNotSendAndRecordsHistory) {
    ok("save", login);
    item("Mail").favorite = true;
    item("Mail").created = "2020-01-01 00:00:00";
    json edit = login;
    edit["originalName"] = "Mail";
    for (int i = 1; i <= 11; ++i) {
        edit["password"] = "pw" + std::to_string(i);
        ok("save", edit);
    }
    const Entry& e = item("Mail");
    EXPECT_TRUE(e.favorite);
    EXPECT_EQ(e.created, "2020-01-01 00:00:00");
    ASSERT_EQ(e.history.size(), 10u);
    EXPECT_EQ(e.history.front().password, "pw10");
    EXPECT_EQ(e.history.back().password, "pw1");  // "pw" fell off
    EXPECT_TRUE(e.versions.empty());

    // Changing back and forth puts the same password in twice.
    edit["password"] = "pw10";
    ok("save", edit);
    EXPECT_EQ(item("Mail").history[0].password, "pw11");
    EXPECT_EQ(item("Mail").history[1].password, "pw10");
}

TEST_F(ItemEndpoints, SettingAndClearingAPasswordOnANote) {
    json note = {{"name", "N"}, {"type", "note"}};
    ok("save", note);
    EXPECT_TRUE(item("N").pwChanged.empty());
    note["originalName"] = "N";
    note["password"] = "p";
    ok("save", note);
    EXPECT_FALSE(item("N").pwChanged.empty());
    EXPECT_TRUE(item("N").history.empty());
    item("N").pwChanged = "old";
    note["password"] = "";
    ok("save", note);
    EXPECT_NE(item("N").pwChanged, "old");
    ASSERT_EQ(item("N").history.size(), 1u);
    EXPECT_EQ(item("N").history[0].password, "p");
}

TEST_F(ItemEndpoints, RenameOnlyInLetterCaseAndRestoreVersionsBackAndForth) {
    ok("save", login);
    json edit = login;
    edit["originalName"] = "Mail";
    edit["name"] = "mail";
    EXPECT_EQ(ok("save", edit), ojson({{"name", "mail"}}));
    EXPECT_FALSE(srv->v->Entries.contains("Mail"));
    ojson views = ok("versions", {{"name", "mail"}});
    EXPECT_EQ(views["versions"][0]["changes"], ojson::parse(R"([{"key":"name","before":"Mail"}])"));

    EXPECT_EQ(ok("restore-version", {{"name", "mail"}, {"index", 0}}), ojson({{"name", "Mail"}}));
    EXPECT_EQ(ok("restore-version", {{"name", "Mail"}, {"index", 0}}), ojson({{"name", "mail"}}));
    EXPECT_EQ(item("mail").versions.size(), 1u);
    refused("restore-version", {{"name", "mail"}, {"index", 1}}, 400, "That version is gone");
    refused("restore-version", {{"name", "mail"}, {"index", -1}}, 400, "That version is gone");
}

TEST_F(ItemEndpoints, RestoreVersionRefusesAnOldNameAnotherItemHolds) {
    ok("save", login);
    json edit = login;
    edit["originalName"] = "Mail";
    edit["name"] = "Post";
    ok("save", edit);
    ok("save", {{"name", "MAIL"}, {"type", "note"}});
    refused("restore-version", {{"name", "Post"}, {"index", 0}}, 400,
            "\u201cMAIL\u201d is already the name of another item, so this version can't get its old name back");
    EXPECT_TRUE(srv->v->Entries.contains("Post"));
}

TEST_F(ItemEndpoints, RestorePassword) {
    ok("save", login);
    json edit = login;
    edit["originalName"] = "Mail";
    edit["password"] = "two";
    ok("save", edit);
    edit["password"] = "three";
    ok("save", edit);  // history: two, pw
    ojson hist = ok("restore-password", {{"name", "Mail"}, {"index", 1}})["history"];
    ASSERT_EQ(hist.size(), 2u);
    EXPECT_EQ(hist[0]["password"], "three");
    EXPECT_EQ(hist[1]["password"], "two");
    EXPECT_EQ(ok("history", {{"name", "Mail"}})["history"], hist);
    EXPECT_EQ(item("Mail").password, "pw");
    EXPECT_EQ(item("Mail").history[0].password, "three");
    EXPECT_EQ(item("Mail").pwChanged, item("Mail").updated);

    // The entry equal to the current password only leaves the history.
    item("Mail").history.insert(item("Mail").history.begin(), PwHistory{"pw", "t"});
    ok("restore-password", {{"name", "Mail"}, {"index", 0}});
    EXPECT_EQ(item("Mail").history.size(), 2u);
    refused("restore-password", {{"name", "Mail"}, {"index", 2}}, 400, "That old password is gone");
    refused("history", {{"name", "Nobody"}}, 404, "Not found");
}

TEST_F(ItemEndpoints, TrashRestoreFindsAFreeName) {
    ok("save", {{"name", "Bank"}, {"type", "note"}});
    std::string first = ok("delete", {{"name", "Bank"}})["id"];
    ok("save", {{"name", "Bank"}, {"type", "note"}});
    std::string second = ok("delete", {{"name", "Bank"}})["id"];
    ok("save", {{"name", "bank"}, {"type", "note"}});
    refused("delete", {{"name", "Bank"}}, 404, "Not found");
    EXPECT_EQ(ok("trash-list")["trash"][0]["id"], second);  // newest first
    EXPECT_EQ(ok("trash-restore", {{"id", first}}), ojson({{"name", "Bank (restored 1)"}}));
    EXPECT_EQ(ok("trash-restore", {{"id", second}}), ojson({{"name", "Bank (restored 2)"}}));
    refused("trash-restore", {{"id", second}}, 404, "Not found");
}

TEST_F(ItemEndpoints, DaysLeftCountsWholeDays) {
    auto now = std::chrono::system_clock::now();
    auto text = [&](std::chrono::hours ago) { return localTimeText(std::chrono::system_clock::to_time_t(now - ago)); };
    EXPECT_EQ(daysLeft(text(std::chrono::hours(29 * 24 + 23)), now), 1);
    EXPECT_EQ(daysLeft(text(std::chrono::hours(31 * 24)), now), 0);
    EXPECT_EQ(daysLeft(text(std::chrono::hours(1)), now), 30);
    EXPECT_EQ(daysLeft("yesterday", now), 30);
}

TEST_F(ItemEndpoints, FailedSavesPutMemoryBackExceptTrashRestore) {
    ok("save", login);
    ok("save", {{"name", "Old"}, {"type", "note"}});
    std::string id = ok("delete", {{"name", "Old"}})["id"];
    ok("save", {{"name", "Gone"}, {"type", "note"}});
    std::string id2 = ok("delete", {{"name", "Gone"}})["id"];
    breakSaves();

    auto before = ok("entries");
    auto trash = ok("trash-list");
    for (auto [name, body] : std::vector<std::pair<std::string, json>>{
             {"trash-delete", {{"id", id}}}, {"trash-empty", {}}, {"favorite", {{"name", "Mail"}, {"on", true}}}}) {
        auto r = call(name, body);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().kind, ErrKind::internal);
        EXPECT_EQ(r.error().msg.find("could not save"), std::string::npos) << r.error().msg;
    }
    EXPECT_EQ(ok("entries"), before);
    EXPECT_EQ(ok("trash-list"), trash);

    auto r = call("trash-restore", {{"id", id2}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg.rfind("could not save: ", 0), 0u);
    EXPECT_TRUE(srv->v->Entries.contains("Gone"));
}

TEST_F(ItemEndpoints, CopyGoesThroughTheClipboardAndMarksSecretsUsed) {
    ok("save", login);
    std::vector<std::tuple<std::string, bool, int>> copied;
    bool busy = false;
    listHooks().setClipboardFor = [&](const std::string& t, bool secret, int secs) {
        if (busy) return false;
        copied.emplace_back(t, secret, secs);
        return true;
    };
    EXPECT_EQ(ok("copy", {{"name", "Mail"}, {"field", "username"}}), ojson({{"clearsIn", 20}, {"secret", false}}));
    EXPECT_TRUE(item("Mail").lastUsed.empty());
    EXPECT_EQ(ok("copy", {{"name", "Mail"}, {"field", "password"}}), ojson({{"clearsIn", 20}, {"secret", true}}));
    EXPECT_FALSE(item("Mail").lastUsed.empty());
    EXPECT_EQ(copied, (decltype(copied){{"me", false, 20}, {"pw", true, 20}}));
    busy = true;
    auto r = call("copy", {{"name", "Mail"}, {"field", "password"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrKind::internal);
    EXPECT_EQ(r.error().msg, "clipboard is busy, try again");
    refused("copy", {{"name", "Mail"}, {"field", "x:nope"}}, 400, "Unknown field");
}

TEST_F(ItemEndpoints, ItemDetailWithholdsSecrets) {
    ok("save", {{"name", "Visa"},
                {"type", "card"},
                {"extra", {{"number", "4111 1111 1111 1234"}, {"cardholder", "Ann"}, {"cvv", "999"}}},
                {"fields", {{{"label", "Shown"}, {"value", "v"}}, {{"label", "Empty"}}}}});
    ojson d = ok("item", {{"name", "Visa"}});
    EXPECT_EQ(d["extra"], ojson({{"cardholder", "Ann"}}));
    EXPECT_EQ(d["secrets"], ojson::parse(R"(["x:cvv","x:number"])"));
    EXPECT_EQ(d["fields"], ojson::parse(R"([{"label":"Shown","hidden":false,"value":"v","hasValue":true},
                                           {"label":"Empty","hidden":false,"hasValue":false}])"));
    EXPECT_EQ(d.dump().find("999"), std::string::npos);
    EXPECT_EQ(ok("reveal", {{"name", "Visa"}, {"field", "x:pin"}}), ojson({{"value", ""}, {"password", ""}}));

    ok("save", {{"name", "Code only"}, {"type", "note"}, {"extra", {{"totp", "JBSWY3DPEHPK3PXP"}}}});
    EXPECT_EQ(ok("item", {{"name", "Code only"}})["secrets"], ojson::parse(R"(["x:totp"])"));
}

TEST_F(ItemEndpoints, TotpAllSkipsBrokenSecrets) {
    ok("save", {{"name", "b"}, {"type", "note"}, {"extra", {{"totp", "JBSWY3DPEHPK3PXP"}}}});
    ok("save", {{"name", "A"}, {"type", "note"}, {"extra", {{"totp", "GEZDGNBVGY3TQOJQ"}}}});
    ok("save", {{"name", "C"}, {"type", "note"}});
    item("C").extra["totp"] = "broken";  // as an older version might have stored it
    ojson all = ok("totp-all");
    ASSERT_EQ(all["codes"].size(), 2u);
    EXPECT_EQ(all["codes"][0]["name"], "A");
    EXPECT_EQ(all["codes"][1]["name"], "b");
    EXPECT_EQ(all["codes"][0]["sub"], "Secure note");
    refused("totp", {{"name", "C"}}, 400,
            "that doesn't look like a 2FA secret. It's usually 16\u201332 letters and numbers, or an otpauth:// link");
    refused("totp", {{"name", "Nobody"}}, 404, "No 2FA secret saved for this item");
}

TEST_F(ItemEndpoints, SetNotesReplacesNotesAloneUpToOneMebibyte) {
    ok("save", {{"name", "List"}, {"type", "note"}, {"notes", "- [ ] milk"}});
    std::string big(1048576, 'x');
    ok("set-notes", {{"name", "List"}, {"notes", big}});
    EXPECT_EQ(item("List").notes.size(), big.size());
    EXPECT_TRUE(item("List").versions.empty());
    refused("set-notes", {{"name", "List"}, {"notes", big + "x"}}, 400, "That note is too long");
    refused("set-notes", {{"name", "Gone"}, {"notes", ""}}, 404, "Not found");
    breakSaves();
    auto r = call("set-notes", {{"name", "List"}, {"notes", "- [x] milk"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(item("List").notes.size(), big.size());
}

TEST_F(ItemEndpoints, AWrongTypeForAKeyIsABadRequest) {
    ok("save", login);
    const std::pair<std::string, json> cases[] = {
        {"save", {{"name", 1}}},
        {"save", {{"fields", {"not an object"}}}},
        {"save", {{"extra", {{"number", 4}}}}},
        {"save", {{"tags", "one"}}},
        {"favorite", {{"name", "Mail"}, {"on", "yes"}}},
        {"restore-version", {{"name", "Mail"}, {"index", "0"}}},
        {"reveal", {{"name", "Mail"}, {"field", false}}},
        {"trash-restore", {{"id", 7}}},
    };
    for (const auto& [name, body] : cases) refused(name, body, 400, "bad request");
    // A key of another endpoint is held to its type everywhere; a key no endpoint reads is passed over.
    refused("reveal", {{"name", "Mail"}, {"field", "password"}, {"index", "x"}}, 400, "bad request");
    EXPECT_EQ(ok("reveal", {{"name", "Mail"}, {"field", "password"}, {"nonsense", "x"}})["value"], "pw");
    EXPECT_FALSE(item("Mail").favorite);
}

TEST_F(ItemEndpoints, EverythingNeedsAnOpenVault) {
    srv->v.reset();
    for (const char* name : endpointNames) refused(name, json::object(), 423, "Vault is locked");
}
