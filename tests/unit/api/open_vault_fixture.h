#pragma once
// A server with a new vault open in a scratch folder, and its endpoints called as the frame calls
// them: the fixture of the endpoint tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "api/api.h"
#include "api/frame.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "temp_dir.h"
#include "vault/vault.h"

namespace zarn::testing {

class OpenVaultServer : public ::testing::Test {
protected:
    TempDir scratch;  // removed with everything in it
    std::filesystem::path dir;
    std::unique_ptr<server> srv;

    void SetUp() override {
        testseam::useCheapKdf();
        dir = scratch.path();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        srv = newServer((dir / "vault.json").string());
        auto made = createVault(srv->path, "correct horse battery");
        ASSERT_TRUE(made) << made.error().msg;
        srv->v = made->vault;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    Result<ojson> call(const std::string& name, const json& body = json::object()) {
        EXPECT_TRUE(hasRoute(name)) << name;
        return callRoute(*srv, name, body.dump());
    }
};

}  // namespace zarn::testing
