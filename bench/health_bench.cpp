// What the health report costs as the vault grows: strength, SHA-1, reuse, reminders and
// duplicates over every item, recomputed on each request.
#include <benchmark/benchmark.h>

#include "insights/health.h"
#include "insights/strength.h"
#include "vault/vault.h"

using namespace zarn;

namespace {

void fill(Vault& v, int n) {
    for (int i = 0; i < n; ++i) {
        Entry e;
        std::string k = std::to_string(i);
        e.username = "user" + k + "@example.com";
        e.password = i % 10 == 0 ? "shared-Pw-1!" : "pw-" + k + "-Xq7#kLm2$vR9";
        e.url = "https://login.site" + std::to_string(i % 300) + ".example.com/account";
        e.created = e.updated = "2025-03-04 05:06:07";
        if (i % 50 == 0) e.expires = "2026-01-01";
        v.Entries["Site " + k] = e;
    }
}

void BM_HealthReport(benchmark::State& state) {
    BreachState breach;
    Vault v;
    fill(v, int(state.range(0)));
    const auto now = std::chrono::system_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(healthReport(v, breach, now));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HealthReport)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_StrengthBits(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(strengthBits("correct-horse-battery-staple-42"));
}
BENCHMARK(BM_StrengthBits);

}  // namespace

BENCHMARK_MAIN();
