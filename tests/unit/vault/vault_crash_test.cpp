// A process killed in the middle of saving never leaves a vault that fails to open or holds a
// mix of two states.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "scratch_env.h"
#include "desktop/files.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/stale_temps.h"
#include "vault/vault.h"

using namespace zarn;
using namespace zarn::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPassword = "crash test password";
constexpr int kItems = 100;

// Every item carries the generation of the save that wrote it; a whole state has one generation.
void stamp(Vault& v, uint64_t gen) {
    for (auto& [name, e] : v.Entries) e.notes = std::to_string(gen) + std::string(900, 'n');
}

uint64_t generationOf(const Vault& v) {
    std::set<std::string> gens;
    for (const auto& [name, e] : v.Entries) gens.insert(e.notes.substr(0, e.notes.find('n')));
    EXPECT_EQ(gens.size(), 1u) << "a mixed state";
    return gens.empty() ? 0 : std::stoull(*gens.begin());
}

size_t tempFiles(const fs::path& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(".zarn-")) ++n;
    return n;
}

// Saves generation after generation, telling the parent each finished one, until killed.
[[noreturn]] void saveForever(Vault& v, uint64_t gen, int report) {
    for (;;) {
        stamp(v, ++gen);
        if (!v.Save()) _exit(3);
        if (::write(report, &gen, sizeof gen) != sizeof gen) _exit(4);
    }
}

}  // namespace

TEST(VaultCrash, KilledSavesLeaveAWholeOldOrNewState) {
    testseam::useCheapKdf();
    TempDir dir;
    std::string path = dir / "vault.json";
    auto made = createVault(path, kPassword);
    ASSERT_TRUE(made);
    for (int i = 0; i < kItems; ++i) made->vault->Entries["item " + std::to_string(i)].username = "u";
    stamp(*made->vault, 0);
    ASSERT_TRUE(made->vault->Save());
    std::shared_ptr<Vault> v = made->vault;

    std::mt19937 rng(std::random_device{}());
    uint64_t gen = 0;
    const int kills = 25;
    for (int k = 1; k <= kills; ++k) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            saveForever(*v, gen, fds[1]);
        }
        ::close(fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(1000, 60000)(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: " << status;
        uint64_t done = gen, n;
        while (::read(fds[0], &n, sizeof n) == sizeof n) done = n;
        ::close(fds[0]);

        auto opened = openVault(path, kPassword);
        ASSERT_TRUE(opened) << "after kill " << k << ": " << opened.error().msg;
        ASSERT_EQ((*opened)->Entries.size(), size_t(kItems));
        uint64_t onDisk = generationOf(**opened);
        // The last finished save, or the one that was renamed into place just before the kill.
        EXPECT_TRUE(onDisk == done || onDisk == done + 1) << "disk " << onDisk << ", finished " << done;
        EXPECT_LE(tempFiles(dir.path()), size_t(k));  // at most one per interrupted save
        v = *opened;
        gen = onDisk;
    }
    size_t leftover = tempFiles(dir.path());
    stamp(*v, gen + 1);
    ASSERT_TRUE(v->Save());
    EXPECT_EQ(tempFiles(dir.path()), leftover);  // a completed save leaves none of its own
    // Once abandoned for long enough, the killed saves' files go when the vault is next opened.
    for (const auto& e : fs::directory_iterator(dir.path())) {
        if (!e.path().filename().string().starts_with(".zarn-")) continue;
        ASSERT_TRUE(setFileModTime(e.path().string(),
                                   fs::file_time_type::clock::now() - staleTempAge - std::chrono::minutes(1)));
    }
    ASSERT_TRUE(openVault(path, kPassword));
    EXPECT_EQ(tempFiles(dir.path()), 0u);
    testseam::useCheapKdf(false);
}
