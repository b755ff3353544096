#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vault/backups.h"
#include "temp_dir.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

struct TempVault : ::testing::Test {
    zarn::testing::TempDir scratch;  // removed with everything in it
    fs::path dir;
    std::string vault;
    void SetUp() override {
        dir = scratch.path();
        fs::remove_all(dir);
        fs::create_directories(dir);
        vault = (dir / "vault.json").string();
        std::ofstream(vault, std::ios::binary) << "{\"version\":4}";
    }
    void TearDown() override { fs::remove_all(dir); }
    static WallClock::time_point day(int d) {
        std::tm tm{};
        tm.tm_year = 2026 - 1900;
        tm.tm_mon = 0;
        tm.tm_mday = d;
        tm.tm_hour = 12;
        tm.tm_isdst = -1;
        return WallClock::from_time_t(std::mktime(&tm));
    }
};

}  // namespace

TEST_F(TempVault, DailyCopyOncePerDayKeepingTheNewest14) {
    autoBackup(vault, day(1));
    ASSERT_EQ(listAutoBackups(vault).size(), 1u);
    EXPECT_EQ(fs::path(listAutoBackups(vault)[0]).filename(), "daily-2026-01-01.json");
    std::ofstream(vault, std::ios::binary) << "changed";
    autoBackup(vault, day(1));  // same day: nothing new, the copy keeps its content
    {
        // Closed again before the pruning below: Windows cannot delete a file that is open.
        std::ifstream first(listAutoBackups(vault)[0]);
        std::string content((std::istreambuf_iterator<char>(first)), {});
        EXPECT_EQ(content, "{\"version\":4}");
    }

    for (int d = 2; d <= 15; ++d) autoBackup(vault, day(d));
    auto daily = listAutoBackups(vault);
    ASSERT_EQ(daily.size(), 14u);
    EXPECT_EQ(fs::path(daily.front()).filename(), "daily-2026-01-02.json");
    EXPECT_EQ(fs::path(daily.back()).filename(), "daily-2026-01-15.json");
}

TEST_F(TempVault, NamedCopyIsByteForByte) {
    auto copy = backupCopy(vault, "before-upgrade-", day(3));
    ASSERT_TRUE(copy);
    EXPECT_EQ(fs::path(*copy).filename(), "before-upgrade-2026-01-03-120000.json");
    EXPECT_EQ(fs::file_size(*copy), fs::file_size(vault));
    EXPECT_TRUE(listAutoBackups(vault).empty());
}

TEST_F(TempVault, CopyOfAMissingFileFails) {
    fs::remove(vault);
    EXPECT_FALSE(backupCopy(vault, "before-recovery-", day(3)));
    autoBackup(vault, day(3));  // never reports, writes nothing
    EXPECT_TRUE(listAutoBackups(vault).empty());
}

TEST_F(TempVault, CountFollowsTheFolderWhetherCachedOrNot) {
    EXPECT_EQ(countAutoBackups(vault), 0u);  // no folder yet
    autoBackup(vault, day(1));
    autoBackup(vault, day(2));
    EXPECT_EQ(countAutoBackups(vault), 2u);
    // A folder last changed long ago is counted once and then taken from the cache (Wine cannot
    // set a folder's time: there the count is simply never cached)...
    fs::path folder = backupsDir(vault);
    std::error_code ec;
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1), ec);
    EXPECT_EQ(countAutoBackups(vault), 2u);
    EXPECT_EQ(countAutoBackups(vault), 2u);
    // ...until a change gives it a new time; other files do not count.
    autoBackup(vault, day(3));
    std::ofstream(folder / "before-upgrade-x.json") << "{}";
    EXPECT_EQ(countAutoBackups(vault), listAutoBackups(vault).size());
    EXPECT_EQ(countAutoBackups(vault), 3u);
    fs::remove(folder / "daily-2026-01-01.json");
    EXPECT_EQ(countAutoBackups(vault), 2u);
}
