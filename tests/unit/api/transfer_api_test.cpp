// The import endpoint: what it refuses before looking at the vault, and the undo of a failed save.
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

class ImportEndpoint : public zarn::testing::OpenVaultServer {
protected:
    void SetUp() override {
        OpenVaultServer::SetUp();
        v = std::exchange(srv->v, nullptr);  // locked until a test opens it
    }
    std::shared_ptr<Vault> v;
};

}  // namespace

TEST_F(ImportEndpoint, ALockedVaultStillHearsWhatIsWrongWithTheRows) {
    json tooMany = json::array();
    for (int i = 0; i < 20001; ++i) tooMany.push_back(json::object());
    struct Case {
        std::string body;
        ErrKind kind;
        std::string msg;
    };
    const Case cases[] = {
        {json{{"entries", tooMany}}.dump(), ErrKind::invalid, "That file has too many rows (limit 20,000)"},
        {R"({"entries":5})", ErrKind::invalid, "bad request"},
        {R"({"entries":[1]})", ErrKind::invalid, "bad request"},
        {R"({"entries":[{"name":"A","password":"1"}]})", ErrKind::locked, "Vault is locked"},
    };
    for (const auto& c : cases) {
        auto r = callRoute(*srv, "import", c.body);
        ASSERT_FALSE(r) << c.msg;
        EXPECT_EQ(r.error().kind, c.kind) << c.msg;
        EXPECT_EQ(r.error().msg, c.msg);
    }
}

TEST_F(ImportEndpoint, AFailedSaveStoresNone) {
    srv->v = v;
    v->Entries["Keep"] = Entry{};
    std::ofstream(dir / "blocker") << "a file, not a folder";
    v->path = (dir / "blocker" / "vault.json").string();
    auto r = callRoute(*srv, "import", R"({"entries":[{"name":"A","password":"1"},{"name":"B","password":"2"}]})");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().msg.starts_with("could not save: ")) << r.error().msg;
    EXPECT_EQ(v->Entries.size(), 1u);
    EXPECT_TRUE(v->Entries.contains("Keep"));
}
