#include "vault/merge.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "items/versions.h"
#include "util/hex.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

namespace {

constexpr int64_t dayMs = 86400000;
constexpr int64_t maxCounter = 999999;
constexpr size_t maxNameLen = 100;

std::string format(int64_t ms, int64_t counter, std::string_view pc) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%015lld.%06lld.", static_cast<long long>(ms), static_cast<long long>(counter));
    return std::string(buf) + std::string(pc);
}

bool parseStamp(std::string_view s, int64_t& ms, int64_t& counter) {
    if (s.size() < 23 || s[15] != '.' || s[22] != '.') return false;
    ms = 0;
    counter = 0;
    for (size_t i = 0; i < 15; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        ms = ms * 10 + (s[i] - '0');
    }
    for (size_t i = 16; i < 22; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        counter = counter * 10 + (s[i] - '0');
    }
    return true;
}

std::string hexOfDigest(std::string_view text, size_t chars) {
    auto h = crypto::sha256(crypto::view(text));
    if (!h) return std::string(chars, '0');
    return hexLower(*h).substr(0, chars);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The stamp an item from an old file gets: its own time text read as if it were UTC (so every PC
// derives the same stamp from the same text), a day early so it orders below any edit made from
// now on, whatever the time zone.
std::string legacyStamp(const std::string& text) {
    int64_t ms = 0;
    auto digits = [&](size_t at, size_t n, int64_t& out) {
        out = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int64_t y, mo, d, h, mi, s;
    if (text.size() == 19 && digits(0, 4, y) && digits(5, 2, mo) && digits(8, 2, d) && digits(11, 2, h) &&
        digits(14, 2, mi) && digits(17, 2, s) && mo >= 1 && mo <= 12 && d >= 1 && d <= 31) {
        int64_t secs = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
        ms = std::max<int64_t>(0, secs * 1000 - dayMs);
    }
    return format(ms, 0, "0000000000000000");
}

itemDigest digestOf(const std::string& name, const Entry& e) {
    crypto::SecretString text;
    appendStoredText(text, name);
    appendStored(text, e);
    itemDigest d{};
    if (auto h = crypto::sha256(crypto::view(std::string_view(text))); h && h->size() == d.size())
        std::copy(h->begin(), h->end(), d.begin());
    return d;
}

bool hasPassword(const std::vector<PwHistory>& h, const std::string& pw) {
    return std::any_of(h.begin(), h.end(), [&](const PwHistory& p) { return p.password == pw; });
}

bool sameContent(itemVersion a, itemVersion b) {
    a.at.clear();
    b.at.clear();
    return a == b;
}

// One version of one id, wherever it lies in a copy.
struct record {
    enum kind { live = 0, trashed = 1, gone = 2 } k = live;
    std::string name;  // live: its key; trashed: the trash record's name
    Entry* e = nullptr;
    Trashed* t = nullptr;
    tombstone* tomb = nullptr;
    mutable std::optional<itemDigest> sum;

    const std::string& stamp() const { return k == gone ? tomb->stamp : e->stamp; }
    const itemDigest& digest() const {
        if (!sum) {
            if (k == live) sum = digestOf(name, *e);
            else if (k == trashed) sum = digestOf(t->id + "\n" + t->name + "\n" + t->deletedAt, *e);
            else sum = digestOf(tomb->stamp + "\n" + tomb->was, Entry{});
        }
        return *sum;
    }
};

// Whether `a` is the version to keep over `b` (a total order, so every PC picks the same).
bool beats(const record& a, const record& b) {
    if (a.k == record::gone && b.k != record::gone) return b.stamp() <= a.tomb->was;
    if (b.k == record::gone && a.k != record::gone) return !(a.stamp() <= b.tomb->was);
    if (a.stamp() != b.stamp()) return a.stamp() > b.stamp();
    if (a.k != b.k) return a.k > b.k;
    return a.digest() > b.digest();
}

std::map<std::string, record> index(std::map<std::string, Entry>& items, std::vector<Trashed>& trash,
                                    std::vector<tombstone>& deleted) {
    std::map<std::string, record> out;
    auto put = [&](record r, const std::string& id) {
        auto [it, fresh] = out.try_emplace(id, r);
        if (!fresh && beats(r, it->second)) it->second = r;
    };
    for (auto& [name, e] : items) put(record{record::live, name, &e, nullptr, nullptr, {}}, e.id);
    for (auto& t : trash) put(record{record::trashed, t.name, &t.entry, &t, nullptr, {}}, t.entry.id);
    for (auto& d : deleted) put(record{record::gone, {}, nullptr, nullptr, &d, {}}, d.id);
    return out;
}

// The name with every control character (and byte that is not UTF-8) replaced by `with`.
std::string replaceControls(const std::string& name, std::string_view with) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        size_t start = i;
        char32_t c = nextCodePoint(name, i);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c > 0x10FFFF) out += with;
        else out.append(name, start, i - start);
    }
    return out;
}

// Control characters become blanks; the name is trimmed, cut to 100 code points, never empty.
std::string cleanName(const std::string& name) {
    std::string trimmed(trimSpace(replaceControls(name, " ")));
    if (codePoints(trimmed) > maxNameLen) {
        size_t i = 0;
        for (size_t n = 0; n < maxNameLen && i < trimmed.size(); ++n) nextCodePoint(trimmed, i);
        trimmed = std::string(trimSpace(trimmed.substr(0, i)));
    }
    if (trimmed.empty()) trimmed = "Untitled";
    return trimmed;
}

// The original of a repaired name, readable: control characters shown as U+FFFD.
std::string shownName(const std::string& name) { return replaceControls(name, "\xEF\xBF\xBD"); }

std::string curly(const std::string& s) { return "\u201c" + s + "\u201d"; }

// Names a save would refuse are repaired: control characters, over-long and case-only duplicate
// names. Of items whose names differ only in letter case, the earliest created keeps it.
void repairNames(std::vector<std::pair<std::string, Entry>>& live, stampClock& clock, mergeCounts& counts) {
    std::set<std::string> taken;
    for (auto& [name, e] : live) {
        std::string fixed = cleanName(name);
        if (fixed != name) {
            e.fields.push_back(Field{"Original name", shownName(name), false});
            e.stamp = clock.next();
            counts.repairs.push_back(curly(shownName(name).substr(0, 60)) + " is now " + curly(fixed));
            name = fixed;
            counts.differs = true;
        }
    }
    std::vector<size_t> order(live.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const auto& x = live[a];
        const auto& y = live[b];
        if (x.second.created != y.second.created) return x.second.created < y.second.created;
        return x.second.id < y.second.id;
    });
    for (const auto& [name, e] : live) taken.insert(foldCase(name));
    std::set<std::string> kept;
    for (size_t i : order) {
        auto& [name, e] = live[i];
        std::string low = foldCase(name);
        if (kept.insert(low).second) continue;
        std::string fresh;
        for (long n = 2;; ++n) {
            fresh = name + " (" + std::to_string(n) + ")";
            if (codePoints(fresh) > maxNameLen) {
                fresh = cleanName(name.substr(0, name.size() / 2)) + " (" + std::to_string(n) + ")";
            }
            if (!taken.contains(foldCase(fresh))) break;
        }
        taken.insert(foldCase(fresh));
        kept.insert(foldCase(fresh));
        counts.repairs.push_back(curly(name) + " is now " + curly(fresh) + " (another item has that name)");
        name = fresh;
        e.stamp = clock.next();
        counts.differs = true;
    }
}

}  // namespace

// --- stamps ----------------------------------------------------------------------------------

stampClock::stampClock() {
    wallMs = [] {
        using namespace std::chrono;
        return int64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    };
    crypto::Bytes raw(8);
    if (!crypto::randomBytes(raw)) raw.assign(8, 0);
    pc = hexLower(raw);
}

std::string stampClock::next() {
    int64_t wall = wallMs();
    if (wall > ms_) {
        ms_ = wall;
        counter_ = 0;
    } else if (++counter_ > maxCounter) {
        ++ms_;
        counter_ = 0;
    }
    return format(ms_, counter_, pc);
}

void stampClock::observe(std::string_view stamp) {
    int64_t ms, counter;
    if (!parseStamp(stamp, ms, counter)) return;
    if (ms > ms_ || (ms == ms_ && counter > counter_)) {
        ms_ = ms;
        counter_ = counter;
    }
}

int64_t stampMs(std::string_view stamp) {
    int64_t ms, counter;
    return parseStamp(stamp, ms, counter) ? ms : 0;
}

std::string newItemID() {
    crypto::Bytes raw(16);
    if (!crypto::randomBytes(raw)) return hexOfDigest(now() + std::to_string(std::rand()), 32);
    return hexLower(raw);
}

void giveIdentity(payloadRecords& d) {
    std::set<std::string> used;
    for (const auto& [name, e] : d.items)
        if (!e.id.empty()) used.insert(e.id);
    for (const auto& t : d.trash)
        if (!t.entry.id.empty()) used.insert(t.entry.id);
    auto derive = [&](const std::string& seed) {
        std::string id = hexOfDigest("zarn-item\n" + seed, 32);
        for (int n = 2; used.contains(id); ++n) id = hexOfDigest("zarn-item\n" + seed + "\n" + std::to_string(n), 32);
        used.insert(id);
        return id;
    };
    for (auto& [name, e] : d.items) {
        if (e.id.empty()) e.id = derive(e.created + "\n" + foldCase(name));
        if (e.stamp.empty()) e.stamp = legacyStamp(e.updated);
    }
    for (auto& t : d.trash) {
        // The same seed as the live item it was, so a trashed copy and a live copy are one item.
        if (t.entry.id.empty()) t.entry.id = derive(t.entry.created + "\n" + foldCase(t.name));
        if (t.entry.stamp.empty()) t.entry.stamp = legacyStamp(std::max(t.deletedAt, t.entry.updated));
    }
}

std::string countsText(const mergeCounts& c) {
    std::vector<std::string> parts;
    if (c.added) parts.push_back(std::to_string(c.added) + " added");
    if (c.changed) parts.push_back(std::to_string(c.changed) + " changed");
    if (c.trashed) parts.push_back(std::to_string(c.trashed) + " moved to trash");
    if (c.restored) parts.push_back(std::to_string(c.restored) + " restored from trash");
    if (c.removed) parts.push_back(std::to_string(c.removed) + " removed from trash");
    if (parts.empty()) return "no changes";
    std::string out = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) out += ", " + parts[i];
    return out;
}

bool keepLoser(Entry& w, const std::string& wName, const Entry& l, const std::string& lName) {
    bool changed = false;

    std::vector<PwHistory> add;
    auto known = [&](const std::string& pw) {
        return pw.empty() || pw == w.password || hasPassword(w.history, pw) || hasPassword(add, pw);
    };
    if (!known(l.password)) add.push_back(PwHistory{l.password, std::max(w.updated, l.updated)});
    for (const auto& h : l.history)
        if (!known(h.password)) add.push_back(h);
    if (!add.empty()) {
        w.history.insert(w.history.end(), add.begin(), add.end());
        std::stable_sort(w.history.begin(), w.history.end(), [](const PwHistory& a, const PwHistory& b) {
            return a.changedAt != b.changedAt ? a.changedAt > b.changedAt : a.password < b.password;
        });
        if (w.history.size() > maxHistory) w.history.resize(maxHistory);
        changed = true;
    }

    std::vector<itemVersion> vadd;
    itemVersion mine = snapshot(lName, l);
    auto present = [&](const itemVersion& v) {
        auto same = [&](const itemVersion& x) { return sameContent(x, v); };
        return std::any_of(w.versions.begin(), w.versions.end(), same) || std::any_of(vadd.begin(), vadd.end(), same);
    };
    if (!sameContent(mine, snapshot(wName, w)) && !present(mine)) {
        mine.at = l.updated;
        vadd.push_back(std::move(mine));
    }
    for (const auto& v : l.versions)
        if (!present(v)) vadd.push_back(v);
    if (!vadd.empty()) {
        w.versions.insert(w.versions.end(), vadd.begin(), vadd.end());
        std::stable_sort(w.versions.begin(), w.versions.end(), [](const itemVersion& a, const itemVersion& b) {
            if (a.at != b.at) return a.at > b.at;
            return a.name < b.name;
        });
        if (w.versions.size() > maxVersions) w.versions.resize(maxVersions);
        changed = true;
    }

    for (const auto& f : l.files) {
        bool have = std::any_of(w.files.begin(), w.files.end(), [&](const Attachment& a) { return a.id == f.id; });
        if (!have) {
            w.files.push_back(f);
            changed = true;
        }
    }
    if (changed)
        std::stable_sort(w.files.begin(), w.files.end(), [](const Attachment& a, const Attachment& b) {
            return a.added != b.added ? a.added < b.added : a.id < b.id;
        });
    return changed;
}

void expireTombstones(std::vector<tombstone>& deleted, int64_t nowMs) {
    std::erase_if(deleted, [&](const tombstone& t) { return stampMs(t.stamp) + tombstoneDays * dayMs < nowMs; });
}

mergeCounts mergeCopies(mergeState ours, payloadRecords& theirs, stampClock& clock, const std::string& now) {
    mergeCounts counts;
    auto mine = index(ours.items, ours.trash, ours.deleted);
    auto other = index(theirs.items, theirs.trash, theirs.deleted);

    std::vector<std::pair<std::string, Entry>> live;
    std::vector<Trashed> trash;
    std::vector<tombstone> deleted;

    auto emit = [&](const record& r, Entry* merged) {
        switch (r.k) {
            case record::live: live.emplace_back(r.name, merged ? std::move(*merged) : *r.e); break;
            case record::trashed: {
                Trashed t = *r.t;
                if (merged) t.entry = std::move(*merged);
                trash.push_back(std::move(t));
                break;
            }
            case record::gone: deleted.push_back(*r.tomb); break;
        }
    };

    std::set<std::string> ids;
    for (const auto& [id, _] : mine) ids.insert(id);
    for (const auto& [id, r] : other) {
        ids.insert(id);
        clock.observe(r.stamp());
    }

    for (const auto& id : ids) {
        auto o = mine.find(id);
        auto t = other.find(id);
        if (t == other.end()) {
            emit(o->second, nullptr);
            if (o->second.k != record::gone) counts.differs = true;
            continue;
        }
        if (o == mine.end()) {
            emit(t->second, nullptr);
            if (t->second.k == record::live) ++counts.added;
            continue;
        }
        const record& a = o->second;
        const record& b = t->second;
        if (a.k == b.k && a.digest() == b.digest()) {
            emit(a, nullptr);
            continue;
        }
        bool oursWins = beats(a, b);
        const record& win = oursWins ? a : b;
        const record& lose = oursWins ? b : a;

        if (win.k == record::gone) {
            if (a.k == record::live) {
                // Never straight out: an item another PC deleted for good goes to our trash.
                Trashed moved{randHex(6).value_or("000000000000"), a.name, *a.e, now};
                moved.entry.stamp = clock.next();
                trash.push_back(std::move(moved));
                ++counts.trashed;
                counts.differs = true;
            } else {
                emit(win, nullptr);
                if (a.k == record::trashed) ++counts.removed;
            }
            continue;
        }
        if (lose.k == record::gone) {
            emit(win, nullptr);
            if (oursWins) counts.differs = true;
            else if (win.k == record::live) ++counts.added;
            continue;
        }

        Entry merged = *win.e;
        bool grew = keepLoser(merged, win.name, *lose.e, lose.name);
        if (oursWins && !grew) {
            emit(win, nullptr);
            counts.differs = true;
            continue;
        }
        if (oursWins || grew) counts.differs = true;
        if (a.k == record::live && win.k == record::live) {
            if (!oursWins) ++counts.changed;
        } else if (a.k == record::live && win.k == record::trashed) {
            ++counts.trashed;
        } else if (a.k == record::trashed && win.k == record::live) {
            ++counts.restored;
        }
        emit(win, &merged);
    }

    repairNames(live, clock, counts);

    // In place: items nobody changed keep their place in memory.
    std::map<std::string, Entry> wanted;
    for (auto& [name, e] : live) wanted.emplace(std::move(name), std::move(e));
    std::erase_if(ours.items, [&](const auto& kv) { return !wanted.contains(kv.first); });
    for (auto& [name, e] : wanted) {
        auto [it, fresh] = ours.items.try_emplace(name, std::move(e));
        if (!fresh && !(it->second == e)) it->second = std::move(e);
    }
    std::stable_sort(trash.begin(), trash.end(), [](const Trashed& x, const Trashed& y) {
        return x.deletedAt != y.deletedAt ? x.deletedAt > y.deletedAt : x.id < y.id;
    });
    ours.trash = std::move(trash);
    std::sort(deleted.begin(), deleted.end(), [](const tombstone& x, const tombstone& y) { return x.id < y.id; });
    ours.deleted = std::move(deleted);

    // Icons are a cache: the one looked for last wins.
    for (auto& [host, icon] : theirs.icons) {
        auto [it, fresh] = ours.icons.try_emplace(host, icon);
        if (!fresh &&
            (icon.checked > it->second.checked || (icon.checked == it->second.checked && icon.png > it->second.png)))
            it->second = icon;
    }
    return counts;
}

Result<crypto::Bytes> keyMac(crypto::ByteView dek, const wrappedKey& master, const std::optional<wrappedKey>& recovery,
                             const std::string& stamp) {
    std::string text = "zarn-keys\n" + wrappedKeyText(master) + "\n" + (recovery ? wrappedKeyText(*recovery) : "") +
                       "\n" + stamp;
    auto mac = crypto::hmac(crypto::Hash::sha256, dek, crypto::view(text));
    if (!mac) return std::unexpected(mac.error());
    return crypto::Bytes(mac->begin(), mac->end());
}

bool soundKeyCopy(const wrappedKey& w) {
    if (w.salt.size() < 8 || w.salt.size() > 64) return false;
    if (w.nonce.size() != crypto::gcmNonceLen || w.key.size() != 48) return false;
    if (w.kdf == "argon2id")
        return w.iterations >= 1 && w.iterations <= 20 && w.memoryKiB >= 8192 && w.memoryKiB <= 1048576 &&
               w.threads >= 1 && w.threads <= 16;
    if (w.kdf.empty()) return w.iterations >= 10000 && w.iterations <= 10000000;
    return false;
}

}  // namespace zarn
