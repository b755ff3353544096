// Our Argon2id at the master-key parameters against Debian's libargon2 in the same run.
#include <argon2.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "vault/argon2.h"
#include "vault/argon2_compress.h"

namespace {

const std::vector<uint8_t> password = {'b', 'e', 'n', 'c', 'h', ' ', 'p', 'a', 's', 's'};
const std::vector<uint8_t> salt(16, 0x42);

void zarnArgon2id(benchmark::State& state) {
    for (auto _ : state) {
        auto tag = zarn::argon2id(password, salt, {}, {}, zarn::argonTime, zarn::argonMemKiB, zarn::argonThreads, 32);
        if (!tag) state.SkipWithError(tag.error().msg.c_str());
        benchmark::DoNotOptimize(tag->data());
    }
    state.SetLabel(zarn::compressBlocksKind());
}

void zarnArgon2idPortable(benchmark::State& state) {
    for (auto _ : state) {
        auto tag = zarn::argon2idWith(&zarn::compressBlocksPortable, password, salt, {}, {}, zarn::argonTime,
                                      zarn::argonMemKiB, zarn::argonThreads, 32);
        if (!tag) state.SkipWithError(tag.error().msg.c_str());
        benchmark::DoNotOptimize(tag->data());
    }
    state.SetLabel("portable");
}

void libargon2(benchmark::State& state) {
    std::vector<uint8_t> out(32);
    for (auto _ : state) {
        int rc = argon2id_hash_raw(zarn::argonTime, zarn::argonMemKiB, zarn::argonThreads, password.data(),
                                   password.size(), salt.data(), salt.size(), out.data(), out.size());
        if (rc != ARGON2_OK) state.SkipWithError(argon2_error_message(rc));
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(zarnArgon2id)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(zarnArgon2idPortable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(libargon2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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
