#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "crypto/crypto.h"
#include "desktop/files.h"
#include "util/hex.h"
#include "temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>
#endif

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
class FilesTest : public ::testing::Test {
protected:
    zarn::testing::TempDir scratch;  // removed with everything in it
    void SetUp() override {
        uint8_t rnd[6];
        ASSERT_TRUE(zarn::crypto::randomBytes(rnd));
        dir = scratch.path();
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string utf8(const fs::path& p) {
        auto u = p.u8string();
        return std::string(u.begin(), u.end());
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().extension() == ".tmp") names.push_back(utf8(e.path()));
        return names;
    }
    fs::path dir;
};

TEST_F(FilesTest, WritesReplacesAndLeavesNoTemporaryFile) {
    // A name outside ASCII checks that the UTF-8 path reaches the file system intact.
    fs::path target = dir / fs::path(u8"vault-\u00e9\u4e2d.json");
    std::string big(3 * 1024 * 1024 + 7, 'x');
    for (const std::string& data : {std::string("first"), std::string(), big, std::string("a\0b\r\n", 5)}) {
        ASSERT_TRUE(zarn::writeFileAtomic(utf8(target), data));
        EXPECT_EQ(read(target), data);
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FilesTest, CreatesAMissingFolder) {
    fs::path target = dir / "a" / "b" / "settings.json";
    ASSERT_TRUE(zarn::writeFileAtomic(utf8(target), "{}"));
    EXPECT_EQ(read(target), "{}");
}

TEST_F(FilesTest, FailureKeepsTheTargetAndLeavesNoTemporaryFile) {
    // A folder in the target's place cannot be replaced by a file.
    fs::path target = dir / "taken";
    fs::create_directories(target / "inner");
    auto r = zarn::writeFileAtomic(utf8(target), "data");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().msg.empty());
    EXPECT_TRUE(fs::is_directory(target / "inner"));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FilesTest, ModificationTimesKeepFractionsOfASecond) {
    fs::path target = dir / "stamped.json";
    ASSERT_TRUE(zarn::writeFileAtomic(utf8(target), "x"));
    EXPECT_FALSE(zarn::fileModTime(utf8(dir / "missing.json")));
    auto now = zarn::fileModTime(utf8(target));
    ASSERT_TRUE(now);
    // 100 ns is the finest step Windows keeps.
    auto later = *now + std::chrono::microseconds(1234567) + std::chrono::nanoseconds(800);
    ASSERT_TRUE(zarn::setFileModTime(utf8(target), later));
    EXPECT_EQ(zarn::fileModTime(utf8(target)), later);
    EXPECT_FALSE(zarn::setFileModTime(utf8(dir / "missing.json"), later));
}

#ifdef _WIN32

// Another program holding the vault open for reading (a sync client, a virus scanner) only delays
// a save; one that keeps it open makes the save fail with the old file intact.
TEST_F(FilesTest, ASaveWaitsOutAReaderHoldingTheFile) {
    fs::path target = dir / "vault.json";
    ASSERT_TRUE(zarn::writeFileAtomic(utf8(target), "old"));
    for (int holdMs : {400, 4000}) {
        HANDLE h = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::thread release([&] {
            Sleep(DWORD(holdMs));
            CloseHandle(h);
        });
        auto r = zarn::writeFileAtomic(utf8(target), "new");
        release.join();
        if (holdMs < 2000) {
            EXPECT_TRUE(r) << r.error().msg;
            EXPECT_EQ(read(target), "new");
            ASSERT_TRUE(zarn::writeFileAtomic(utf8(target), "old"));
        } else {
            EXPECT_FALSE(r);
            EXPECT_EQ(read(target), "old");
        }
        EXPECT_TRUE(leftovers().empty());
    }
}
#endif

}  // namespace
