// What a save and an open cost as the vault grows, next to the floor under them: AES-GCM over the same
// payload plus a flushed write of the same number of bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "crypto/crypto.h"
#include "desktop/files.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/vault.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

// A login as people keep them: a note, a few earlier passwords and earlier versions.
Entry typicalLogin(int i) {
    Entry e;
    std::string n = std::to_string(i);
    e.username = "user" + n + "@example.com";
    e.password = "pw-" + n + "-Xq7#kLm2$vR9";
    e.url = "https://login.site" + n + ".example.com/account";
    e.notes = "Security questions: first pet Rex, street Elm. Account " + n + " opened for billing.";
    e.tags = {"Work", "Finance"};
    e.pwChanged = e.created = "2025-03-04 05:06:07";
    e.updated = "2026-01-02 03:04:05";
    for (int h = 0; h < 3; ++h) e.history.push_back({"old-" + std::to_string(h) + "-" + n, "2025-0" + std::to_string(h + 1) + "-01 10:00:00"});
    for (int k = 0; k < 2; ++k) {
        itemVersion v;
        v.at = "2025-1" + std::to_string(k) + "-01 12:00:00";
        v.name = "Site " + n;
        v.username = e.username;
        v.url = e.url;
        v.notes = "Earlier note " + std::to_string(k);
        v.tags = {"Work"};
        e.versions.push_back(v);
    }
    return e;
}

// Never destroyed, so the exit handler that removes it can still read it.
const fs::path& benchDir() {
    static const fs::path* dir = [] {
        auto* d = new fs::path(fs::temp_directory_path() / ("zarn-save-bench-" + std::to_string(::getpid())));
        fs::create_directories(*d);
        return d;
    }();
    static const bool cleanup = [] {
        return std::atexit([] {
            std::error_code ec;
            fs::remove_all(*dir, ec);
        }) == 0;
    }();
    (void)cleanup;
    return *dir;
}

Vault& vaultOf(int items) {
    static std::map<int, std::shared_ptr<Vault>> made;
    auto& v = made[items];
    if (!v) {
        testseam::useCheapKdf();  // key derivation is not what is measured here
        v = createVault((benchDir() / ("vault-" + std::to_string(items) + ".json")).string(), "bench password").value().vault;
        for (int i = 0; i < items; ++i) v->Entries.emplace("Site " + std::to_string(i), typicalLogin(i));
        if (!v->Save()) std::abort();
    }
    return *v;
}

void BM_Save(benchmark::State& state) {
    Vault& v = vaultOf(int(state.range(0)));
    for (auto _ : state) {
        if (!v.Save()) state.SkipWithError("save failed");
    }
    auto bytes = fs::file_size(v.path);
    state.counters["fileBytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Opening the same vault with its data key: everything an unlock does beyond the key derivation
// (read, Base64, decrypt, parse, the items and the sync point).
void BM_Open(benchmark::State& state) {
    Vault& v = vaultOf(int(state.range(0)));
    crypto::SecretBytes dek(v.DEK().view());
    for (auto _ : state) {
        auto opened = openVaultDEK(v.path, dek);
        if (!opened || (*opened)->Entries.size() != size_t(state.range(0))) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened);
    }
    state.counters["perItem_us"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The floor: seal a payload of the vault's size and write the file's size, flushed to disk.
void BM_SealAndFlush(benchmark::State& state) {
    Vault& v = vaultOf(int(state.range(0)));
    auto file = readVaultFile(v.path).value();
    size_t payloadLen = file.ciphertext.size() - crypto::gcmTagLen;
    size_t fileLen = size_t(fs::file_size(v.path));
    crypto::Bytes plain(payloadLen, 'x'), nonce(crypto::gcmNonceLen, 1), out(fileLen, 'y');
    fs::path target = benchDir() / "flush.bin";
    for (auto _ : state) {
        auto sealed = crypto::aesGcmSeal(v.DEK(), nonce, plain, crypto::view(payloadAAD(vaultVersion)));
        benchmark::DoNotOptimize(sealed);
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, out.data(), out.size()) != ssize_t(out.size()) || ::fsync(fd) != 0)
            state.SkipWithError("write failed");
        ::close(fd);
    }
    state.counters["fileBytes"] = double(fileLen);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileLen));
}

// The same floor with the file replaced the way a save replaces it (temporary file, flush, rename,
// folder flush), which is what the atomic write itself adds.
void BM_SealAndAtomicWrite(benchmark::State& state) {
    Vault& v = vaultOf(int(state.range(0)));
    auto file = readVaultFile(v.path).value();
    size_t payloadLen = file.ciphertext.size() - crypto::gcmTagLen;
    size_t fileLen = size_t(fs::file_size(v.path));
    crypto::Bytes plain(payloadLen, 'x'), nonce(crypto::gcmNonceLen, 1);
    std::string out(fileLen, 'y');
    std::string target = (benchDir() / "atomic.bin").string();
    for (auto _ : state) {
        auto sealed = crypto::aesGcmSeal(v.DEK(), nonce, plain, crypto::view(payloadAAD(vaultVersion)));
        benchmark::DoNotOptimize(sealed);
        if (!writeFileAtomic(target, out)) state.SkipWithError("write failed");
    }
    state.counters["fileBytes"] = double(fileLen);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileLen));
}

BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealAndFlush)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealAndAtomicWrite)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
