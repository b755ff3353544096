// A model of PCs that share one vault through a sync app that misbehaves the ways real ones do:
// it copies files late, puts an older copy over a newer one, keeps the other side as a conflict
// copy, and leaves a file half-written for a while. Each PC is a real Vault on real files. After
// every schedule all PCs must hold the same items, and every acknowledged save must still be there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "desktop/files.h"
#include "items/versions.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/scratch_env.h"
#include "vault/sync.h"

using namespace zarn;
using zarn::testing::readText;
using zarn::testing::writeText;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPassword = "correct horse battery";

struct simPC {
    std::shared_ptr<Vault> v;
    fs::path dir;
    std::string file() const { return (dir / "vault.json").string(); }
};

class model {
public:
    model(uint64_t seed, const fs::path& root, const std::string& seedFile, crypto::ByteView dek)
        : rng_(seed), root_(root) {
        int pcs = 2 + int(rng_() % 2);
        std::error_code ec;
        fs::remove_all(root_, ec);
        for (int i = 0; i < pcs; ++i) {
            simPC p;
            p.dir = root_ / ("pc" + std::to_string(i));
            fs::create_directories(p.dir);
            writeText(p.dir / "vault.json", seedFile);
            stampFile(p.file());
            auto v = openVaultDEK(p.file(), dek);
            if (!v) throw std::runtime_error(v.error().msg);
            p.v = *v;
            // Clocks up to ten minutes apart, each ticking as the schedule runs.
            int64_t offset = int64_t(rng_() % 1200001) - 600000;
            p.v->clock.wallMs = [this, offset] { return now_ + offset; };
            p.v->stamp = *stampOf(p.file());
            pcs_.push_back(std::move(p));
        }
    }

    // Runs one schedule; an empty answer when every PC agrees and nothing acknowledged was lost.
    std::string run() {
        int steps = 4 + int(rng_() % 9);
        for (int s = 0; s < steps; ++s) {
            now_ += int64_t(rng_() % 5000);
            if (rng_() % 2) edit(pick());
            else syncApp();
            if (rng_() % 3 == 0) ping(pick());
        }
        quiesce();
        return check();
    }

private:
    std::mt19937_64 rng_;
    fs::path root_;
    std::vector<simPC> pcs_;
    int64_t now_ = 1'900'000'000'000;
    int counter_ = 0;
    std::map<std::string, std::set<std::string>> acked_;  // user name (one per item) to its passwords
    std::vector<std::string> older_;                      // copies of vault files seen so far
    std::map<size_t, std::string> half_;                  // a half-written file's full text, by PC
    fs::file_time_type tick_ = fs::file_time_type::clock::now() + std::chrono::hours(48);

    simPC& pick() { return pcs_[rng_() % pcs_.size()]; }

    // File times can be coarser than these steps: every write gets a time of its own.
    void stampFile(const std::string& f) {
        tick_ += std::chrono::milliseconds(10);
        (void)setFileModTime(f, tick_);
    }
    void settle(simPC& p) {
        auto before = stampOf(p.file());
        if (!before) return;
        if (p.v->stamp != *before) return;  // not written by this PC just now
        stampFile(p.file());
        p.v->stamp = *stampOf(p.file());
    }
    bool save(simPC& p) {
        bool ok = bool(p.v->Save());
        settle(p);
        return ok;
    }
    void ping(simPC& p) {
        (void)p.v->syncDisk(true);
        settle(p);
        (void)p.v->mergeConflicts();
        settle(p);
    }

    std::string next(const char* prefix) { return prefix + std::to_string(++counter_); }

    void edit(simPC& p) {
        Vault& v = *p.v;
        std::string at = localTimeText(std::time_t(now_ / 1000));
        switch (rng_() % 5) {
            case 0: {  // add
                Entry e;
                e.username = next("u");
                e.password = next("p");
                e.created = e.updated = at;
                std::string name = next("item ");
                v.Entries[name] = e;
                if (save(p)) acked_[e.username].insert(e.password);
                else v.Entries.erase(name);
                return;
            }
            case 1: {  // change a password, the old one to history as the editor does
                if (v.Entries.empty()) return;
                auto it = std::next(v.Entries.begin(), long(rng_() % v.Entries.size()));
                Entry old = it->second;
                std::string name = it->first, password = next("p");
                pushHistory(it->second, old.password, at);
                it->second.password = password;
                it->second.updated = at;
                if (save(p)) acked_[old.username].insert(password);
                else if (v.Entries.contains(name)) v.Entries[name] = old;
                return;
            }
            case 2: {  // rename
                if (v.Entries.empty()) return;
                auto it = std::next(v.Entries.begin(), long(rng_() % v.Entries.size()));
                Entry e = it->second;
                std::string from = it->first, to = next("renamed ");
                v.Entries.erase(it);
                e.updated = at;
                v.Entries[to] = e;
                if (!save(p)) {
                    v.Entries.erase(to);
                    v.Entries[from] = e;
                }
                return;
            }
            case 3: {  // to the trash
                if (v.Entries.empty()) return;
                auto it = std::next(v.Entries.begin(), long(rng_() % v.Entries.size()));
                v.Trash.insert(v.Trash.begin(), Trashed{randHex(6).value(), it->first, it->second, at});
                v.Entries.erase(it);
                (void)save(p);
                return;
            }
            default: {  // back from the trash
                if (v.Trash.empty()) return;
                size_t i = rng_() % v.Trash.size();
                if (v.Entries.contains(v.Trash[i].name)) return;
                v.Entries[v.Trash[i].name] = v.Trash[i].entry;
                v.Trash.erase(v.Trash.begin() + long(i));
                (void)save(p);
                return;
            }
        }
    }

    void syncApp() {
        size_t from = rng_() % pcs_.size(), to = rng_() % pcs_.size();
        if (from == to) to = (to + 1) % pcs_.size();
        std::string text = readText(pcs_[from].file());
        older_.push_back(text);
        simPC& dest = pcs_[to];
        switch (rng_() % 6) {
            case 0:
            case 1:  // an ordinary copy
                writeText(dest.file(), text);
                half_.erase(to);
                break;
            case 2:  // an older copy over a newer one
                writeText(dest.file(), older_[rng_() % older_.size()]);
                half_.erase(to);
                break;
            case 3: {  // both saved at once: the other side, a whole file, kept as a conflict copy
                if (!parseVaultFile(text)) break;
                char name[96];
                std::snprintf(name, sizeof name, "vault.sync-conflict-20270101-%06d-ABCDEFG.json",
                              ++counter_ % 1000000);
                writeText(dest.dir / name, text);
                break;
            }
            case 4:  // half-written for now
                writeText(dest.file(), text.substr(0, text.size() / 2));
                half_[to] = text;
                break;
            default:  // the half-written file completed
                if (auto h = half_.find(to); h != half_.end()) {
                    writeText(dest.file(), h->second);
                    half_.erase(h);
                }
                break;
        }
        stampFile(dest.file());
    }

    // Every half-written file completes, a minute passes, and every PC's file reaches every
    // other PC a few times over.
    void quiesce() {
        for (auto& [i, text] : half_) {
            writeText(pcs_[i].file(), text);
            stampFile(pcs_[i].file());
        }
        half_.clear();
        now_ += 120000;
        for (int round = 0; round < 3; ++round) {
            now_ += 61000;
            for (size_t j = 0; j < pcs_.size(); ++j) {
                for (size_t i = 0; i < pcs_.size(); ++i) {
                    if (i == j) continue;
                    std::string text = readText(pcs_[i].file());
                    if (!parseVaultFile(text)) continue;  // not whole yet: its PC repairs it first
                    auto name = "vault (" + std::to_string(100 + round * 10 + int(i)) + ").json";
                    writeText(pcs_[j].dir / name, text);
                }
                ping(pcs_[j]);
            }
        }
    }

    std::string check() {
        auto view = [](const Vault& v) {
            std::map<std::string, std::string> out;
            for (const auto& [name, e] : v.Entries) out[name] = storedJSON(ojson(e));
            for (const auto& t : v.Trash) out["trash:" + t.entry.id] = t.name + storedJSON(ojson(t.entry));
            return out;
        };
        auto first = view(*pcs_[0].v);
        for (size_t i = 1; i < pcs_.size(); ++i)
            if (auto other = view(*pcs_[i].v); other != first) {
                std::string diff;
                for (const auto& [k, t] : first)
                    if (!other.contains(k) || other.at(k) != t) diff += "\n  0: " + k + " " + t;
                for (const auto& [k, t] : other)
                    if (!first.contains(k) || first.at(k) != t) diff += "\n  " + std::to_string(i) + ": " + k + " " + t;
                return "PC 0 and PC " + std::to_string(i) + " disagree:" + diff;
            }
        for (const auto& p : pcs_) {
            for (const auto& [user, passwords] : acked_) {
                const Entry* found = nullptr;
                for (const auto& [name, e] : p.v->Entries)
                    if (e.username == user) found = &e;
                for (const auto& t : p.v->Trash)
                    if (t.entry.username == user) found = &t.entry;
                if (!found) return "the item of " + user + " was lost";
                for (const auto& pw : passwords) {
                    bool kept = found->password == pw ||
                                std::any_of(found->history.begin(), found->history.end(),
                                            [&](const PwHistory& h) { return h.password == pw; });
                    if (!kept && found->history.size() < maxHistory)
                        return "password " + pw + " of " + user + " was lost";
                }
            }
            for (const auto& e : fs::directory_iterator(p.dir)) {
                std::string n = e.path().filename().string();
                if (n != "vault.json" && n != "backups") return "a stray file is left: " + n;
            }
        }
        return "";
    }
};

}  // namespace

// 10,000 schedules in four shards run side by side, bounded to a minute (Zarn.exe's test under
// Wine is far slower and runs fewer).
TEST(SyncModel, SchedulesConvergeAndLoseNoAcknowledgedSave) {
    testseam::useCheapKdf();
    testseam::setSyncRetryWait([](std::chrono::milliseconds) {});
    fs::path root = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    root /= "zarn-sync-model-" + std::to_string(std::random_device{}());
    fs::create_directories(root);
    auto made = createVault((root / "seed.json").string(), kPassword);
    ASSERT_TRUE(made);
    std::string seedFile = readText(root / "seed.json");
    crypto::SecretBytes dek(made->vault->DEK().view());

    uint64_t base = std::random_device{}();
    if (const char* s = std::getenv("ZARN_MODEL_SEED")) base = std::strtoull(s, nullptr, 10);
#ifdef _WIN32
    const auto limit = std::chrono::seconds(40);
#else
    const auto limit = std::chrono::minutes(1);
#endif
    constexpr int shards = 4, perShard = 2500;
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<int> ran(shards, 0);
    std::vector<std::string> faults(shards);
    std::vector<std::thread> workers;
    for (int k = 0; k < shards; ++k)
        workers.emplace_back([&, k] {
            // Shard k runs the seeds base+k, base+k+4, ...: a failing seed replays alone as shard 0.
            for (int i = 0; i < perShard && std::chrono::steady_clock::now() < deadline; ++i) {
                uint64_t seed = base + uint64_t(k) + uint64_t(i) * shards;
                try {
                    model m(seed, root / ("run" + std::to_string(k)), seedFile, dek.view());
                    if (std::string f = m.run(); !f.empty()) {
                        faults[k] = "schedule seed " + std::to_string(seed) + ": " + f;
                        return;
                    }
                } catch (const std::exception& e) {
                    faults[k] = "schedule seed " + std::to_string(seed) + ": " + e.what();
                    return;
                }
                ++ran[k];
                if (std::getenv("ZARN_MODEL_SEED")) return;  // a replay runs the one schedule
            }
        });
    for (auto& w : workers) w.join();
    for (const auto& f : faults) EXPECT_EQ(f, "") << "(replay: ZARN_MODEL_SEED=<seed>)";
    int total = 0;
    for (int n : ran) total += n;
    std::error_code ec;
    fs::remove_all(root, ec);
    testseam::useCheapKdf(false);
    testseam::setSyncRetryWait([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    std::printf("sync model: %d schedules from seed %llu\n", total, static_cast<unsigned long long>(base));
}
