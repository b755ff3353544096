#include "crypto/kdf/argon2.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "crypto/crypto.h"
#include "util/memory.h"
#include "crypto/kdf/argon2_compress.h"
#include "crypto/kdf/blake2b.h"

namespace zarn {
namespace {

constexpr uint32_t argonVersion = 0x13;
constexpr uint32_t argonType = 2;  // Argon2id
constexpr uint32_t maxThreads = 64;

void le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void blockFromBytes(a2block& b, const uint8_t* p) {
    for (size_t i = 0; i < argon2BlockWords; ++i) {
        uint64_t w = 0;
        for (int j = 7; j >= 0; --j) w = (w << 8) | p[8 * i + j];
        b.v[i] = w;
    }
}

void blockToBytes(uint8_t* p, const a2block& b) {
    for (size_t i = 0; i < argon2BlockWords; ++i)
        for (int j = 0; j < 8; ++j) p[8 * i + j] = uint8_t(b.v[i] >> (8 * j));
}

// The shape of one derivation's memory.
struct instance {
    a2block* mem;
    uint32_t passes, lanes, laneLen, segLen, blocks;
    compressFn G;
    compressStepFn step;  // G's step form when it has one
};

// Position of the reference block within its lane.
uint32_t refIndex(const instance& in, uint32_t pass, uint32_t slice, uint32_t index, bool sameLane, uint32_t j1) {
    uint32_t area;
    if (pass == 0) {
        if (slice == 0) area = index - 1;
        else if (sameLane) area = slice * in.segLen + index - 1;
        else area = slice * in.segLen - (index == 0 ? 1 : 0);
    } else {
        if (sameLane) area = in.laneLen - in.segLen + index - 1;
        else area = in.laneLen - in.segLen - (index == 0 ? 1 : 0);
    }
    uint64_t x = (uint64_t(j1) * j1) >> 32;
    uint64_t y = (uint64_t(area) * x) >> 32;
    uint32_t start = (pass != 0 && slice != syncPoints - 1) ? (slice + 1) * in.segLen : 0;
    return uint32_t((uint64_t(start) + area - 1 - y) % in.laneLen);
}

// The reference block of block `index` of a segment, given its pseudo-random word.
const a2block& refBlock(const instance& in, uint32_t pass, uint32_t lane, uint32_t slice, uint32_t index, uint64_t j) {
    uint32_t refLane = (pass == 0 && slice == 0) ? lane : uint32_t((j >> 32) % in.lanes);
    return in.mem[refLane * in.laneLen + refIndex(in, pass, slice, index, refLane == lane, uint32_t(j))];
}

// Asks for a block's sixteen cache lines at once: reference blocks are spread over all of the
// memory, so waiting for them one miss at a time is what costs most.
void fetch(const a2block& b) {
    const char* p = reinterpret_cast<const char*>(b.v);
    for (int k = 0; k < 16; ++k) __builtin_prefetch(p + ptrdiff_t{64} * k);
}

// In the data-dependent slices the next reference is known once G's first output word is final.
struct fetchNext : earlyWord {
    const instance* in;
    uint32_t pass, lane, slice, index;
};

void fetchNextRef(const earlyWord& e, uint64_t word) {
    const auto& f = static_cast<const fetchNext&>(e);
    fetch(refBlock(*f.in, f.pass, f.lane, f.slice, f.index, word));
}

void fillSegment(const instance& in, uint32_t pass, uint32_t lane, uint32_t slice) {
    const bool dataIndependent = pass == 0 && slice < 2;
    a2block input{}, address{}, zero{}, tmp;
    auto nextAddresses = [&] {
        ++input.v[6];
        in.G(tmp, zero, input, false);
        in.G(address, zero, tmp, false);
    };
    if (dataIndependent) {
        input.v[0] = pass;
        input.v[1] = lane;
        input.v[2] = slice;
        input.v[3] = in.blocks;
        input.v[4] = in.passes;
        input.v[5] = argonType;
    }
    uint32_t startIndex = 0;
    if (pass == 0 && slice == 0) {
        startIndex = 2;
        if (dataIndependent) nextAddresses();
    }
    fetchNext next;
    next.seen = &fetchNextRef;
    next.in = &in;
    next.pass = pass;
    next.lane = lane;
    next.slice = slice;
    const uint32_t laneStart = lane * in.laneLen;
    for (uint32_t i = startIndex; i < in.segLen; ++i) {
        uint32_t inLane = slice * in.segLen + i;
        uint32_t cur = laneStart + inLane;
        uint32_t prev = inLane == 0 ? laneStart + in.laneLen - 1 : cur - 1;
        uint64_t j;
        const earlyWord* early = nullptr;
        if (dataIndependent) {
            if (i % argon2BlockWords == 0) nextAddresses();
            j = address.v[i % argon2BlockWords];
            // The next address is already known: start its fetch before this G.
            if ((i + 1) % argon2BlockWords != 0 && i + 1 < in.segLen)
                fetch(refBlock(in, pass, lane, slice, i + 1, address.v[(i + 1) % argon2BlockWords]));
        } else {
            j = in.mem[prev].v[0];
            if (i + 1 < in.segLen) {
                next.index = i + 1;
                early = &next;
            }
        }
        const a2block& ref = refBlock(in, pass, lane, slice, i, j);
        if (in.step) in.step(in.mem[cur], in.mem[prev], ref, pass != 0, early);
        else in.G(in.mem[cur], in.mem[prev], ref, pass != 0);
    }
    crypto::wipe(&address, sizeof address);
    crypto::wipe(&tmp, sizeof tmp);
}

// Waits until all `count` threads have arrived, then lets them all go; reusable slice after slice.
// A mutex and condition variable, since std::barrier's waiting is not dependable in every
// threads library Zarn is built with.
class sliceBarrier {
public:
    explicit sliceBarrier(uint32_t count) : count_(count) {}
    void arriveAndWait() {
        std::unique_lock lk(mu_);
        uint64_t gen = generation_;
        if (++arrived_ == count_) {
            arrived_ = 0;
            ++generation_;
            cv_.notify_all();
            return;
        }
        cv_.wait(lk, [&] { return generation_ != gen; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    uint32_t count_;
    uint32_t arrived_ = 0;
    uint64_t generation_ = 0;
};

// Fills every pass and slice. Lanes are shared out among as many threads as could be started
// (the calling thread included); a barrier after each slice lets the next slice read them.
void fillMemory(const instance& in) {
    std::atomic<uint32_t> workers{1};
    std::optional<sliceBarrier> sliceDone;
    std::mutex startMu;
    std::condition_variable startCv;
    bool started = false;

    auto run = [&](uint32_t id) {
        const uint32_t n = workers.load();
        for (uint32_t pass = 0; pass < in.passes; ++pass)
            for (uint32_t slice = 0; slice < syncPoints; ++slice) {
                for (uint32_t lane = id; lane < in.lanes; lane += n) fillSegment(in, pass, lane, slice);
                if (n > 1) sliceDone->arriveAndWait();
            }
    };
    // One thread per lane, up to a bound that keeps a many-lane call from exhausting the system.
    const uint32_t wanted = std::min<uint32_t>(in.lanes, maxThreads);
    std::vector<std::thread> threads;
    threads.reserve(wanted - 1);
    try {
        for (uint32_t id = 1; id < wanted; ++id)
            threads.emplace_back([&, id] {
                std::unique_lock lk(startMu);
                startCv.wait(lk, [&] { return started; });
                lk.unlock();
                if (id < workers.load()) run(id);
            });
    } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch): running on fewer threads is the handling
        // Fewer threads than lanes: the ones that started share the remaining lanes.
    }
    workers = uint32_t(threads.size()) + 1;
    sliceDone.emplace(workers.load());
    {
        std::lock_guard lk(startMu);
        started = true;
    }
    startCv.notify_all();
    run(0);
    for (auto& t : threads) t.join();
}

// The blocks come straight from the system, in large pages where it offers them: each block
// refers to others spread over all of the memory, so fewer address-translation misses matter.
struct blockMemory {
    a2block* p = nullptr;
    size_t n = 0;
    explicit blockMemory(size_t count)
        : p(static_cast<a2block*>(bigAlloc(count * sizeof(a2block)))), n(p ? count : 0) {}
    ~blockMemory() {
        if (p) crypto::wipe(p, n * sizeof(a2block));
        bigFree(p, n * sizeof(a2block));
    }
};

}  // namespace

void argon2Long(uint8_t* out, uint32_t outLen, std::initializer_list<std::span<const uint8_t>> inputs) {
    uint8_t lenLE[4];
    le32(lenLE, outLen);
    if (outLen <= 64) {
        auto h = newBlake2b(outLen);
        h.Write(lenLE);
        for (auto in : inputs) h.Write(in);
        h.Sum(out);
        return;
    }
    uint8_t v[64];
    auto h = newBlake2b(64);
    h.Write(lenLE);
    for (auto in : inputs) h.Write(in);
    h.Sum(v);
    uint32_t r = (outLen + 31) / 32 - 2;
    std::memcpy(out, v, 32);
    for (uint32_t i = 1; i < r; ++i) {
        auto hi = newBlake2b(64);
        hi.Write(std::span<const uint8_t>(v, 64));
        hi.Sum(v);
        std::memcpy(out + size_t{32} * i, v, 32);
    }
    auto last = newBlake2b(outLen - 32 * r);
    last.Write(std::span<const uint8_t>(v, 64));
    last.Sum(out + size_t{32} * r);
    crypto::wipe(v, sizeof v);
}

void compressBlocks(a2block& out, const a2block& x, const a2block& y, bool xorInto) {
    bestCompress()(out, x, y, xorInto);
}

const char* compressBlocksKind() { return bestCompressKind(); }

Result<crypto::SecretBytes> argon2id(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                     std::span<const uint8_t> secret, std::span<const uint8_t> ad, uint32_t passes,
                                     uint32_t memKiB, uint32_t lanes, uint32_t tagLen) {
    return argon2idWith(bestCompress(), password, salt, secret, ad, passes, memKiB, lanes, tagLen);
}

Result<crypto::SecretBytes> argon2idWith(compressFn G, std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                         std::span<const uint8_t> secret, std::span<const uint8_t> ad, uint32_t passes,
                                         uint32_t memKiB, uint32_t lanes, uint32_t tagLen) {
    constexpr size_t max32 = std::numeric_limits<uint32_t>::max();
    if (passes < 1) return fail("argon2id: passes must be at least 1");
    if (lanes < 1 || lanes > 0xFFFFFF) return fail("argon2id: lanes must be 1 to 16777215");
    if (tagLen < 4) return fail("argon2id: tag must be at least 4 bytes");
    if (salt.size() < 8) return fail("argon2id: salt must be at least 8 bytes");
    if (password.size() > max32 || salt.size() > max32 || secret.size() > max32 || ad.size() > max32)
        return fail("argon2id: input too long");

    uint64_t mem = std::max<uint64_t>(memKiB, 8ull * lanes);
    auto blocks = uint32_t(mem - mem % (4ull * lanes));
    instance in{nullptr, passes, lanes, blocks / lanes, blocks / lanes / syncPoints, blocks, G, stepOf(G)};

    blockMemory memory(blocks);
    if (!memory.p) return fail("argon2id: out of memory");
    in.mem = memory.p;

    uint8_t h0[72];  // H0 and room for the two block-position words
    {
        uint8_t w[6][4];
        const uint32_t words[6] = {lanes, tagLen, memKiB, passes, argonVersion, argonType};
        auto h = newBlake2b(64);
        for (int i = 0; i < 6; ++i) {
            le32(w[i], words[i]);
            h.Write(w[i]);
        }
        for (auto part : {password, salt, secret, ad}) {
            uint8_t len[4];
            le32(len, uint32_t(part.size()));
            h.Write(len);
            h.Write(part);
        }
        h.Sum(h0);
    }
    uint8_t bytes[1024];
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        for (uint32_t k = 0; k < 2; ++k) {
            le32(h0 + 64, k);
            le32(h0 + 68, lane);
            argon2Long(bytes, 1024, {std::span<const uint8_t>(h0, 72)});
            blockFromBytes(in.mem[lane * in.laneLen + k], bytes);
        }
    }
    crypto::wipe(h0, sizeof h0);

    fillMemory(in);

    a2block final = in.mem[in.laneLen - 1];
    for (uint32_t lane = 1; lane < lanes; ++lane) {
        const a2block& last = in.mem[lane * in.laneLen + in.laneLen - 1];
        for (size_t i = 0; i < argon2BlockWords; ++i) final.v[i] ^= last.v[i];
    }
    blockToBytes(bytes, final);
    crypto::SecretBytes tag(tagLen);
    argon2Long(tag.data(), tagLen, {std::span<const uint8_t>(bytes, sizeof bytes)});
    crypto::wipe(bytes, sizeof bytes);
    crypto::wipe(&final, sizeof final);
    return tag;
}

}  // namespace zarn
