#include "vault/vault_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "util/base64.h"
#include "util/json_parse.h"
#include "util/json_reader.h"
#include "util/paths.h"
#include "util/utf8.h"
#include "crypto/kdf/argon2.h"
#include "crypto/kdf/kdf_test_seam.h"

namespace zarn {

namespace testseam {
std::atomic<bool> cheapKdf{false};
}

namespace {

using ojson = nlohmann::ordered_json;

constexpr std::string_view codeAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr size_t codeSymbols = 30;
constexpr size_t kekLen = 32;
constexpr size_t dekLen = 32;

// Thrown only inside the parser and caught at its edge, where it becomes the "damaged" error.
struct badField : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string wrapAAD(std::string_view purpose) { return "movo:wrap:" + std::string(purpose); }

ojson keyJson(const wrappedKey& w) {
    ojson o = ojson::object();
    if (!w.kdf.empty()) o["kdf"] = w.kdf;
    o["salt"] = base64Encode(w.salt);
    o["iterations"] = w.iterations;
    if (w.memoryKiB) o["memoryKiB"] = w.memoryKiB;
    if (w.threads) o["threads"] = w.threads;
    o["nonce"] = base64Encode(w.nonce);
    o["key"] = base64Encode(w.key);
    return o;
}

// --- the same fields through the forward reader -------------------------------------------

void bytesFrom(jsonReader& r, const char* key, crypto::Bytes& out, std::string& scratch) {
    if (r.null()) {
        out.clear();
        return;
    }
    if (r.peek() != jsonReader::kind::string) throw badField(std::string("\"") + key + "\" is not a Base64 text");
    if (!base64DecodeTo(r.stringView(scratch), out)) throw badField(std::string("\"") + key + "\" is not valid Base64");
}

void textFrom(jsonReader& r, const char* key, std::string& out) {
    if (r.null()) {
        out.clear();
        return;
    }
    if (r.peek() != jsonReader::kind::string) throw badField(std::string("\"") + key + "\" is not a text");
    r.string(out);
}

int64_t intFrom(jsonReader& r, const char* key, int64_t lo, int64_t hi) {
    if (r.null()) return 0;
    if (r.peek() != jsonReader::kind::number) throw badField(std::string("\"") + key + "\" is not an integer in range");
    auto n = r.num();
    bool ok = n.type == jsonReader::number::i64 ||
              (n.type == jsonReader::number::u64 && n.u <= uint64_t(std::numeric_limits<int64_t>::max()));
    int64_t v = n.type == jsonReader::number::i64 ? n.i : int64_t(n.u);
    if (!ok || v < lo || v > hi) throw badField(std::string("\"") + key + "\" is not an integer in range");
    return v;
}

std::optional<wrappedKey> keyFrom(jsonReader& r, const char* key) {
    if (r.null()) return std::nullopt;
    if (r.peek() != jsonReader::kind::object) throw badField(std::string("\"") + key + "\" is not an object");
    constexpr int64_t i64max = std::numeric_limits<int64_t>::max();
    wrappedKey w;
    auto o = r.object(key);
    std::string_view k;
    std::string scratch;
    while (o.next(k)) {
        if (k == "kdf") textFrom(r, "kdf", w.kdf);
        else if (k == "salt") bytesFrom(r, "salt", w.salt, scratch);
        else if (k == "iterations")
            w.iterations = intFrom(r, "iterations", std::numeric_limits<int64_t>::min(), i64max);
        else if (k == "memoryKiB")
            w.memoryKiB = uint32_t(intFrom(r, "memoryKiB", 0, std::numeric_limits<uint32_t>::max()));
        else if (k == "threads") w.threads = uint8_t(intFrom(r, "threads", 0, 255));
        else if (k == "nonce") bytesFrom(r, "nonce", w.nonce, scratch);
        else if (k == "key") bytesFrom(r, "key", w.key, scratch);
        else r.skip();
    }
    return w;
}

// The items object straight into records; the names keep byte order, a later duplicate wins.
void itemsFrom(jsonReader& r, std::map<std::string, Entry>& out) {
    if (r.null()) return;
    if (r.peek() != jsonReader::kind::object) throw badField("\"items\" is not an object");
    auto o = r.object("items");
    std::string_view name;
    while (o.next(name)) {
        auto it = out.try_emplace(out.end(), std::string(name));
        readRecord(r, it->second);
    }
}

constexpr std::string_view recordDamage = "vault file is damaged: ";
constexpr std::string_view payloadDamage = "payload is damaged: ";
constexpr std::string_view newerFormat = "this vault was made by a newer version of Zarn (format ";

}  // namespace

std::string payloadAAD(int64_t version) { return "movo:v" + std::to_string(version); }

Result<crypto::SecretBytes> formatOneKey(std::string_view password, const vaultFile& f) {
    if (f.iterations < 1 || f.iterations > 10000000 || f.salt.empty()) return fail("unsupported key settings");
    return crypto::pbkdf2Sha256(crypto::view(password), f.salt, uint32_t(f.iterations), kekLen);
}

std::string formatOneAAD(const vaultFile& f) { return "olmar:v1:" + std::string(f.salt.begin(), f.salt.end()); }

Result<crypto::SecretBytes> wrappedKey::deriveKEK(std::string_view secret) const {
    auto unsupported = [] { return fail("unsupported key settings"); };
    if (salt.size() < 8 || salt.size() > 64) return unsupported();
    auto pw = crypto::view(secret);
    if (kdf == "argon2id") {
        if (iterations < 1 || iterations > 20 || memoryKiB < 8192 || memoryKiB > 1048576 || threads < 1 || threads > 16)
            return unsupported();
        return argon2id(pw, salt, {}, {}, uint32_t(iterations), memoryKiB, threads, kekLen);
    }
    if (!kdf.empty() || iterations < 10000 || iterations > 10000000) return unsupported();
    return crypto::pbkdf2Sha256(pw, salt, uint32_t(iterations), kekLen);
}

Result<wrappedKey> wrap(crypto::ByteView dek, std::string_view secret, int64_t iterations, std::string_view purpose) {
    if (purpose != "master" && purpose != "recovery") return fail("unknown key purpose");
    const bool cheap = testseam::cheapKdf.load();
    wrappedKey w;
    w.salt.resize(16);
    if (auto ok = crypto::randomBytes(w.salt); !ok) return std::unexpected(ok.error());
    w.iterations = iterations;
    if (purpose == "master") {
        w.kdf = "argon2id";
        w.iterations = cheap ? 1 : argonTime;
        w.memoryKiB = cheap ? 8192 : argonMemKiB;
        w.threads = uint8_t(cheap ? 1 : argonThreads);
    } else if (cheap) {
        w.iterations = std::min<int64_t>(iterations, 10000);
    }
    auto kek = w.deriveKEK(secret);
    if (!kek) return std::unexpected(kek.error());
    w.nonce.resize(crypto::gcmNonceLen);
    if (auto ok = crypto::randomBytes(w.nonce); !ok) return std::unexpected(ok.error());
    auto sealed = crypto::aesGcmSeal(*kek, w.nonce, dek, crypto::view(wrapAAD(purpose)));
    if (!sealed) return std::unexpected(sealed.error());
    w.key = std::move(*sealed);
    return w;  // the KEK wipes itself here
}

std::optional<crypto::SecretBytes> unwrap(const std::optional<wrappedKey>& w, std::string_view secret,
                                          std::string_view purpose) {
    if (!w || w->iterations <= 0 || (!w->kdf.empty() && w->kdf != "argon2id")) return std::nullopt;
    auto kek = w->deriveKEK(secret);
    if (!kek) return std::nullopt;
    auto dek = crypto::aesGcmOpen(*kek, w->nonce, w->key, crypto::view(wrapAAD(purpose)));
    if (!dek || dek->size() != dekLen) return std::nullopt;
    return std::move(*dek);
}

Result<std::string> newRecoveryCode() {
    // Bytes at or above the largest multiple of the alphabet size are drawn again, so every
    // symbol is equally likely whatever the alphabet's size.
    constexpr unsigned limit = 256 - 256 % codeAlphabet.size();
    std::string code;
    code.reserve(codeSymbols + codeSymbols / 5);
    uint8_t buf[64];
    size_t used = sizeof buf;
    for (size_t i = 0; i < codeSymbols;) {
        if (used == sizeof buf) {
            if (auto ok = crypto::randomBytes(buf); !ok) {
                crypto::wipe(code);
                return std::unexpected(ok.error());
            }
            used = 0;
        }
        unsigned r = buf[used++];
        if (r >= limit) continue;
        if (i > 0 && i % 5 == 0) code += '-';
        code += codeAlphabet[r % codeAlphabet.size()];
        ++i;
    }
    crypto::wipe(buf, sizeof buf);
    return code;
}

std::string normalizeCode(std::string_view typed) {
    typed = trimSpace(typed);
    std::string out;
    out.reserve(typed.size());
    for (size_t i = 0; i < typed.size();) {
        size_t start = i;
        char32_t c = nextCodePoint(typed, i);
        // Any Unicode space counts as a blank: codes pasted from a document often carry no-break ones.
        if (c == '-' || isSpace(c)) continue;
        if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        if (c == 'O') c = '0';
        else if (c == 'I' || c == 'L') c = '1';
        if (c < 0x80) out += char(c);
        else out.append(typed.substr(start, i - start));
    }
    return out;
}

Result<vaultFile> parseVaultFile(std::string_view text) {
    vaultFile f;
    try {
        // The forward reader decodes the megabytes of "ciphertext" straight from the text.
        jsonReader r(text);
        if (r.peek() != jsonReader::kind::object) throw badField("not a JSON object");
        constexpr int64_t i64min = std::numeric_limits<int64_t>::min(), i64max = std::numeric_limits<int64_t>::max();
        auto o = r.object("the vault file");
        std::string_view k;
        std::string scratch;
        while (o.next(k)) {
            if (k == "version") f.version = intFrom(r, "version", i64min, i64max);
            else if (k == "master") f.master = keyFrom(r, "master");
            else if (k == "recovery") f.recovery = keyFrom(r, "recovery");
            else if (k == "kdf") textFrom(r, "kdf", f.kdf);
            else if (k == "iterations") f.iterations = intFrom(r, "iterations", i64min, i64max);
            else if (k == "salt") bytesFrom(r, "salt", f.salt, scratch);
            else if (k == "nonce") bytesFrom(r, "nonce", f.nonce, scratch);
            else if (k == "ciphertext") bytesFrom(r, "ciphertext", f.ciphertext, scratch);
            else r.skip();
        }
        r.finish();
    } catch (const std::exception& e) {
        return fail(std::string("vault file is damaged: ") + e.what());
    }
    if (f.version < 1 || f.version > vaultVersion)
        return fail(std::string(newerFormat) + std::to_string(f.version) + ")");
    return f;
}

Result<vaultFile> readVaultFile(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in) return fail("open " + path + ": " + std::strerror(errno));
    // One buffer of the file's size, filled by one read.
    std::string text;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        text.resize_and_overwrite(size_t(size), [&](char* buf, size_t n) {
            in.read(buf, std::streamsize(n));
            return size_t(in.gcount());
        });
    }
    if (in.bad()) return fail("read " + path + ": " + std::strerror(errno));
    if (size > 0 && text.size() == size_t(size)) {
        // The file may have grown since it was measured: take the rest as well.
        std::ostringstream rest;
        rest << in.rdbuf();
        text += rest.str();
    }
    return parseVaultFile(text);
}

std::string serializeVaultFile(const vaultFile& f) {
    ojson o = ojson::object();
    o["version"] = f.version;
    if (f.master) o["master"] = keyJson(*f.master);
    if (f.recovery) o["recovery"] = keyJson(*f.recovery);
    if (!f.kdf.empty()) o["kdf"] = f.kdf;
    if (f.iterations) o["iterations"] = f.iterations;
    if (!f.salt.empty()) o["salt"] = base64Encode(f.salt);
    o["nonce"] = base64Encode(f.nonce);
    o["ciphertext"] = base64Encode(f.ciphertext);
    return o.dump();
}

Result<payloadRecords> openPayload(crypto::ByteView dek, const vaultFile& f, std::string_view aad) {
    auto plain = crypto::aesGcmOpen(dek, f.nonce, f.ciphertext, crypto::view(aad));
    if (!plain) return std::unexpected(plain.error());
    payloadRecords d;
    auto wipeAll = [&] {
        for (auto& [name, e] : d.items) wipeEntry(e);
        for (auto& t : d.trash) wipeEntry(t.entry);
    };
    try {
        // Read straight from the secret buffer: the records are the only copies of the plaintext.
        jsonReader r(plain->text());
        if (f.version < 3) {
            itemsFrom(r, d.items);
        } else {
            if (r.peek() != jsonReader::kind::object) throw badField("payload is not an object");
            auto o = r.object("payload");
            std::string_view k;
            std::string scratch;
            while (o.next(k)) {
                if (k == "items") {
                    d.items.clear();
                    itemsFrom(r, d.items);
                } else if (k == "trash") {
                    d.trash.clear();
                    if (r.null()) continue;
                    if (r.peek() != jsonReader::kind::array) throw badField("\"trash\" is not a list");
                    auto a = r.array("trash");
                    while (a.next()) readRecord(r, d.trash.emplace_back());
                } else if (k == "deleted") {
                    d.deleted.clear();
                    if (r.null()) continue;
                    if (r.peek() != jsonReader::kind::array) throw badField("\"deleted\" is not a list");
                    auto a = r.array("deleted");
                    while (a.next()) {
                        if (r.peek() != jsonReader::kind::object) throw badField("a deletion is not an object");
                        tombstone& t = d.deleted.emplace_back();
                        auto o2 = r.object("deletion");
                        std::string_view dk;
                        while (o2.next(dk)) {
                            if (dk == "id") textFrom(r, "id", t.id);
                            else if (dk == "stamp") textFrom(r, "stamp", t.stamp);
                            else if (dk == "was") textFrom(r, "was", t.was);
                            else r.skip();
                        }
                    }
                } else if (k == "keys") {
                    d.keys.reset();
                    if (r.null()) continue;
                    if (r.peek() != jsonReader::kind::object) throw badField("\"keys\" is not an object");
                    keyBlock& kb = d.keys.emplace();
                    auto o2 = r.object("keys");
                    std::string_view kk;
                    while (o2.next(kk)) {
                        if (kk == "stamp") textFrom(r, "stamp", kb.stamp);
                        else if (kk == "mac") bytesFrom(r, "mac", kb.mac, scratch);
                        else r.skip();
                    }
                } else if (k == "icons") {
                    d.icons.clear();
                    if (r.null()) continue;
                    if (r.peek() != jsonReader::kind::object) throw badField("\"icons\" is not an object");
                    auto icons = r.object("icons");
                    std::string_view host;
                    while (icons.next(host)) {
                        if (r.peek() != jsonReader::kind::object) throw badField("an icon is not an object");
                        siteIcon& icon = d.icons[std::string(host)];
                        icon = {};
                        auto i = r.object("icon");
                        std::string_view ik;
                        while (i.next(ik)) {
                            if (ik == "png") bytesFrom(r, "png", icon.png, scratch);
                            else if (ik == "checked") textFrom(r, "checked", icon.checked);
                            else r.skip();
                        }
                    }
                } else {
                    r.skip();
                }
            }
        }
        r.finish();
    } catch (const jsonReader::shapeError& e) {
        wipeAll();
        return fail(std::string(recordDamage) + e.what());
    } catch (const std::exception& e) {
        wipeAll();
        return fail(std::string(payloadDamage) + e.what());
    }
    return d;  // `plain` wipes itself on every path
}

bool isPayloadDamage(const Error& e) { return e.msg.starts_with(payloadDamage) || isRecordDamage(e); }

bool isNewerFormat(const Error& e) { return e.msg.starts_with(newerFormat); }

std::string wrappedKeyText(const wrappedKey& w) { return keyJson(w).dump(); }

bool isRecordDamage(const Error& e) { return e.msg.starts_with(recordDamage); }

}  // namespace zarn
