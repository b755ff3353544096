// A vault in a folder whose name is not ASCII, as under C:\Users\José: every file beside it must
// be found there, not under the name read back in the system's code page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/files.h"
#include "settings/settings.h"
#include "util/paths.h"
#include "vault/backups.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/sync.h"
#include "vault/vault.h"

#include "scratch_env.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPassword = "correct horse battery";

class UnicodeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        testseam::useCheapKdf();
        fs::create_directories(folder);
    }
    void TearDown() override { testseam::useCheapKdf(false); }

    zarn::testing::TempDir scratch;
    fs::path folder = scratch.path() / pathOf("Zarn tést ü 日本");
    std::string vault = utf8Of(folder / "vault.json");
};

}  // namespace

TEST_F(UnicodeFolder, VaultSettingsBackupsAndCopiesStayInTheFolder) {
    auto made = createVault(vault, kPassword);
    ASSERT_TRUE(made) << made.error().msg;
    Entry e;
    e.username = "josé";
    e.password = "pässwörd";
    made->vault->Entries["Bank ü"] = e;
    ASSERT_TRUE(made->vault->Save());
    EXPECT_TRUE(fs::is_regular_file(folder / "vault.json"));
    EXPECT_TRUE(stampOf(vault).has_value());

    auto back = openVault(vault, kPassword);
    ASSERT_TRUE(back) << back.error().msg;
    ASSERT_EQ((*back)->Entries.count("Bank ü"), 1u);
    EXPECT_EQ((*back)->Entries.at("Bank ü").username, "josé");

    EXPECT_EQ(settingsPath(vault), utf8Of(folder / "settings.json"));
    settings st;
    st.Mode = "light";
    ASSERT_TRUE(writeFileAtomic(settingsPath(vault), settingsText(st)));
    EXPECT_TRUE(fs::is_regular_file(folder / "settings.json"));
    EXPECT_EQ(loadSettings(vault).Mode, "light");

    EXPECT_EQ(backupsDir(vault), utf8Of(folder / "backups"));
    auto named = backupCopy(vault, "before-upgrade-", WallClock::now());
    ASSERT_TRUE(named) << named.error().msg;
    EXPECT_EQ(pathOf(*named).parent_path(), folder / "backups");
    EXPECT_TRUE(fs::is_regular_file(pathOf(*named)));
    autoBackup(vault, WallClock::now());
    auto daily = listAutoBackups(vault);
    ASSERT_EQ(daily.size(), 1u);
    EXPECT_EQ(pathOf(daily[0]).parent_path(), folder / "backups");
    EXPECT_EQ(zarn::testing::readText(pathOf(daily[0])), zarn::testing::readText(folder / "vault.json"));

    zarn::testing::writeText(folder / "vault (1).json", "{}");
    auto copies = conflictCopies(vault);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(pathOf(copies[0]), folder / "vault (1).json");
}
