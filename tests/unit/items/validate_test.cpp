#include <gtest/gtest.h>

#include <ctime>

#include "items/validate.h"

using namespace zarn;

namespace {

using Extras = std::map<std::string, std::string>;

std::string errorOf(const Result<cleanedItem>& r) { return r ? "" : r.error().msg; }

std::vector<std::string> numberedTags(int n, const char* prefix = "t") {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

}  // namespace

TEST(CleanItem, Types) {
    struct Case {
        std::string in, out, err;
    } cases[] = {
        {"", "login", ""},
        {"login", "login", ""},
        {"identity", "identity", ""},
        {"Login", "", "Unknown item type"},
        {"passport", "", "Unknown item type"},
    };
    for (const auto& c : cases) {
        auto r = cleanItem(c.in, {}, {});
        EXPECT_EQ(errorOf(r), c.err) << c.in;
        if (r) {
            EXPECT_EQ(r->type, c.out);
        }
        if (!r) {
            EXPECT_EQ(r.error().kind, ErrKind::invalid);
        }
    }
}

TEST(CleanItem, Extras) {
    struct Case {
        const char* what;
        Extras in;
        Extras out;
        std::string err;
    } cases[] = {
        {"blank and unknown vanish", {{"number", "  "}, {"colour", "red"}}, {}, ""},
        {"values kept untrimmed", {{"ssid", " Home "}, {"cvv", "123"}}, {{"ssid", " Home "}, {"cvv", "123"}}, ""},
        {"dates trimmed", {{"purchased", " 2024-02-29 "}}, {{"purchased", "2024-02-29"}}, ""},
        {"month 13 purchase", {{"purchased", "2027-13-01"}}, {}, "That reminder date isn't a real date"},
        {"issued shape", {{"issued", "2027-1-01"}}, {}, "Reminder date must look like 2027-05-31"},
        {"20000 characters",
         {{"notes-like", "x"}, {"privkey", std::string(20000, 'k')}},
         {{"privkey", std::string(20000, 'k')}},
         ""},
        {"20001 characters", {{"privkey", std::string(20001, 'k')}}, {}, "A field is too long"},
        // Code points, not bytes: 20,000 two-byte letters fit.
        {"multi-byte",
         {{"codes",
           [] {
               std::string s;
               for (int i = 0; i < 20000; ++i) s += "\xc3\xa9";
               return s;
           }()}},
         {{"codes",
           [] {
               std::string s;
               for (int i = 0; i < 20000; ++i) s += "\xc3\xa9";
               return s;
           }()}},
         ""},
    };
    for (const auto& c : cases) {
        auto r = cleanItem("", c.in, {});
        EXPECT_EQ(errorOf(r), c.err) << c.what;
        if (r) {
            EXPECT_EQ(r->extra, c.out) << c.what;
        }
    }
}

TEST(CleanItem, Fields) {
    struct Case {
        const char* what;
        std::vector<Field> in;
        std::vector<Field> out;
        std::string err;
    } cases[] = {
        {"label trimmed, value kept", {{" PIN ", " 12 ", true}}, {{"PIN", " 12 ", true}}, ""},
        {"empty field dropped", {{"  ", "", false}, {"a", "b", false}}, {{"a", "b", false}}, ""},
        {"value without label", {{" ", "v", false}}, {}, "Every custom field needs a label"},
        {"label of 101", {{std::string(101, 'l'), "v", false}}, {}, "A custom field is too long"},
        {"value of 10001", {{"l", std::string(10001, 'v'), false}}, {}, "A custom field is too long"},
        {"limits exactly",
         {{std::string(100, 'l'), std::string(10000, 'v'), false}},
         {{std::string(100, 'l'), std::string(10000, 'v'), false}},
         ""},
    };
    for (const auto& c : cases) {
        auto r = cleanItem("note", {}, c.in);
        EXPECT_EQ(errorOf(r), c.err) << c.what;
        if (r) {
            EXPECT_EQ(r->fields, c.out) << c.what;
        }
    }
}

TEST(CleanItem, FieldCountIsCheckedBeforeAnyField) {
    std::vector<Field> fifty(50, Field{"l", "v", false});
    auto ok = cleanItem("", {}, fifty);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->fields.size(), 50u);
    // The 51 fields include one that would fail on its own: the count wins.
    std::vector<Field> many(50, Field{"l", "v", false});
    many.push_back({"", "no label", false});
    EXPECT_EQ(errorOf(cleanItem("", {}, many)), "Too many custom fields (limit 50)");
    // A bad extra is found before the fields.
    EXPECT_EQ(errorOf(cleanItem("", {{"issued", "x"}}, many)), "Reminder date must look like 2027-05-31");
}

TEST(CleanTags, Cases) {
    std::vector<std::string> twentyFiveWithRepeats = numberedTags(19);
    for (int i = 0; i < 6; ++i) twentyFiveWithRepeats.push_back("T" + std::to_string(i));
    std::vector<std::string> twenty = numberedTags(20);
    struct Case {
        const char* what;
        std::vector<std::string> in;
        std::vector<std::string> out;
        std::string err;
    } cases[] = {
        {"hash, case, blank", {"#Work", "work", "  ", "Home"}, {"Work", "Home"}, ""},
        {"hash then blanks", {" # Bills ", "#", "##x"}, {"Bills", "#x"}, ""},
        {"twenty pass", twenty, twenty, ""},
        {"twenty-one fail", numberedTags(21), {}, "Up to 20 tags per item"},
        {"25 with 6 repeats", twentyFiveWithRepeats, numberedTags(19), ""},
        {"30 characters", {std::string(30, 'a')}, {std::string(30, 'a')}, ""},
        {"31 characters", {std::string(31, 'a')}, {}, "Tags can be up to 30 characters"},
        {"non-Latin case", {"\xd0\x94\xd0\xBE\xd0\xBC", "\xd0\xb4\xd0\xbe\xd0\xbc"}, {"\xd0\x94\xd0\xBE\xd0\xBC"}, ""},
        {"every script's case",
         {"Ấn", "ấn", "Άrt", "άrt", "Ａx", "ａx", "Straße", "STRASSE"},
         {"Ấn", "Άrt", "Ａx", "Straße"},
         ""},
        {"Unicode blanks and hash", {"\u00a0#\u3000Bills\u202f", "bills"}, {"Bills"}, ""},
    };
    for (const auto& c : cases) {
        auto r = cleanTags(c.in);
        EXPECT_EQ(r ? "" : r.error().msg, c.err) << c.what;
        if (r) {
            EXPECT_EQ(*r, c.out) << c.what;
        }
    }
}

TEST(CleanDate, Cases) {
    struct Case {
        std::string in, out, err;
    } cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {" 2028-02-29 ", "2028-02-29", ""},
        {" 2027-02-29 ", "", "That reminder date isn't a real date"},
        {"2000-02-29", "2000-02-29", ""},
        {"1900-02-29", "", "That reminder date isn't a real date"},
        {"2027-04-31", "", "That reminder date isn't a real date"},
        {"2027-00-10", "", "That reminder date isn't a real date"},
        {"2027-12-00", "", "That reminder date isn't a real date"},
        {"2027-5-31", "", "Reminder date must look like 2027-05-31"},
        {"2027-05-1", "", "Reminder date must look like 2027-05-31"},
        {"31.05.2027", "", "Reminder date must look like 2027-05-31"},
        {"2027-05-31x", "", "Reminder date must look like 2027-05-31"},
    };
    for (const auto& c : cases) {
        auto r = cleanDate(c.in);
        EXPECT_EQ(r ? "" : r.error().msg, c.err) << c.in;
        if (r) {
            EXPECT_EQ(*r, c.out) << c.in;
        }
        if (!r) {
            EXPECT_EQ(r.error().kind, ErrKind::invalid);
        }
    }
}

TEST(CardExpiry, Cases) {
    auto ymd = [](int y, int m, int d) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = m - 1;
        tm.tm_mday = d;
        tm.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&tm));
    };
    struct Case {
        std::string in;
        bool ok;
        int y, m, d;
    } cases[] = {
        {"5/27", true, 2027, 5, 31},    {"05 / 2027", true, 2027, 5, 31}, {"2027-5", true, 2027, 5, 31},
        {" 02/28 ", true, 2028, 2, 29}, {"12/2030", true, 2030, 12, 31},  {"2031-11", true, 2031, 11, 30},
        {"13/27", false, 0, 0, 0},      {"0/27", false, 0, 0, 0},         {"2027-13", false, 0, 0, 0},
        {"5/027", false, 0, 0, 0},      {"123/27", false, 0, 0, 0},       {"May 2027", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto r = cardExpiry(c.in);
        EXPECT_EQ(r.has_value(), c.ok) << c.in;
        if (r && c.ok) {
            EXPECT_EQ(*r, ymd(c.y, c.m, c.d)) << c.in;
        }
    }
}
