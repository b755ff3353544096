// Resident memory of the process over 20 unlock/lock cycles of a 10,000-item vault: before the
// first unlock, while unlocked and after each lock (which wipes the items and gives the heap back).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "api/lifecycle.h"
#include "api/server.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/vault.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

Entry login(int i) {
    Entry e;
    std::string n = std::to_string(i);
    e.username = "user" + n + "@example.com";
    e.password = "pw-" + n + "-Xq7#kLm2$vR9";
    e.url = "https://login.site" + n + ".example.com/account";
    e.notes = "Security questions: first pet Rex, street Elm.\nAccount " + n + " opened for billing.";
    e.tags = {"Work", "Finance"};
    e.pwChanged = e.created = "2025-03-04 05:06:07";
    e.updated = "2026-01-02 03:04:05";
    for (int h = 0; h < 3; ++h) e.history.push_back({"old-" + std::to_string(h) + "-" + n, "2025-01-01 10:00:00"});
    return e;
}

void BM_LockCycles(benchmark::State& state) {
    const int items = int(state.range(0)), cycles = 20;
    fs::path dir = fs::temp_directory_path() / ("zarn-memory-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string path = (dir / "vault.json").string();
    testseam::useCheapKdf();  // the key derivation's own memory is not what is measured
    {
        auto made = createVault(path, "bench password").value();
        for (int i = 0; i < items; ++i) made.vault->Entries.emplace("Site " + std::to_string(i), login(i));
        if (!made.vault->Save()) std::abort();
        made.vault->Lock();
    }
    auto s = newServer(path);
    for (auto _ : state) {
        double locked = residentMiB(), firstUnlocked = 0, lastUnlocked = 0, firstAfter = 0, lastAfter = 0, maxAfter = 0;
        std::printf("cycle  unlocked MiB  after lock MiB   (locked before: %.1f MiB)\n", locked);
        for (int c = 0; c < cycles; ++c) {
            auto v = openVault(path, "bench password");
            if (!v) std::abort();
            {
                std::lock_guard l(s->mu);
                s->v = *v;
            }
            v->reset();
            double unlocked = residentMiB();
            {
                std::lock_guard l(s->mu);
                lockWith(*s, "manual");
            }
            double after = residentMiB();
            std::printf("%5d  %12.1f  %14.1f\n", c + 1, unlocked, after);
            if (c == 0) firstUnlocked = unlocked, firstAfter = after;
            lastUnlocked = unlocked, lastAfter = after;
            maxAfter = std::max(maxAfter, after);
        }
        state.counters["lockedMiB"] = locked;
        state.counters["unlockedMiB_first"] = firstUnlocked;
        state.counters["unlockedMiB_last"] = lastUnlocked;
        state.counters["afterLockMiB_first"] = firstAfter;
        state.counters["afterLockMiB_last"] = lastAfter;
        state.counters["afterLockMiB_max"] = maxAfter;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(BM_LockCycles)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
