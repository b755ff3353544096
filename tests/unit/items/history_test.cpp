// Version records, their views and the password history, over plain items.
#include <gtest/gtest.h>

#include "items/versions.h"

using namespace zarn;

namespace {

Entry card() {
    Entry e;
    e.type = "card";
    e.password = "pw";
    e.notes = "old notes";
    e.extra = {{"cardholder", "Ann"}, {"number", "4111"}, {"totp", "JBSWY3DPEHPK3PXP"}};
    e.fields = {{"Colour", "blue", false}};
    e.tags = {"a", "b"};
    return e;
}

// "p3" and the like, appended rather than prefixed (GCC 12 at -O2 warns falsely on literal + string).
std::string numbered(const char* prefix, int i) {
    std::string s = prefix;
    s += std::to_string(i);
    return s;
}

}  // namespace

TEST(Snapshot, LeavesOutPasswordSecretCodeAndEmptyExtras) {
    Entry e = card();
    e.extra["pin"] = "";
    itemVersion s = snapshot("Visa", e);
    EXPECT_EQ(s.name, "Visa");
    EXPECT_EQ(s.extra, (std::map<std::string, std::string>{{"cardholder", "Ann"}, {"number", "4111"}}));
    EXPECT_TRUE(s.at.empty());
    EXPECT_EQ(ojson(s).dump().find("pw"), std::string::npos);
}

TEST(AddVersion, OnlyRealChangesAreRecordedNewestFirstAndCapped) {
    Entry old = card();
    Entry next = old;
    next.password = "new";
    next.extra["totp"] = "GEZDGNBVGY3TQOJQ";
    next.favorite = true;
    addVersion(next, "Visa", "Visa", old, "t0");
    EXPECT_TRUE(next.versions.empty());  // password, code secret and favourite are not versioned

    for (int i = 1; i <= 25; ++i) {
        Entry prev = next;
        next.notes = numbered("notes ", i);
        addVersion(next, "Visa", "Visa", prev, numbered("t", i));
    }
    ASSERT_EQ(next.versions.size(), maxVersions);
    EXPECT_EQ(next.versions.front().at, "t25");
    EXPECT_EQ(next.versions.front().notes, "notes 24");
    EXPECT_EQ(next.versions.back().at, "t6");
}

TEST(ChangedKeys, InTheFixedOrder) {
    itemVersion a = snapshot("A", card());
    Entry changed = card();
    changed.username = "u";
    changed.extra = {{"cardholder", "Bob"}, {"cvv", "123"}};
    changed.fields = {{"Colour", "blue", true}};
    changed.tags = {"b", "a"};
    changed.expires = "2030-01-01";
    itemVersion b = snapshot("B", changed);
    EXPECT_EQ(changedKeys(a, b), (std::vector<std::string>{"name", "username", "x:cardholder", "x:cvv", "x:number",
                                                           "fields", "tags", "expires"}));
    EXPECT_TRUE(changedKeys(a, a).empty());
}

TEST(VersionViews, ShowOldPlainValuesAndWithholdOldSecrets) {
    Entry e = card();
    Entry next = e;
    next.extra["number"] = "5500";
    next.extra["cardholder"] = "Bob";
    addVersion(next, "Visa", "Visa", e, "t1");
    Entry renamed = next;
    renamed.tags = {"c"};
    addVersion(renamed, "Visa", "Card", next, "t2");

    ojson views = versionViews("Card", renamed);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0]["at"], "t2");
    EXPECT_EQ(views[0]["changes"], ojson::parse(R"([{"key":"name","before":"Visa"},{"key":"tags","before":"a, b"}])"));
    EXPECT_EQ(views[1]["changes"],
              ojson::parse(R"([{"key":"x:cardholder","before":"Ann"},{"key":"x:number","before":"","secret":true}])"));
    EXPECT_EQ(views.dump().find("4111"), std::string::npos);
}

TEST(VersionViews, HiddenFieldOnEitherSideMakesFieldsSecret) {
    Entry e;
    e.fields = {{"Answer", "42", true}, {"Colour", "blue", false}};
    Entry next = e;
    next.fields[1].value = "red";
    addVersion(next, "Q", "Q", e, "t1");
    ojson c = versionViews("Q", next)[0]["changes"];
    EXPECT_EQ(c, ojson::parse(R"([{"key":"fields","before":"","secret":true}])"));

    Entry plain;
    plain.fields = {{"A", "1", false}, {"B", "2", false}};
    Entry plainNext = plain;
    plainNext.fields.pop_back();
    addVersion(plainNext, "P", "P", plain, "t1");
    EXPECT_EQ(versionViews("P", plainNext)[0]["changes"][0]["before"], "A: 1; B: 2");
}

TEST(PushHistory, NewestFirstAtMostTen) {
    Entry e;
    for (int i = 0; i < 12; ++i) pushHistory(e, numbered("p", i), "t");
    ASSERT_EQ(e.history.size(), maxHistory);
    EXPECT_EQ(e.history.front().password, "p11");
    EXPECT_EQ(e.history.back().password, "p2");
}
