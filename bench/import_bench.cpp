// Importing 20,000 rows into a vault of 10,000 items, the one save included: a quarter of the rows
// are already in the vault, a quarter share a few base names with different content (so they walk
// numbered names), the rest are new.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "items/import.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/vault.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

Entry login(int i) {
    Entry e;
    std::string n = std::to_string(i);
    e.username = "user" + n + "@example.com";
    e.password = "pw-" + n + "-Xq7#kLm2$vR9";
    e.url = "https://login.site" + n + ".example.com/account";
    e.notes = "Account " + n + " opened for billing.";
    e.tags = {"Work"};
    e.pwChanged = e.created = e.updated = "2025-03-04 05:06:07";
    return e;
}

importEntry row(int i, int items) {
    importEntry r;
    if (i % 4 == 0) {  // already there: same name in other letter case, same content
        int k = i % items;
        Entry e = login(k);
        r.name = "SITE " + std::to_string(k);
        r.username = e.username;
        r.password = e.password;
        r.notes = e.notes;
    } else if (i % 4 == 1) {  // a shared base name, different content each time
        r.url = "https://www.shared" + std::to_string(i % 8) + ".example.org/login";
        r.username = "someone" + std::to_string(i);
        r.password = "other-" + std::to_string(i);
    } else {
        r.name = "New site " + std::to_string(i);
        r.username = "new" + std::to_string(i);
        r.password = "fresh-" + std::to_string(i);
        r.tags = {"Imported", "Browser"};
    }
    r.url = r.url.empty() ? "https://new" + std::to_string(i) + ".example.net" : r.url;
    return r;
}

void BM_Import(benchmark::State& state) {
    const int items = int(state.range(0)), rows = int(state.range(1));
    testseam::useCheapKdf();  // key derivation is not what is measured here
    fs::path dir = fs::temp_directory_path() / ("zarn-import-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto v = createVault((dir / "vault.json").string(), "bench password").value().vault;
    for (int i = 0; i < items; ++i) v->Entries.emplace("Site " + std::to_string(i), login(i));
    if (!v->Save()) std::abort();
    std::vector<importEntry> list;
    for (int i = 0; i < rows; ++i) list.push_back(row(i, items));
    importCounts n;
    for (auto _ : state) {
        std::vector<std::string> added;
        n = addImportRows(*v, list, "2026-12-18 10:00:00", added);
        if (!v->Save()) state.SkipWithError("save failed");
        state.PauseTiming();
        for (const auto& name : added) v->Entries.erase(name);
        state.ResumeTiming();
    }
    state.counters["added"] = n.added;
    state.counters["skipped"] = n.skipped;
    state.counters["renamed"] = n.renamed;
    v->Lock();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

BENCHMARK(BM_Import)->Args({10000, 20000})->Args({10000, 5000})->Args({2500, 5000})->Unit(benchmark::kMillisecond);

}  // namespace
