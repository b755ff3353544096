#include "vault/vault.h"

#include "util/localtime.h"

#include <cstring>
#include <mutex>

#include "desktop/files.h"
#include "util/base64.h"
#include "util/hex.h"
#include "util/paths.h"
#include "vault/stale_temps.h"
#include "vault/sync.h"

namespace zarn {

namespace fs = std::filesystem;

namespace {

constexpr size_t kDekLen = 32;

// Standard padded Base64 appended in place: the ciphertext is megabytes long, so this writes
// into storage sized once, two output characters (twelve input bits) per table look-up.
void appendBase64(std::string& out, crypto::ByteView in) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const auto pairs = [] {
        std::array<char, 8192> t{};
        for (size_t v = 0; v < 4096; ++v) t[2 * v] = digits[v >> 6], t[2 * v + 1] = digits[v & 63];
        return t;
    }();
    size_t at = out.size(), len = (in.size() + 2) / 3 * 4;
    out.resize_and_overwrite(at + len, [&](char* buf, size_t n) {
        char* o = buf + at;
        size_t i = 0;
        for (; i + 3 <= in.size(); i += 3, o += 4) {
            uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
            std::memcpy(o, &pairs[size_t{2} * (v >> 12)], 2);
            std::memcpy(o + 2, &pairs[size_t{2} * (v & 0xFFF)], 2);
        }
        if (size_t rest = in.size() - i) {
            uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
            o[0] = digits[v >> 18];
            o[1] = digits[(v >> 12) & 63];
            o[2] = rest == 2 ? digits[(v >> 6) & 63] : '=';
            o[3] = '=';
        }
        return n;
    });
}

// The vault file's text. The ciphertext, by far its largest part, is spliced in as Base64 text
// (which needs no escaping) rather than passed through the JSON writer byte by byte.
Result<std::string> vaultFileText(vaultFile f) {
    crypto::Bytes sealed = std::move(f.ciphertext);
    f.ciphertext.clear();
    std::string text = serializeVaultFile(f);
    constexpr std::string_view tail = "\"ciphertext\":\"\"}";
    if (!text.ends_with(tail)) return fail("unexpected vault file layout");
    text.resize(text.size() - 2);
    text.reserve(text.size() + (sealed.size() + 2) / 3 * 4 + 2);  // one allocation for the whole file
    appendBase64(text, sealed);
    text.append("\"}");
    return text;
}

Result<crypto::SecretBytes> newDEK() {
    crypto::SecretBytes dek(kDekLen);
    if (auto r = crypto::randomBytes(dek.span()); !r) return std::unexpected(r.error());
    return dek;
}

// Items, trash, tombstones and icons of an opened payload, moved into the vault; records from
// before items had ids get them, and the clock starts after every stamp the file holds.
void takePayload(payloadRecords& data, Vault& v) {
    giveIdentity(data);
    for (const auto& [name, e] : data.items) v.clock.observe(e.stamp);
    for (const auto& t : data.trash) v.clock.observe(t.entry.stamp);
    for (const auto& t : data.deleted) v.clock.observe(t.stamp);
    if (data.keys) {
        v.clock.observe(data.keys->stamp);
        v.keysStamp = data.keys->stamp;
    }
    v.Entries = std::move(data.items);
    v.Trash = std::move(data.trash);
    v.Icons = std::move(data.icons);
    v.Deleted = std::move(data.deleted);
}

// The payload's records; every failure to read it is errDamaged.
Result<payloadRecords> readRecords(crypto::ByteView key, const vaultFile& f, std::string_view aad) {
    auto data = openPayload(key, f, aad);
    if (!data) return std::unexpected(errDamaged);
    return data;
}

}  // namespace

// --- sync point ------------------------------------------------------------------------------

std::optional<fileStamp> stampOf(const std::string& path) {
    std::error_code ec;
    auto size = fs::file_size(pathOf(path), ec);
    if (ec) return std::nullopt;
    auto mod = fileModTime(path);
    if (!mod) return std::nullopt;
    return fileStamp{int64_t(size), *mod};
}

static itemDigest digestOf(std::string_view text) {
    itemDigest d{};
    if (auto h = crypto::sha256(crypto::view(text)); h && h->size() == d.size())
        std::copy(h->begin(), h->end(), d.begin());
    return d;
}

itemDigest entrySum(const Entry& e) {
    crypto::SecretString text;
    appendStored(text, e);
    return digestOf(text);
}

namespace {

// A live record's stored text: its name, then the item, as it stands in the payload.
template <class S>
void liveText(S& out, const std::string& name, const Entry& e) {
    appendStoredText(out, name);
    out.push_back(':');
    appendStored(out, e);
}

}  // namespace

void Vault::setBase() {
    base.clear();
    crypto::SecretString text;  // one wiped buffer for every record's stored form
    for (const auto& [name, e] : Entries) {
        text.clear();
        liveText(text, name, e);
        base[e.id] = baseRecord{digestOf(text), e.stamp};
    }
    for (const auto& t : Trash) {
        text.clear();
        appendStored(text, t);
        base[t.entry.id] = baseRecord{digestOf(text), t.entry.stamp};
    }
    crypto::wipe(text.data(), text.size());
    stamp = stampOf(path).value_or(fileStamp{});
}

void Vault::stampChanges(std::vector<stampUndo>& undo, crypto::SecretString* payload,
                         std::map<std::string, baseRecord>* digests) {
    crypto::SecretString scratch;
    crypto::SecretString& out = payload ? *payload : scratch;
    std::map<std::string, baseRecord> seen;
    std::set<std::string> gone;
    for (const auto& t : Deleted) gone.insert(t.id);
    bool droppedTombstone = false;

    // Writes one record; when it changed since the sync point, stamps it and writes it again.
    auto visit = [&](Entry& e, auto&& write) {
        size_t at = out.size();
        if (!payload) out.clear(), at = 0;
        stampUndo u{e.id, e.id, e.stamp, e.stamp};
        bool fresh = e.id.empty() || seen.contains(e.id);
        if (fresh) e.id = newItemID();
        if (gone.contains(e.id)) {
            // Brought back here after it was deleted for good: this version is a new edit.
            std::erase_if(Deleted, [&](const tombstone& t) { return t.id == e.id; });
            gone.erase(e.id);
            droppedTombstone = true;
            fresh = true;
        }
        write();
        itemDigest sum = digestOf(std::string_view(out).substr(at));
        auto b = base.find(e.id);
        if (fresh || e.stamp.empty() || b == base.end() || b->second.sum != sum) {
            e.stamp = clock.next();
            out.resize(at);
            write();
            sum = digestOf(std::string_view(out).substr(at));
            u.id = e.id;
            u.stamp = e.stamp;
            undo.push_back(std::move(u));
        }
        seen[e.id] = baseRecord{sum, e.stamp};
    };

    if (payload) out.append("{\"items\":{");
    bool first = true;
    for (auto& [name, e] : Entries) {
        if (payload && !first) out.push_back(',');
        first = false;
        visit(e, [&] { liveText(out, name, e); });
    }
    if (payload) out.push_back('}');
    if (payload && !Trash.empty()) out.append(",\"trash\":[");
    for (size_t i = 0; i < Trash.size(); ++i) {
        if (payload && i) out.push_back(',');
        Trashed& t = Trash[i];
        visit(t.entry, [&] { appendStored(out, t); });
    }
    if (payload && !Trash.empty()) out.push_back(']');
    crypto::wipe(scratch.data(), scratch.size());

    // Records that left both the list and the trash were deleted for good here.
    size_t before = Deleted.size();
    for (const auto& [id, b] : base)
        if (!seen.contains(id) && !gone.contains(id)) Deleted.push_back(tombstone{id, clock.next(), b.stamp});
    expireTombstones(Deleted, clock.wallMs());
    if (Deleted.size() != before || droppedTombstone)
        std::sort(Deleted.begin(), Deleted.end(), [](const tombstone& x, const tombstone& y) { return x.id < y.id; });
    if (digests) *digests = std::move(seen);
}

void Vault::revertStamps(const std::vector<stampUndo>& undo, const std::vector<tombstone>& deletedBefore) {
    Deleted = deletedBefore;
    auto put = [&](Entry& e) {
        for (const auto& u : undo)
            if (e.id == u.id && e.stamp == u.stamp) {
                e.id = u.oldID;
                e.stamp = u.oldStamp;
                return;
            }
    };
    for (auto& [name, e] : Entries) put(e);
    for (auto& t : Trash) put(t.entry);
}

std::string Vault::pendingPath() const {
    fs::path p = pathOf(path);
    std::string stem = utf8Of(p.stem());
    return utf8Of(p.parent_path() / pathOf(stem + ".zarn-unsaved-" + clock.pc + ".json"));
}

bool Vault::diskChanged() const {
    auto now = stampOf(path);
    return now && *now != stamp;
}

// --- saving ----------------------------------------------------------------------------------

Status Vault::Save() {
    if (readOnly) return std::unexpected(errNewerVault);
    std::vector<stampUndo> undo;
    std::vector<tombstone> tombstones = Deleted;
    bool toPending = false;
    if (diskChanged()) {
        // Our edits get their stamps before another PC's copy is merged with them.
        std::map<std::string, baseRecord> now;
        stampChanges(undo, nullptr, &now);
        base = std::move(now);
        auto r = syncBeforeSave(*this);
        if (!r) {
            revertStamps(undo, tombstones);
            return std::unexpected(r.error());
        }
        toPending = *r;
        tombstones = Deleted;
    }

    // One serialisation per record serves both the payload and its digest for the sync point.
    std::map<std::string, baseRecord> digests;
    // The buffer is kept (wiped) between saves: a fresh one of this size costs a page fault per 4 KiB.
    crypto::SecretString& payload = payloadBuf;
    payload.clear();
    stampChanges(undo, &payload, &digests);
    if (!Icons.empty()) {
        payload.append(",\"icons\":{");
        bool first = true;
        for (const auto& [host, icon] : Icons) {
            if (!first) payload.push_back(',');
            first = false;
            appendStoredText(payload, host);
            payload.append(":{");
            if (!icon.png.empty()) payload.append("\"png\":\"" + base64Encode(icon.png) + "\",");
            payload.append("\"checked\":");
            appendStoredText(payload, icon.checked);
            payload.push_back('}');
        }
        payload.push_back('}');
    }
    if (!Deleted.empty()) {
        payload.append(",\"deleted\":[");
        for (size_t i = 0; i < Deleted.size(); ++i) {
            if (i) payload.push_back(',');
            payload.append("{\"id\":");
            appendStoredText(payload, Deleted[i].id);
            payload.append(",\"stamp\":");
            appendStoredText(payload, Deleted[i].stamp);
            payload.append(",\"was\":");
            appendStoredText(payload, Deleted[i].was);
            payload.push_back('}');
        }
        payload.push_back(']');
    }
    std::string oldKeysStamp = keysStamp;
    if (keysStamp.empty()) keysStamp = clock.next();
    auto mac = keyMac(dek, master, recovery, keysStamp);
    if (!mac) {
        keysStamp = oldKeysStamp;
        revertStamps(undo, tombstones);
        return std::unexpected(mac.error());
    }
    payload.append(",\"keys\":{\"stamp\":");
    appendStoredText(payload, keysStamp);
    payload.append(",\"mac\":\"" + base64Encode(*mac) + "\"}");
    payload.push_back('}');

    auto failed = [&](const Error& e) {
        keysStamp = oldKeysStamp;
        revertStamps(undo, tombstones);
        return std::unexpected(e);
    };
    vaultFile f;
    f.version = vaultVersion;
    f.master = master;
    f.recovery = recovery;
    f.nonce.resize(crypto::gcmNonceLen);
    if (auto r = crypto::randomBytes(f.nonce); !r) return failed(r.error());
    auto sealed = crypto::aesGcmSeal(dek, f.nonce, crypto::view(payload), crypto::view(payloadAAD(vaultVersion)));
    crypto::wipe(payload.data(), payload.size());
    payload.clear();
    if (!sealed) return failed(sealed.error());
    f.ciphertext = std::move(*sealed);

    auto text = vaultFileText(std::move(f));
    if (!text) return failed(text.error());
    const std::string target = toPending ? pendingPath() : path;
    if (auto w = writeFileAtomic(target, *text); !w) return failed(w.error());
    migrated = false;
    base = std::move(digests);
    if (toPending) {
        // The vault file stays as it is until it can be read and merged; our records are safe beside it.
        waitingForDisk = true;
        return {};
    }
    stamp = stampOf(path).value_or(fileStamp{});
    if (waitingForDisk) {
        std::error_code ec;
        fs::remove(pathOf(pendingPath()), ec);
        waitingForDisk = false;
    }
    unreadableStamp.reset();
    deadStamp.reset();
    return {};
}

// --- keys ------------------------------------------------------------------------------------

bool Vault::CheckMaster(std::string_view password) const {
    if (password.size() > maxSecretBytes) return false;
    auto got = unwrap(master, password, "master");
    return got && constantTimeEqual(got->text(), dek.text());
}

Status Vault::ChangePassword(std::string_view password) {
    if (password.size() > maxSecretBytes) return std::unexpected(errPasswordTooLong);
    auto fresh = wrap(dek, password, kdfIters, "master");
    if (!fresh) return std::unexpected(fresh.error());
    wrappedKey old = std::exchange(master, std::move(*fresh));
    std::string oldStamp = std::exchange(keysStamp, clock.next());
    if (auto s = Save(); !s) {
        master = std::move(old);
        keysStamp = oldStamp;
        return s;
    }
    return {};
}

Result<std::string> Vault::NewRecoveryCode() {
    auto code = newRecoveryCode();
    if (!code) return code;
    std::string normal = normalizeCode(*code);
    auto fresh = wrap(dek, normal, recoveryIters, "recovery");
    crypto::wipe(normal);
    if (!fresh) return std::unexpected(fresh.error());
    std::optional<wrappedKey> old = std::exchange(recovery, std::move(*fresh));
    std::string oldStamp = std::exchange(keysStamp, clock.next());
    if (auto s = Save(); !s) {
        recovery = std::move(old);
        keysStamp = oldStamp;
        crypto::wipe(*code);
        return std::unexpected(s.error());
    }
    return code;
}

void Vault::Lock() {
    dek.clear();
    payloadBuf = crypto::SecretString();
    for (auto& [name, e] : Entries) wipeEntry(e);
    for (auto& t : Trash) wipeEntry(t.entry);
    Entries.clear();
    Trash.clear();
    Icons.clear();
    base.clear();
    Deleted.clear();
}

void Vault::purgeTrash() {
    std::time_t cutoff;
    {
        std::time_t t = std::time(nullptr);
        std::lock_guard lock(localTimeLock());
        std::tm tm{};
        if (std::tm* p = std::localtime(&t)) tm = *p;
        tm.tm_mday -= trashDays;  // calendar days: mktime carries into earlier months
        tm.tm_isdst = -1;
        cutoff = std::mktime(&tm);
    }
    std::erase_if(Trash, [&](const Trashed& t) {
        auto at = parseLocalTime(t.deletedAt);
        return at && *at < cutoff;
    });
}

// --- opening ---------------------------------------------------------------------------------

static Status addRecovery(Vault& v, std::string& codeOut) {
    auto code = newRecoveryCode();
    if (!code) return std::unexpected(code.error());
    std::string normal = normalizeCode(*code);
    auto w = wrap(v.dek, normal, recoveryIters, "recovery");
    crypto::wipe(normal);
    if (!w) {
        crypto::wipe(*code);
        return std::unexpected(w.error());
    }
    v.recovery = std::move(*w);
    codeOut = std::move(*code);
    return {};
}

// Wraps the DEK under a new master password and a new recovery code, then saves.
static Result<vaultWithCode> withNewKeys(const std::shared_ptr<Vault>& v, std::string_view password) {
    auto m = wrap(v->dek, password, kdfIters, "master");
    if (!m) return std::unexpected(m.error());
    v->master = std::move(*m);
    v->keysStamp = v->clock.next();
    vaultWithCode out{v, {}};
    if (auto r = addRecovery(*v, out.code); !r) return std::unexpected(r.error());
    if (auto s = v->Save(); !s) {
        crypto::wipe(out.code);
        return std::unexpected(s.error());
    }
    return out;
}

Result<vaultWithCode> createVault(const std::string& path, std::string_view password) {
    if (password.size() > maxSecretBytes) return std::unexpected(errPasswordTooLong);
    auto v = std::make_shared<Vault>();
    v->path = path;
    auto dek = newDEK();
    if (!dek) return std::unexpected(dek.error());
    v->dek = std::move(*dek);
    return withNewKeys(v, password);
}

Result<std::shared_ptr<Vault>> openWithDEK(const std::string& path, const vaultFile& f, crypto::ByteView dek) {
    auto data = readRecords(dek, f, payloadAAD(f.version));
    if (!data) return std::unexpected(data.error());
    auto v = std::make_shared<Vault>();
    v->path = path;
    v->dek = crypto::SecretBytes(dek);
    if (f.master) v->master = *f.master;
    v->recovery = f.recovery;
    takePayload(*data, *v);
    v->migrated = f.version < vaultVersion;
    v->setBase();
    v->purgeTrash();
    return v;
}

Result<std::shared_ptr<Vault>> openV1(const std::string& path, const vaultFile& f, std::string_view password) {
    if (f.iterations < 1 || f.iterations > int64_t(UINT32_MAX)) return fail("unsupported key settings");
    auto key = crypto::pbkdf2Sha256(crypto::view(password), f.salt, uint32_t(f.iterations), kDekLen);
    if (!key) return std::unexpected(key.error());
    std::string aad = "olmar:v1:" + std::string(f.salt.begin(), f.salt.end());
    auto data = openPayload(*key, f, aad);
    key->clear();
    if (!data && isRecordDamage(data.error())) return std::unexpected(errDamaged);
    if (!data) return std::unexpected(errWrongPassword);

    auto v = std::make_shared<Vault>();
    v->path = path;
    auto dek = newDEK();
    if (!dek) return std::unexpected(dek.error());
    v->dek = std::move(*dek);
    data->trash.clear();
    data->icons.clear();
    takePayload(*data, *v);
    v->migrated = true;
    auto m = wrap(v->dek, password, kdfIters, "master");
    if (!m) return std::unexpected(m.error());
    v->master = std::move(*m);
    return v;
}

Result<std::shared_ptr<Vault>> openVault(const std::string& path, std::string_view password) {
    if (password.size() > maxSecretBytes) return std::unexpected(errPasswordTooLong);
    auto f = readVaultFile(path);
    if (!f) return std::unexpected(f.error());
    if (f->version == 1) return openV1(path, *f, password);
    auto dek = unwrap(f->master, password, "master");
    if (!dek) return std::unexpected(errWrongPassword);
    auto v = openWithDEK(path, *f, *dek);
    if (!v) return v;
    removeStaleTemps(path);
    if (const auto& m = f->master; m.has_value() && m.value().kdf != "argon2id") {
        // An older PBKDF2 master copy: wrap the same DEK with Argon2id; the next save writes it.
        if (auto m = wrap((*v)->dek, password, kdfIters, "master")) {
            (*v)->master = std::move(*m);
            (*v)->keysStamp = (*v)->clock.next();
            (*v)->migrated = true;
        }
    }
    return v;
}

Result<std::shared_ptr<Vault>> openVaultDEK(const std::string& path, crypto::ByteView dek) {
    auto f = readVaultFile(path);
    if (!f) return std::unexpected(f.error());
    if (f->version == 1) return std::unexpected(errWrongPassword);
    auto v = openWithDEK(path, *f, dek);
    if (v) removeStaleTemps(path);
    return v;
}

Result<vaultWithCode> recoverVault(const std::string& path, std::string_view code, std::string_view newPassword) {
    if (code.size() > maxSecretBytes) return std::unexpected(errCodeTooLong);
    if (newPassword.size() > maxSecretBytes) return std::unexpected(errPasswordTooLong);
    auto f = readVaultFile(path);
    if (!f) return std::unexpected(f.error());
    if (f->version == 1 || !f->recovery) return std::unexpected(errNoRecovery);
    std::string normal = normalizeCode(code);
    auto dek = unwrap(f->recovery, normal, "recovery");
    crypto::wipe(normal);
    if (!dek) return std::unexpected(errWrongRecovery);
    auto data = readRecords(*dek, *f, payloadAAD(f->version));
    if (!data) return std::unexpected(data.error());

    auto v = std::make_shared<Vault>();
    v->path = path;
    v->dek = std::move(*dek);
    if (const auto& m = f->master; m.has_value()) v->master = m.value();
    v->recovery = f->recovery;
    takePayload(*data, *v);
    v->migrated = f->version < vaultVersion;
    v->setBase();
    v->keysStamp = v->clock.next();
    removeStaleTemps(path);

    return withNewKeys(v, newPassword);
}

}  // namespace zarn
