// Our Argon2id side by side with libsodium's crypto_pwhash (one lane) and Debian's libargon2
// (four lanes), at the master-key cost and at 1 GiB, in the same run. Both libraries are linked
// only into this program.
#include <argon2.h>
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "crypto/kdf/argon2.h"
#include "crypto/kdf/argon2_compress.h"

namespace {

const std::vector<uint8_t> password = {'b', 'e', 'n', 'c', 'h', ' ', 'p', 'a', 's', 's'};
const std::vector<uint8_t> salt(16, 0x42);  // libsodium's salt is exactly 16 bytes

constexpr uint32_t passes = 3;

// Arguments: memory in KiB, lanes.
void ours(benchmark::State& state, zarn::compressFn g, const char* label) {
    const auto memKiB = uint32_t(state.range(0)), lanes = uint32_t(state.range(1));
    for (auto _ : state) {
        auto tag = zarn::argon2idWith(g, password, salt, {}, {}, passes, memKiB, lanes, 32);
        if (!tag) state.SkipWithError(tag.error().msg.c_str());
        benchmark::DoNotOptimize(tag->data());
    }
    state.SetLabel(label);
}

void zarnArgon2id(benchmark::State& state) { ours(state, zarn::bestCompress(), zarn::compressBlocksKind()); }
void zarnArgon2idSse2(benchmark::State& state) { ours(state, &zarn::compressBlocksSse2, "sse2"); }
void zarnArgon2idPortable(benchmark::State& state) { ours(state, &zarn::compressBlocksPortable, "portable"); }

void libargon2(benchmark::State& state) {
    const auto memKiB = uint32_t(state.range(0)), lanes = uint32_t(state.range(1));
    std::vector<uint8_t> out(32);
    for (auto _ : state) {
        int rc = argon2id_hash_raw(passes, memKiB, lanes, password.data(), password.size(), salt.data(), salt.size(),
                                   out.data(), out.size());
        if (rc != ARGON2_OK) state.SkipWithError(argon2_error_message(rc));
        benchmark::DoNotOptimize(out.data());
    }
}

// crypto_pwhash always runs one lane.
void libsodium(benchmark::State& state) {
    if (sodium_init() < 0) std::abort();
    const auto memKiB = uint64_t(state.range(0));
    std::vector<unsigned char> out(32);
    for (auto _ : state) {
        int rc = crypto_pwhash(out.data(), out.size(), reinterpret_cast<const char*>(password.data()), password.size(),
                               salt.data(), passes, size_t(memKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13);
        if (rc != 0) state.SkipWithError("crypto_pwhash failed");
        benchmark::DoNotOptimize(out.data());
    }
}

constexpr int64_t mib64 = 65536, gib1 = 1048576;

// The machine is shared while it builds: each figure is the fastest of five runs.
void sideBySide(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace

// One lane against libsodium, four against libargon2, at 64 MiB and 1 GiB.
BENCHMARK(zarnArgon2id)->Args({mib64, 1})->Args({gib1, 1})->Args({mib64, 4})->Args({gib1, 4})->Apply(sideBySide);
BENCHMARK(libsodium)->Args({mib64, 1})->Args({gib1, 1})->Apply(sideBySide);
BENCHMARK(libargon2)->Args({mib64, 4})->Args({gib1, 4})->Apply(sideBySide);
// The other G implementations at 64 MiB.
BENCHMARK(zarnArgon2idSse2)->Args({mib64, 1})->Args({mib64, 4})->Apply(sideBySide);
BENCHMARK(zarnArgon2idPortable)->Args({mib64, 1})->Args({mib64, 4})->Apply(sideBySide);

namespace {

// One G on blocks that stay in cache: the compression function's own speed.
void compressOnly(benchmark::State& state, zarn::compressFn g) {
    zarn::a2block x{}, y{}, out{};
    for (size_t i = 0; i < zarn::argon2BlockWords; ++i) {
        x.v[i] = i * 0x9e3779b97f4a7c15ULL;
        y.v[i] = ~i;
    }
    for (auto _ : state) {
        g(out, x, y, true);
        benchmark::DoNotOptimize(out.v[0]);
    }
}

}  // namespace

BENCHMARK_CAPTURE(compressOnly, portable, &zarn::compressBlocksPortable);
BENCHMARK_CAPTURE(compressOnly, sse2, &zarn::compressBlocksSse2);
BENCHMARK_CAPTURE(compressOnly, avx2, &zarn::compressBlocksAvx2);
