#include <gtest/gtest.h>

#include "items/item.h"
#include "util/json_reader.h"

using namespace zarn;

namespace {

Entry fullEntry() {
    Entry e;
    e.type = "card";
    e.username = "u";
    e.password = "p";
    e.url = "https://example.com";
    e.notes = "n";
    e.extra = {{"number", "4111"}, {"cvv", "123"}};
    e.fields = {{"PIN hint", "x", true}, {"Plain", "y", false}};
    e.favorite = true;
    e.lastUsed = "2026-01-02 03:04:05";
    e.pwChanged = "2026-01-01 00:00:00";
    e.history = {{"old", "2025-12-31 23:59:59"}};
    e.tags = {"Work"};
    e.expires = "2027-05-31";
    e.files = {{"0123456789abcdef", "a.txt", "text/plain", 3, "2026-01-01 00:00:00", {'a', 'b', 'c'}}};
    e.look = itemLook{{}, "#AABBCC"};
    itemVersion v;
    v.at = "2025-11-11 11:11:11";
    v.name = "Old name";
    v.notes = "before";
    e.versions = {v};
    e.created = "2025-01-01 00:00:00";
    e.updated = "2026-01-02 03:04:05";
    e.id = "00112233445566778899aabbccddeeff";
    e.stamp = "001900000000000.000000.0123456789abcdef";
    return e;
}

}  // namespace

TEST(ItemJson, KeysFollowTheRecordOrder) {
    ojson j = fullEntry();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"type",     "username", "password",  "url",     "notes", "extra",   "fields",
                                        "favorite", "lastUsed", "pwChanged", "history", "tags",  "expires", "files",
                                        "look",     "versions", "created",   "updated", "id",    "stamp"}));
    // Extras are a map: sorted keys.
    EXPECT_EQ(storedJSON(j["extra"]), R"({"cvv":"123","number":"4111"})");
    EXPECT_EQ(
        storedJSON(j["files"][0]),
        R"({"id":"0123456789abcdef","name":"a.txt","mime":"text/plain","size":3,"added":"2026-01-01 00:00:00","data":"YWJj"})");
    EXPECT_EQ(storedJSON(j["fields"]),
              R"([{"label":"PIN hint","value":"x","hidden":true},{"label":"Plain","value":"y"}])");
}

TEST(ItemJson, EmptyOptionalKeysAreLeftOut) {
    Entry e;
    EXPECT_EQ(storedJSON(ojson(e)), R"({"username":"","password":"","url":"","notes":"","created":"","updated":""})");
    itemVersion v;
    v.at = "t";
    EXPECT_EQ(storedJSON(ojson(v)), R"({"at":"t","name":""})");
    EXPECT_EQ(storedJSON(ojson(itemLook{{1, 2, 3, 4}, ""})), R"({"png":"AQIDBA=="})");
    Trashed t{"abcdefabcdef", "Bank", e, "2026-01-01 00:00:00"};
    EXPECT_EQ(storedJSON(ojson(t)).substr(0, 45), R"({"id":"abcdefabcdef","name":"Bank","entry":{")");
}

TEST(ItemJson, RoundTripGivesTheSameRecordAndBytes) {
    Entry e = fullEntry();
    std::string text = storedJSON(ojson(e));
    Entry back = ojson::parse(text).get<Entry>();
    EXPECT_EQ(back, e);
    EXPECT_EQ(storedJSON(ojson(back)), text);
    // The plain flavour reads the same records.
    EXPECT_EQ(nlohmann::json::parse(text).get<Entry>(), e);
    for (size_t n : {0, 1, 2, 3, 4, 5}) {
        Attachment a;
        a.data.assign(n, 0xF7);
        EXPECT_EQ(ojson(a).get<Attachment>().data, a.data) << n;
    }
}

TEST(ItemJson, AbsentAndNullReadAsEmptyWrongTypesThrow) {
    Entry e = ojson::parse(R"({"username":null,"extra":{"ssid":null},"look":null,"tags":null})").get<Entry>();
    EXPECT_EQ(e.username, "");
    EXPECT_EQ(e.extra.at("ssid"), "");
    EXPECT_FALSE(e.look);
    EXPECT_TRUE(e.tags.empty());
    for (const char* bad : {R"({"username":5})", R"({"fields":[1]})", R"({"files":[{"data":"abc"}]})",
                            R"({"files":[{"data":"ab=c"}]})", R"({"extra":[]})", R"([])"}) {
        EXPECT_THROW(ojson::parse(bad).get<Entry>(), nlohmann::json::exception) << bad;
    }
}

TEST(ItemJson, InvalidUtf8IsWrittenWithoutThrowing) {
    Entry e;
    e.notes = "a\xff";
    EXPECT_NE(storedJSON(ojson(e)).find(R"("notes":"a)"), std::string::npos);
}

TEST(ItemKind, EmptyTypeIsLoginAndOnlyLoginsAndWifiAreChecked) {
    struct Case {
        std::string type, password;
        std::string kind;
        bool checkable;
    } cases[] = {
        {"", "pw", "login", true}, {"login", "pw", "login", true},    {"wifi", "pw", "wifi", true},
        {"", "", "login", false},  {"apikey", "pw", "apikey", false}, {"sshkey", "pw", "sshkey", false},
    };
    for (const auto& c : cases) {
        Entry e;
        e.type = c.type;
        e.password = c.password;
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.hasCheckablePassword(), c.checkable) << c.type;
    }
    EXPECT_EQ(itemTypes.size(), 9u);
    EXPECT_EQ(allowedExtras.size(), 20u);
    EXPECT_EQ(secretExtras.size(), 8u);
    for (const auto& k : secretExtras) EXPECT_TRUE(allowedExtras.contains(k)) << k;
}

TEST(ItemJson, DirectWriterMatchesTheJsonTree) {
    Entry e = fullEntry();
    e.notes = "quote \" backslash \\ slash / tab \t nl \n cr \r bs \b ff \f nul " + std::string(1, '\0') +
              " unit \x1f del \x7f caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91";
    e.extra["ssid"] = "\x01\x02";
    e.look = itemLook{{9, 8, 7}, ""};
    Trashed t{"abcdefabcdef", "Na\"me", e, "2026-01-01 00:00:00"};
    for (const Entry& x : {e, Entry{}, fullEntry()}) {
        std::string direct;
        appendStored(direct, x);
        EXPECT_EQ(direct, storedJSON(ojson(x)));
    }
    std::string direct;
    appendStored(direct, t);
    EXPECT_EQ(direct, storedJSON(ojson(t)));
    crypto::SecretString secret;
    appendStored(secret, t);
    EXPECT_EQ(std::string_view(secret), direct);
}

TEST(ItemJson, DirectWriterReplacesInvalidBytes) {
    Entry e;
    e.notes =
        "a\xff"
        "b\xe2\x82"
        "c\xc0\xaf";
    std::string direct;
    appendStored(direct, e);
    Entry back = ojson::parse(direct).get<Entry>();
    EXPECT_EQ(back.notes,
              "a\xef\xbf\xbd"
              "b\xef\xbf\xbd\xef\xbf\xbd"
              "c\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(ItemJson, DirectWriterEscapesAtEveryPositionOfAWord) {
    for (std::string special : std::vector<std::string>{"\"", "\\", "\n", std::string(1, '\x01'), "\x1f", "\xc3\xa9",
                                                        "\xe2\x82\xac", "\x7f", "\xff"}) {
        for (size_t at = 0; at < 17; ++at) {
            std::string text(17, 'a');
            text.insert(at, special);
            Entry e;
            e.notes = text;
            std::string direct;
            appendStored(direct, e);
            if (special == "\xff") {
                EXPECT_EQ(ojson::parse(direct)["notes"], std::string(text).replace(at, 1, "\xef\xbf\xbd"));
            } else {
                EXPECT_EQ(direct, storedJSON(ojson(e))) << at;
            }
        }
    }
}

TEST(ItemIds, RandHexIsLowerCaseAndFresh) {
    std::string a = randHex(8).value(), b = randHex(8).value();
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(randHex(6).value().size(), 12u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

// The forward reader used for whole vaults must read every text exactly as the tree reader does.
namespace {

std::optional<Entry> viaTree(const std::string& text) {
    try {
        return ojson::parse(text).get<Entry>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Entry> viaReader(const std::string& text) {
    try {
        jsonReader r(text);
        Entry e;
        readRecord(r, e);
        r.finish();
        return e;
    } catch (const jsonReader::failure&) {
        return std::nullopt;
    }
}

}  // namespace

TEST(ItemJson, ForwardReaderAgreesWithTheTreeReader) {
    const std::string full = storedJSON(ojson(fullEntry()));
    const char* cases[] = {
        R"({})",
        R"({"password":null,"notes":"a\"b\\c\/d\u00e9\ud83d\ude00\n","tags":["x","y"],"favorite":false})",
        R"({"password":"one","password":"two","look":{"color":"#000000"},"look":null})",
        R"({"fields":[{"label":"l","value":"v","hidden":true,"more":[1,{"a":null}]}],"unknown":{"deep":[[[]]]}})",
        R"({"files":[{"id":"0123456789abcdef","size":12,"data":"YWJj"}],"extra":{"cvv":null,"pin":"1"}})",
        R"({"files":[{"size":-3.9e2}],"history":[{"password":"p","changedAt":null}]})",
        "{\"notes\":\"caf\xc3\xa9 \xe2\x82\xac\"}",
        "\xEF\xBB\xBF{\"url\":\"u\"}",
        // Each of these is refused by both.
        R"({"password":1})",
        R"({"favorite":"yes"})",
        R"({"tags":"x"})",
        R"({"tags":[null]})",
        R"({"fields":[1]})",
        R"({"files":[{"data":"YWJ"}]})",
        R"({"extra":[]})",
        R"([])",
        R"("x")",
        R"({"a":1,})",
        R"({"a" 1})",
        R"({"notes":"\ud800"})",
        R"({"notes":"\x"})",
        "{\"notes\":\"\x01\"}",
        "{\"notes\":\"\xff\"}",
        "{\"notes\":\"\xc0\xaf\"}",
        "{\"notes\":\"\xed\xa0\x80\"}",
        R"({"a":01})",
        R"({"a":1.})",
        R"({} x)",
        R"({)",
    };
    for (const std::string text : cases) {
        auto tree = viaTree(text), fast = viaReader(text);
        EXPECT_EQ(tree.has_value(), fast.has_value()) << text;
        if (tree && fast) {
            EXPECT_TRUE(*tree == *fast) << text;
        }
    }
    auto back = viaReader(full);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == fullEntry());
}

TEST(ItemJson, ForwardReaderBoundsTheNesting) {
    std::string deep = "{\"unknown\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_FALSE(viaReader(deep));
    std::string fine = "{\"unknown\":" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_TRUE(viaReader(fine));
}

// Every field of the one field list is filled in fullEntry, so each reader, writer and the wipe
// meets it: a field added to the list without a value here fails this test.
TEST(ItemSchema, EveryListedFieldTravelsAndIsWiped) {
    Entry e = fullEntry();
    std::vector<std::string> keys;
    forEachField([&](const char* key, auto member, written, edited) {
        EXPECT_TRUE(isSet(e.*member)) << key << " has no value in fullEntry";
        keys.push_back(key);
    });
    ojson tree = e;
    std::vector<std::string> written;
    for (auto it = tree.begin(); it != tree.end(); ++it) written.push_back(it.key());
    EXPECT_EQ(written, keys) << "every field written, in the list's order";
    std::string direct;
    appendStored(direct, e);
    EXPECT_EQ(direct, storedJSON(tree));
    EXPECT_TRUE(tree.get<Entry>() == e);

    Entry kept;
    keepUnedited(kept, e);
    EXPECT_EQ(kept.id, e.id);
    EXPECT_EQ(kept.history, e.history);
    EXPECT_TRUE(kept.password.empty()) << "the editor sets the password";

    wipeEntry(e);
    for (char c : e.password + e.notes + e.id + e.extra.at("cvv") + e.history[0].password + e.versions[0].notes)
        EXPECT_EQ(c, '\0');
}
