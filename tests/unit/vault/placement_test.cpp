/*
 * Checks which vault file gets chosen: ZARN_VAULT first, then a portable marker beside the
 * program, then the pointer file, then the Zarn folder, into which a legacy vault may be moved.
 * Most tests build a PlacementScene, which points the environment at a scratch folder, write files
 * there and compare the paths returned. The markers are the exception: they lie beside the running
 * program, so they must be gone before the next test.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/desktop.h"
#include "scratch_env.h"
#include "vault/placement.h"

using namespace zarn;
using namespace zarn::testing;
namespace fs = std::filesystem;

namespace {

// The roaming folder and the pointer file both inside a scratch folder.
struct PlacementScene {
    // Declared first because the variables below are built from its path; they are also restored
    // before the folder is removed.
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", dir.path().string()};
    ScopedEnv appdata{"APPDATA", dir.path().string()};
    ScopedEnv location{"ZARN_LOCATION", dir / "location.json"};
    // Unset, so that a value from the caller's shell can't win over the case under test.
    ScopedEnv vault{"ZARN_VAULT", std::nullopt};
    // Where the platform takes the roaming folder from somewhere other than the environment, these
    // tests would move the user's real folders: they are skipped there.
    bool isolated() const { return fs::path(desktop::roamingAppData()) == dir.path(); }
};

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test body
// itself.
#define REQUIRE_ISOLATED(scene) \
    if (!(scene).isolated()) GTEST_SKIP() << "the roaming folder does not follow the environment here"

// A marker file beside the running test program, removed again.
struct PortableMarker {
    fs::path file;
    explicit PortableMarker(const char* name) : file(fs::path(desktop::executableDir()) / name) { writeText(file, ""); }
    ~PortableMarker() { fs::remove(file); }
};

}  // namespace

TEST(Placement, EnvironmentWinsOverPortableModeAndPointer) {
    PlacementScene s;
    REQUIRE_ISOLATED(s);
    writeText(s.dir / "elsewhere/vault.json", "{}");
    writeText(s.dir / "location.json", nlohmann::json{{"vault", s.dir / "elsewhere/vault.json"}}.dump());
    EXPECT_EQ(vaultPath(), s.dir / "elsewhere/vault.json");
    {
        PortableMarker marker("portable");
        std::string portable = (fs::path(desktop::executableDir()) / "Zarn Data").string();
        EXPECT_EQ(portableDir(), portable);
        EXPECT_EQ(vaultPath(), (fs::path(portable) / "vault.json").string());
        // Set while the marker still exists, so this shows the variable beating portable mode; the
        // relative path comes back as given.
        ScopedEnv env("ZARN_VAULT", "some/relative/vault.json");
        EXPECT_EQ(vaultPath(), "some/relative/vault.json");
    }
    ScopedEnv env("ZARN_VAULT", "some/relative/vault.json");
    EXPECT_EQ(vaultPath(), "some/relative/vault.json");
}

TEST(Placement, PortableNeedsAMarkerFileNotAFolder) {
    EXPECT_EQ(portableDir(), "");
    {
        PortableMarker marker("portable.txt");
        EXPECT_NE(portableDir(), "");
    }
    fs::path folder = fs::path(desktop::executableDir()) / "portable";
    fs::create_directory(folder);
    EXPECT_EQ(portableDir(), "");
    fs::remove(folder);
}

TEST(Placement, PointerToAMissingOrRelativeVaultIsNotUsed) {
    PlacementScene s;
    REQUIRE_ISOLATED(s);
    // A starting text that neither outcome produces, so the checks show that pointedVault writes
    // this argument: the path when the vault is gone, empty when the pointer is unusable.
    std::string missing = "unchanged";
    writeText(s.dir / "location.json", nlohmann::json{{"vault", s.dir / "gone/vault.json"}}.dump());
    EXPECT_EQ(pointedVault(&missing), "");
    EXPECT_EQ(missing, s.dir / "gone/vault.json");
    EXPECT_EQ(vaultPath(), s.dir / "Zarn/vault.json");
    for (const char* bad : {R"({"vault":"relative/vault.json"})", "not json", R"({"vault":5})"}) {
        writeText(s.dir / "location.json", bad);
        EXPECT_EQ(pointedVault(&missing), "") << bad;
        EXPECT_EQ(missing, "") << bad;
    }
}

TEST(Placement, LoneLegacyVaultEndsUpInTheZarnFolder) {
    // Each file holds its own folder's name, so the content found in the Zarn folder shows which
    // vault was moved.
    for (const char* legacy : {"Movo", "olmar"}) {
        PlacementScene s;
        REQUIRE_ISOLATED(s);
        writeText(s.dir.path() / legacy / "vault.json", legacy);
        EXPECT_EQ(defaultVaultPath(), s.dir / "Zarn/vault.json") << legacy;
        EXPECT_EQ(readText(s.dir / "Zarn/vault.json"), legacy);
        EXPECT_FALSE(fs::exists(s.dir.path() / legacy / "vault.json")) << legacy;
        EXPECT_EQ(defaultVaultPath(), s.dir / "Zarn/vault.json") << "second start";
    }
}

TEST(Placement, ExistingZarnFolderLeavesLegacyFoldersAlone) {
    PlacementScene s;
    REQUIRE_ISOLATED(s);
    writeText(s.dir / "Zarn/vault.json", "zarn");
    writeText(s.dir / "Movo/vault.json", "movo");
    writeText(s.dir / "olmar/vault.json", "olmar");
    EXPECT_EQ(defaultVaultPath(), s.dir / "Zarn/vault.json");
    EXPECT_EQ(readText(s.dir / "Zarn/vault.json"), "zarn");
    EXPECT_EQ(readText(s.dir / "Movo/vault.json"), "movo");
    EXPECT_EQ(readText(s.dir / "olmar/vault.json"), "olmar");
}

// Only one legacy vault is moved: Movo's becomes the Zarn vault, and olmar's stays where it was
// with its content unchanged.
TEST(Placement, MovoFolderWinsOverOlmarFile) {
    PlacementScene s;
    REQUIRE_ISOLATED(s);
    writeText(s.dir / "Movo/vault.json", "movo");
    writeText(s.dir / "olmar/vault.json", "olmar");
    EXPECT_EQ(defaultVaultPath(), s.dir / "Zarn/vault.json");
    EXPECT_EQ(readText(s.dir / "Zarn/vault.json"), "movo");
    EXPECT_EQ(readText(s.dir / "olmar/vault.json"), "olmar");
}
