// Import naming, the folded-name index against the plain walk over every item, and the CSV
// export's cells and order.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "items/export.h"
#include "items/import.h"
#include "util/utf8.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/vault.h"
#include "temp_dir.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

importEntry row(std::string name, std::string url, std::string user, std::string pw = "pw") {
    importEntry r;
    r.name = std::move(name);
    r.url = std::move(url);
    r.username = std::move(user);
    r.password = std::move(pw);
    return r;
}

// The walk the way it reads: every candidate compared with every item, without regard to case.
std::optional<std::string> plainPlace(const std::map<std::string, Entry>& items, const std::string& base,
                                      const Entry& e) {
    for (int n = 1;; ++n) {
        std::string cand = n == 1 ? base : base + " (" + std::to_string(n) + ")";
        const Entry* found = nullptr;
        for (const auto& [name, other] : items)
            if (foldCase(name) == foldCase(cand)) found = &other;
        if (!found) return cand;
        if (found->kind() == e.kind() && found->username == e.username && found->password == e.password &&
            found->extra == e.extra && found->notes == e.notes)
            return std::nullopt;
    }
}

class Import : public ::testing::Test {
protected:
    zarn::testing::TempDir scratch;  // removed with everything in it
    void SetUp() override {
        testseam::useCheapKdf();
        dir = scratch.path();
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto made = createVault((dir / "vault.json").string(), "correct horse battery");
        ASSERT_TRUE(made) << made.error().msg;
        v = made->vault;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::shared_ptr<Vault> v;
};

}  // namespace

TEST(ImportName, FromNameHostUserOrNothing) {
    struct Case {
        importEntry r;
        std::string want;
    } cases[] = {
        {row("  Mail  ", "https://x.example", "u"), "Mail"},
        {row("", " https://www.Shop.Example:8443/login ", "u"), "shop.example"},
        {row("", "shop.example/login", "ann"), "ann"},
        {row("", "mailto:me@example.com", ""), "Imported item"},
        {row(" ", " ", " "), "Imported item"},
    };
    for (const auto& c : cases) EXPECT_EQ(importName(c.r), c.want) << c.r.name << "|" << c.r.url;
}

TEST_F(Import, IndexGivesTheSameNamesAsThePlainWalk) {
    std::mt19937 rng(7);
    Entry seed;
    seed.password = "p0";
    for (std::string name : {"Site", "site (3)", "SITE (4)", "Other", "other (2) (2)"}) v->Entries[name] = seed;
    std::map<std::string, Entry> plain = v->Entries;
    const char* bases[] = {"site",
                           "Site",
                           "SITE (2)",
                           "other",
                           "Other (2)",
                           "stra\xc3\x9f"
                           "e",
                           "STRASSE"};
    std::vector<importEntry> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back(row(bases[rng() % std::size(bases)], "", "", "p" + std::to_string(rng() % 6)));
    std::vector<std::string> added;
    importCounts n = addImportRows(*v, rows, "2026-01-01 00:00:00", added);
    importCounts want;
    for (const auto& r : rows) {
        Entry e;
        e.password = r.password;
        auto name = plainPlace(plain, importName(r), e);
        if (!name) {
            want.skipped++;
            continue;
        }
        want.added++;
        if (*name != importName(r)) want.renamed++;
        plain[*name] = e;
    }
    EXPECT_EQ(n.added, want.added);
    EXPECT_EQ(n.skipped, want.skipped);
    EXPECT_EQ(n.renamed, want.renamed);
    ASSERT_EQ(v->Entries.size(), plain.size());
    for (const auto& [name, e] : plain) {
        ASSERT_TRUE(v->Entries.contains(name)) << name;
        EXPECT_EQ(v->Entries.at(name).password, e.password) << name;
    }
}

TEST_F(Import, RowsBecomeItemsAsCleaned) {
    importEntry bad = row("Odd", "", " me ", "pw");
    bad.type = "spaceship";
    bad.extra = {{"ssid", "net"}};
    bad.fields = {{"", "value without label", false}};
    importEntry card = row("Card", "", "", "");
    card.type = "card";
    card.extra = {{"number", "4111"}, {"totp", "not a secret!"}, {"unknown", "x"}};
    card.tags = {" #Travel ", "travel"};
    card.expires = "2030-02-30";
    std::vector<std::string> added;
    auto n = addImportRows(*v, {bad, card, row("", "", "", "")}, "2026-01-01 00:00:00", added);
    EXPECT_EQ(n.added, 2);
    EXPECT_EQ(n.empty, 1);
    const Entry& odd = v->Entries.at("Odd");
    EXPECT_EQ(odd.type, "");
    EXPECT_TRUE(odd.extra.empty() && odd.fields.empty());
    EXPECT_EQ(odd.username, "me");
    EXPECT_EQ(odd.pwChanged, "2026-01-01 00:00:00");
    const Entry& c = v->Entries.at("Card");
    EXPECT_EQ(c.extra, (std::map<std::string, std::string>{{"number", "4111"}}));
    EXPECT_EQ(c.tags, std::vector<std::string>{"Travel"});
    EXPECT_EQ(c.expires, "");
    EXPECT_EQ(c.pwChanged, "");
}

TEST_F(Import, LongNamesAreCutTo90CodePoints) {
    std::string name;
    for (int i = 0; i < 95; ++i) name += "\xc3\xa9";  // é, two bytes each
    std::vector<std::string> added;
    addImportRows(*v, {row(name, "", "", "a"), row(name, "", "", "b")}, "t", added);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(codePoints(added[0]), 90u);
    EXPECT_EQ(added[1], added[0] + " (2)");
}

TEST(ExportCSV, CellsAreQuotedWhereASpreadsheetNeedsItAndRowsGoByFoldedName) {
    std::map<std::string, Entry> items;
    Entry a;
    a.password = "\\.";
    a.notes = "two\nlines";
    a.username = " lead";
    a.fields = {{"<b>", "x&y", true}};
    a.tags = {"one", "two"};
    items["beta"] = a;
    Entry b;
    b.type = "wifi";
    b.extra = {{"ssid", "Net, home"}, {"security", "WPA2"}};
    b.password = "say \"hi\"";
    items["Alpha"] = b;
    items["\xc3\x84rger"] = Entry{};  // Ärger
    std::string csv(exportCSV(items));
    ASSERT_TRUE(
        csv.starts_with("\xEF\xBB\xBF"
                        "name,url,username,password,note,type,"));
    auto lines = csv.substr(3);
    EXPECT_NE(lines.find("\nAlpha,,,\"say \"\"hi\"\"\",,wifi,,,,,,\"Net, home\",WPA2,"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\nbeta,,\" lead\",\"\\.\",\"two\nlines\",login,"), std::string::npos) << lines;
    EXPECT_NE(
        lines.find(
            ",\"[{\"\"label\"\":\"\"\\u003cb\\u003e\"\",\"\"value\"\":\"\"x\\u0026y\"\",\"\"hidden\"\":true}]\",\"one, two\","),
        std::string::npos)
        << lines;
    EXPECT_LT(lines.find("\nAlpha,"), lines.find("\nbeta,"));
    EXPECT_LT(lines.find("\nbeta,"), lines.find("\n\xc3\x84rger,"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5);  // header, three rows, one line break in a note
}
