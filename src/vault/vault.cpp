#include "vault/vault.h"

#include "util/localtime.h"

#include <cstring>
#include <mutex>

#include "desktop/files.h"
#include "util/base64.h"
#include "util/hex.h"
#include "util/paths.h"
#include "vault/stale_temps.h"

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
            std::memcpy(o, &pairs[2 * (v >> 12)], 2);
            std::memcpy(o + 2, &pairs[2 * (v & 0xFFF)], 2);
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

// Items, trash and icons of an opened payload, moved into the vault.
void takePayload(payloadRecords& data, Vault& v) {
    v.Entries = std::move(data.items);
    v.Trash = std::move(data.trash);
    v.Icons = std::move(data.icons);
}

// The payload's records; every failure to read it is errDamaged.
Result<payloadRecords> readRecords(crypto::ByteView key, const vaultFile& f, std::string_view aad) {
    auto data = openPayload(key, f, aad);
    if (!data) return std::unexpected(errDamaged);
    return data;
}

}  // namespace

// --- time texts ------------------------------------------------------------------------------

std::string localTimeText(std::time_t t) { return zarn::localTimeText(WallClock::from_time_t(t)); }

std::string now() { return localTimeText(std::time(nullptr)); }

std::optional<std::time_t> parseLocalTime(std::string_view s) {
    static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
    if (s.size() != shape.size()) return std::nullopt;
    for (size_t i = 0; i < s.size(); ++i) {
        bool digit = s[i] >= '0' && s[i] <= '9';
        if (shape[i] == 'd' ? !digit : s[i] != shape[i]) return std::nullopt;
    }
    auto num = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
        return v;
    };
    std::tm tm{};
    tm.tm_year = num(0, 4) - 1900;
    tm.tm_mon = num(5, 2) - 1;
    tm.tm_mday = num(8, 2);
    tm.tm_hour = num(11, 2);
    tm.tm_min = num(14, 2);
    tm.tm_sec = num(17, 2);
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return std::nullopt;
    std::lock_guard lock(localTimeLock());
    std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1)) return std::nullopt;
    return t;
}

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

void Vault::setBase(const std::map<std::string, Entry>& items, const std::vector<Trashed>& trash) {
    std::map<std::string, itemDigest> digests;
    crypto::SecretString text;  // one wiped buffer for every item's stored form
    for (const auto& [name, e] : items) {
        text.clear();
        appendStored(text, e);
        digests.emplace_hint(digests.end(), name, digestOf(text));
    }
    crypto::wipe(text.data(), text.size());
    setBase(std::move(digests), trash);
}

void Vault::setBase(std::map<std::string, itemDigest> digests, const std::vector<Trashed>& trash) {
    base = std::move(digests);
    baseTrash.clear();
    for (const auto& t : trash) baseTrash.insert(t.id);
    keysChanged = false;
    stamp = stampOf(path).value_or(fileStamp{});
}

bool Vault::diskChanged() const {
    auto now = stampOf(path);
    return now && *now != stamp;
}

// --- saving ----------------------------------------------------------------------------------

Status Vault::Save() {
    if (auto r = checkDisk(); !r) return r;

    // One serialisation per item serves both the payload and the item's digest for the sync point.
    std::map<std::string, itemDigest> digests;
    // The buffer is kept (wiped) between saves: a fresh one of this size costs a page fault per 4 KiB.
    crypto::SecretString& payload = payloadBuf;
    payload.clear();
    payload.append("{\"items\":{");
    bool first = true;
    for (const auto& [name, e] : Entries) {
        if (!first) payload.push_back(',');
        first = false;
        appendStoredText(payload, name);
        payload.push_back(':');
        size_t at = payload.size();
        appendStored(payload, e);
        digests.emplace_hint(digests.end(), name, digestOf(std::string_view(payload).substr(at)));
    }
    payload.push_back('}');
    if (!Trash.empty()) {
        payload.append(",\"trash\":[");
        for (size_t i = 0; i < Trash.size(); ++i) {
            if (i) payload.push_back(',');
            appendStored(payload, Trash[i]);
        }
        payload.push_back(']');
    }
    if (!Icons.empty()) {
        payload.append(",\"icons\":{");
        first = true;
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
    payload.push_back('}');

    vaultFile f;
    f.version = vaultVersion;
    f.master = master;
    f.recovery = recovery;
    f.nonce.resize(crypto::gcmNonceLen);
    if (auto r = crypto::randomBytes(f.nonce); !r) return r;
    auto sealed = crypto::aesGcmSeal(dek, f.nonce, crypto::view(payload), crypto::view(payloadAAD(vaultVersion)));
    crypto::wipe(payload.data(), payload.size());
    payload.clear();
    if (!sealed) return std::unexpected(sealed.error());
    f.ciphertext = std::move(*sealed);

    auto text = vaultFileText(std::move(f));
    if (!text) return std::unexpected(text.error());
    if (auto w = writeFileAtomic(path, *text); !w) return w;
    migrated = false;
    setBase(std::move(digests), Trash);
    return {};
}

// --- keys ------------------------------------------------------------------------------------

bool Vault::CheckMaster(std::string_view password) const {
    auto got = unwrap(master, password, "master");
    return got && constantTimeEqual(got->text(), dek.text());
}

Status Vault::ChangePassword(std::string_view password) {
    auto fresh = wrap(dek, password, kdfIters, "master");
    if (!fresh) return std::unexpected(fresh.error());
    wrappedKey old = std::exchange(master, std::move(*fresh));
    bool oldChanged = std::exchange(keysChanged, true);
    if (auto s = Save(); !s) {
        master = std::move(old);
        keysChanged = oldChanged;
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
    bool oldChanged = std::exchange(keysChanged, true);
    if (auto s = Save(); !s) {
        recovery = std::move(old);
        keysChanged = oldChanged;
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
    baseTrash.clear();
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
    vaultWithCode out{v, {}};
    if (auto r = addRecovery(*v, out.code); !r) return std::unexpected(r.error());
    if (auto s = v->Save(); !s) {
        crypto::wipe(out.code);
        return std::unexpected(s.error());
    }
    return out;
}

Result<vaultWithCode> createVault(const std::string& path, std::string_view password) {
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
    v->setBase(v->Entries, v->Trash);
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
    auto f = readVaultFile(path);
    if (!f) return std::unexpected(f.error());
    if (f->version == 1) return openV1(path, *f, password);
    auto dek = unwrap(f->master, password, "master");
    if (!dek) return std::unexpected(errWrongPassword);
    auto v = openWithDEK(path, *f, *dek);
    if (!v) return v;
    removeStaleTemps(path);
    if (f->master && f->master->kdf != "argon2id") {
        // An older PBKDF2 master copy: wrap the same DEK with Argon2id; the next save writes it.
        if (auto m = wrap((*v)->dek, password, kdfIters, "master")) {
            (*v)->master = std::move(*m);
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
    if (f->master) v->master = *f->master;
    v->recovery = f->recovery;
    takePayload(*data, *v);
    v->migrated = f->version < vaultVersion;
    v->setBase(v->Entries, v->Trash);
    v->keysChanged = true;
    removeStaleTemps(path);

    return withNewKeys(v, newPassword);
}

}  // namespace zarn
