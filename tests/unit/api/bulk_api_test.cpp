// Many-item changes whose save fails: memory goes back as it was, and the answer is the save's error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/frame.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/vault.h"
#include "open_vault_fixture.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

class BulkEndpoints : public zarn::testing::OpenVaultServer {};

}  // namespace

TEST_F(BulkEndpoints, AFailedSavePutsEverythingBack) {
    for (auto [name, tags] :
         std::vector<std::pair<std::string, json>>{{"A", {"x"}}, {"B", {"X", "y"}}, {"C", json::array()}})
        ASSERT_TRUE(call(
            "save",
            {{"name", name}, {"password", "pw"}, {"url", name == "C" ? "https://c.example" : ""}, {"tags", tags}}));
    ASSERT_TRUE(call("delete", {{"name", "C"}}));
    ASSERT_TRUE(call("save", {{"name", "C"}, {"password", "pw2"}, {"url", "https://c.example"}}));
    std::ofstream(dir / "blocker") << "a file, not a folder";
    srv->v->path = (dir / "blocker" / "vault.json").string();

    const auto items = srv->v->Entries;
    const auto trash = srv->v->Trash;
    const std::vector<std::pair<std::string, json>> rows = {
        {"rename-many", {{"renames", {{{"from", "A"}, {"to", "B"}}, {{"from", "B"}, {"to", "Z"}}}}}},
        {"bulk", {{"names", {"A", "B"}}, {"op", "trash"}}},
        {"bulk", {{"names", {"A", "C"}}, {"op", "tag"}, {"tags", {"new"}}}},
        {"bulk", {{"names", {"A"}}, {"op", "favorite"}}},
        {"merge", {{"keep", "A"}, {"names", {"A", "B", "C"}}}},
        {"rename-tag", {{"name", "x"}, {"new", "z"}}},
    };
    for (const auto& [name, body] : rows) {
        auto r = call(name, body);
        ASSERT_FALSE(r) << name << " " << body.dump();
        EXPECT_EQ(r.error().kind, ErrKind::internal);
        EXPECT_EQ(r.error().msg.rfind("could not save: ", 0), 0u) << r.error().msg;
        EXPECT_EQ(srv->v->Entries, items) << name << " " << body.dump();
        EXPECT_EQ(srv->v->Trash, trash) << name << " " << body.dump();
    }
}

TEST_F(BulkEndpoints, ControlCharactersInNewNamesAndTagsAreRefused) {
    ASSERT_TRUE(call("save", {{"name", "A"}, {"password", "pw"}, {"tags", {"x"}}}));
    const auto items = srv->v->Entries;
    const std::vector<std::tuple<std::string, json, std::string>> rows = {
        {"rename-many",
         {{"renames", {{{"from", "A"}, {"to", "A\u0007"}}}}},
         "Names cannot contain control characters."},
        {"rename-tag", {{"name", "x"}, {"new", std::string("z\0", 2)}}, "Tags cannot contain control characters."},
        {"bulk", {{"names", {"A"}}, {"op", "tag"}, {"tags", {"a\rb"}}}, "Tags cannot contain control characters."},
    };
    for (const auto& [name, body, msg] : rows) {
        auto r = call(name, body);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().kind, ErrKind::invalid) << name;
        EXPECT_EQ(r.error().msg, msg) << name;
        EXPECT_EQ(srv->v->Entries, items) << name;
    }
}
