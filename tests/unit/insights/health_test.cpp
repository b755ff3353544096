#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "insights/breach.h"
#include "insights/health.h"
#include "insights/strength.h"
#include "util/localtime.h"
#include "vault/vault.h"

using namespace zarn;
using namespace std::chrono;

TEST(Strength, Table) {
    struct row {
        const char* password;
        double bits;  // expected, to 0.05
        int level;
    };
    const double l95 = std::log2(95.0), word = std::log2(7772.0);
    const row rows[] = {
        {"", 0, 1},
        {"aaaaaaaaaaaaaaaaaaaa", 10, 1},    // one letter repeated, not 20 x log2(26)
        {"Pass12345", 25, 1},               // "pass" in a short password
        {"qwertyQWERTY12", 25, 1},          // any fragment, any case
        {"xPassword!12345y", 16 * l95, 4},  // 16 characters: not capped
        {"aB3$eF6&hJ9!", 12 * l95, 3},      // about 78.8 bits
        {"kD8#", 4 * l95, 1},
        {"abacus-abdomen-abide", 3 * word, 1},              // three list words
        {"Abacus.Abdomen_Abide7", 3 * word + 3.3, 2},       // trailing digits leave the word; a digit adds 3.3
        {"abacus-abdomen", 14 * std::log2(59.0), 4},        // two words are not a passphrase
        {"abacus-abdomen-zqxjv", 20 * std::log2(59.0), 4},  // a part off the list
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9x", 11 * std::log2(59.0),
         3},  // code points count
    };
    for (const auto& r : rows) {
        double bits = strengthBits(r.password);
        EXPECT_NEAR(bits, r.bits, 0.05) << r.password;
        if (*r.password) {
            EXPECT_EQ(strengthLevel(bits), r.level) << r.password;
        }
    }
    EXPECT_NEAR(strengthBits("aB3$eF6&hJ9!"), 78.8, 0.05);
}

TEST(Health, SiteKeys) {
    const std::pair<const char*, const char*> rows[] = {
        {"https://www.Example.com:8443/login", "example.com"},
        {"  mail.example.org/inbox ", "mail.example.org"},
        {"www.www.example.net", "www.example.net"},
        {"", ""},
        {"https://exa mple.com", ""},
        {"https://", ""},
    };
    for (const auto& [in, want] : rows) EXPECT_EQ(siteKey(in), want) << in;
}

TEST(Health, DuplicateGroupsByNameSiteAndCard) {
    Vault v;
    auto login = [](std::string user, std::string url, std::string updated) {
        Entry e;
        e.username = std::move(user);
        e.url = std::move(url);
        e.password = "pw";
        e.updated = std::move(updated);
        return e;
    };
    v.Entries["Mail"] = login("Me", "", "2025-01-01 10:00:00");
    v.Entries["mail (2)"] = login("me ", "", "2025-03-01 10:00:00");
    v.Entries["Bank"] = login("me", "https://www.bank.example/login", "2025-01-01 10:00:00");
    v.Entries["Bank online"] = login("ME", "bank.example", "2025-01-01 10:00:00");
    v.Entries["Other"] = login("you", "bank.example", "2025-01-01 10:00:00");
    Entry card;
    card.type = "card";
    card.extra["number"] = "4111 1111 1111 1234";
    v.Entries["Visa"] = card;
    card.extra["number"] = "4111111111111234";
    v.Entries["Travel card"] = card;
    ojson groups = duplicates(v);
    auto names = [](const ojson& g) {
        std::vector<std::string> out;
        for (const auto& m : g) out.push_back(m["name"].get<std::string>());
        return out;
    };
    ASSERT_EQ(groups.size(), 3u) << groups.dump();
    EXPECT_EQ(names(groups[0]), (std::vector<std::string>{"Bank", "Bank online"}));
    EXPECT_EQ(names(groups[1]), (std::vector<std::string>{"mail (2)", "Mail"}));  // newest first
    EXPECT_EQ(names(groups[2]), (std::vector<std::string>{"Travel card", "Visa"}));
    EXPECT_EQ(groups[1][0].dump(),
              R"j({"name":"mail (2)","type":"login","sub":"me ","updated":"2025-03-01 10:00:00"})j");
}

TEST(Health, RemindersAndDays) {
    // Noon local time on 10 June 2026.
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 5;
    tm.tm_mday = 10;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    auto now = system_clock::from_time_t(std::mktime(&tm));
    EXPECT_EQ(daysUntil(2026y / June / 11d, now), 1);
    EXPECT_EQ(daysUntil(2026y / June / 9d, now), -1);
    EXPECT_EQ(daysUntil(2027y / June / 10d, now), 365);

    Vault v;
    Entry thisMonth, later, passport, soon, ok;
    thisMonth.type = later.type = "card";
    thisMonth.extra["expiry"] = "06/26";
    later.extra["expiry"] = "09/26";
    passport.type = "identity";
    passport.extra["docexpires"] = "2026-11-07";  // 150 days
    soon.expires = "2026-06-09";
    ok.expires = "2026-08-01";
    v.Entries["Card now"] = thisMonth;
    v.Entries["Card later"] = later;
    v.Entries["Passport"] = passport;
    v.Entries["Mail"] = soon;
    v.Entries["Shop"] = ok;
    auto due = reminders(v, now);
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(ojson(due[0]).dump(), R"j({"name":"Mail","type":"login","kind":"date","date":"2026-06-09","days":-1})j");
    EXPECT_EQ(ojson(due[1]).dump(),
              R"j({"name":"Card now","type":"card","kind":"card","date":"2026-06-30","days":20})j");
    EXPECT_EQ(ojson(due[2]).dump(),
              R"j({"name":"Passport","type":"identity","kind":"document","date":"2026-11-07","days":150})j");

    Entry aged;
    aged.created = localTimeText(now - hours(24 * 400));
    aged.pwChanged = localTimeText(now - hours(24 * 10));
    EXPECT_EQ(ageDays(aged, now), 10);
    aged.pwChanged = "not a time";
    EXPECT_EQ(ageDays(aged, now), 400);
    EXPECT_EQ(ageDays(Entry{}, now), 0);
}

TEST(Health, ReportReadsTheBreachCountsFoundSoFar) {
    auto now = system_clock::from_time_t(1780000000);
    Vault v;
    auto login = [&](std::string password) {
        Entry e;
        e.password = std::move(password);
        e.pwChanged = localTimeText(now);
        return e;
    };
    v.Entries["Found"] = login("Tr0ub4dour&3xtra-long");
    v.Entries["Same"] = login("Tr0ub4dour&3xtra-long");
    v.Entries["Clean"] = login("correct-horse-battery-staple-9");
    v.Entries["Unchecked"] = login("zq8#Kp2!vW5@rT7x");
    v.Entries["Empty"] = login("");

    auto hashes = passwordHashes(v);
    ASSERT_EQ(hashes.size(), 3u);  // one per distinct password, the empty one left out
    EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
    EXPECT_EQ(std::count(hashes.begin(), hashes.end(), sha1Hex("Tr0ub4dour&3xtra-long")), 1);

    BreachState breach;
    ojson before = healthReport(v, breach, now);
    EXPECT_EQ(before["checkedAt"], "");
    EXPECT_EQ(before["breached"], 0);
    for (const auto& item : before["items"]) EXPECT_EQ(item["breached"], -1) << item["name"];

    recordBreaches(breach, {{sha1Hex("Tr0ub4dour&3xtra-long"), 42}}, "2026-05-28 10:00:00");
    recordBreaches(breach, {{sha1Hex("correct-horse-battery-staple-9"), 0}}, "2026-05-28 11:00:00");
    ojson after = healthReport(v, breach, now);
    EXPECT_EQ(after["checkedAt"], "2026-05-28 11:00:00");  // the latest check; earlier counts stay
    EXPECT_EQ(after["breached"], 2);
    EXPECT_EQ(after["total"], 4);
    std::map<std::string, int64_t> seen;
    for (const auto& item : after["items"]) seen[item["name"].get<std::string>()] = item["breached"].get<int64_t>();
    EXPECT_EQ(seen, (std::map<std::string, int64_t>{{"Clean", 0}, {"Found", 42}, {"Same", 42}, {"Unchecked", -1}}));
}
