#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/window_prefs.h"
#include "temp_dir.h"

using namespace zarn;
using nlohmann::json;
namespace fs = std::filesystem;

TEST(MergePrefs, OverridesKeepOthersAndReplaceNonObjects) {
    json dst = {{"keep", 1}, {"autofill", true}, {"profile", {{"password_manager_enabled", true}, {"other", 2}}}};
    desktop::mergePrefs(dst, desktop::windowPrefs());
    EXPECT_EQ(dst["keep"], 1);
    EXPECT_EQ(dst["autofill"], (json{{"enabled", false}, {"profile_enabled", false}, {"credit_card_enabled", false}}));
    EXPECT_EQ(dst["profile"]["password_manager_enabled"], false);
    EXPECT_EQ(dst["profile"]["other"], 2);
}

class ProfileDir : public ::testing::Test {
protected:
    zarn::testing::TempDir scratch;  // removed with everything in it
    fs::path dir = scratch.path();
    void SetUp() override { fs::remove_all(dir); }
    void TearDown() override { fs::remove_all(dir); }
    json read() {
        std::ifstream in(dir / "Default" / "Preferences");
        return json::parse(in);
    }
};

TEST_F(ProfileDir, MissingFolderIsCreatedWithExactlyTheOverrides) {
    ASSERT_TRUE(desktop::ensureWindowPrefs(dir.string()));
    EXPECT_EQ(read(), desktop::windowPrefs());
}

TEST_F(ProfileDir, DamagedFileIsReplaced) {
    fs::create_directories(dir / "Default");
    std::ofstream(dir / "Default" / "Preferences") << "{not json";
    ASSERT_TRUE(desktop::ensureWindowPrefs(dir.string()));
    EXPECT_EQ(read(), desktop::windowPrefs());
}

TEST_F(ProfileDir, UnrelatedKeysSurvive) {
    fs::create_directories(dir / "Default");
    std::ofstream(dir / "Default" / "Preferences") << R"({"zoom":3,"autofill":{"enabled":true}})";
    ASSERT_TRUE(desktop::ensureWindowPrefs(dir.string()));
    json p = read();
    EXPECT_EQ(p["zoom"], 3);
    EXPECT_EQ(p["autofill"]["enabled"], false);
}

TEST_F(ProfileDir, CleanRemovesRestoreFilesAndEmptyLegacyFolder) {
    fs::path def = dir / "Zarn" / "window" / "Default";
    fs::create_directories(def / "Sessions");
    std::ofstream(def / "Current Session") << "x";
    std::ofstream(def / "Last Session") << "x";
    std::ofstream(def / "Preferences") << "{}";
    fs::create_directories(dir / "Movo" / "window" / "Default");
    fs::create_directories(dir / "Movo2" / "window");
    desktop::cleanProfile(dir.string());
    EXPECT_FALSE(fs::exists(def / "Sessions"));
    EXPECT_FALSE(fs::exists(def / "Current Session"));
    EXPECT_FALSE(fs::exists(def / "Last Session"));
    EXPECT_TRUE(fs::exists(def / "Preferences"));
    EXPECT_FALSE(fs::exists(dir / "Movo"));
}

TEST_F(ProfileDir, LegacyFolderWithOtherContentSurvives) {
    fs::create_directories(dir / "Movo" / "window");
    std::ofstream(dir / "Movo" / "vault.json") << "{}";
    desktop::cleanProfile(dir.string());
    EXPECT_FALSE(fs::exists(dir / "Movo" / "window"));
    EXPECT_TRUE(fs::exists(dir / "Movo" / "vault.json"));
}

TEST(BrowserArgs, TheTenArgumentsInOrder) {
    auto a = desktop::browserArgs("http://127.0.0.1:1/?t=x", "/p");
    ASSERT_EQ(a.size(), 10u);
    EXPECT_EQ(a[0], "--app=http://127.0.0.1:1/?t=x");
    EXPECT_EQ(a[1], "--user-data-dir=/p");
    EXPECT_EQ(a[9], "--overscroll-history-navigation=0");
}
